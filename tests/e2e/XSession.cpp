/*
 * Runs a private Xvfb server for end-to-end tests, optionally with openbox as window manager, and
 * drives windows on it through xdotool, xprop and xwininfo, plus direct xcb connections for
 * closing windows and reading the clipboard. The constructor starts the server and sets m_display
 * from the number the server reports. environment() turns m_display into the environment that
 * every tool run and the program under test receive, so nothing can be run before that number is
 * known. waitUntil polls a condition and runTool runs one program to its end; most methods are one
 * of these wrapped around the other. The destructor stops the window manager before the server.
 */
#include "e2e/XSession.h"

#include "e2e/ScreenGrab.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QThread>

#include <xcb/xcb.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace Orvanta::E2E {

// The modifier runs in the forked child before exec, so PR_SET_PDEATHSIG makes the kernel send
// `signal` to the child when its parent goes away. A crashed test run leaves no Xvfb or openbox
// behind, but only for processes set up before start().
void endWithParent(QProcess& process, int signal)
{
    process.setChildProcessModifier([signal] { ::prctl(PR_SET_PDEATHSIG, signal); });
}

// The condition is checked before the deadline, so a zero timeout still gives one check, and a
// condition that turns true during the last sleep is still seen. Blocks the calling thread, 100 ms
// a round.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}

// Output is read only after the program has ended. On a failed start or a timeout, err holds the
// reason and exitCode and ok keep their defaults.
ToolResult runTool(const QString& program, const QStringList& arguments,
                   std::chrono::milliseconds timeout, const QProcessEnvironment& environment)
{
    ToolResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // The start wait is fixed at 10 s whatever `timeout` is.
    if (!process.waitForStarted(10000)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    if (!process.waitForFinished(int(timeout.count()))) {
        process.kill();
        process.waitForFinished(5000);
        result.err = "did not end in time";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitCode();
    // ok means the program ended by itself rather than by a crash or a kill; a non-zero exit code
    // still gives ok, so callers test exitCode as well.
    result.ok = process.exitStatus() == QProcess::NormalExit;
    return result;
}

// On any failure m_error holds the reason and m_display is left empty, even when Xvfb is still
// running; the destructor stops it.
XSession::XSession(WindowManager windowManager)
{
    // -displayfd 1: the server picks a free display and writes its number to
    // standard output once it accepts connections. -noreset: otherwise the
    // server starts over whenever its last client leaves (a probe by xprop,
    // a program the test ended), and refuses whoever connects meanwhile.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // Must come before start(), since the modifier is applied when the process forks.
    endWithParent(m_server, SIGTERM);
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    QByteArray number;
    // Reads until a full line has arrived, 20 s have passed or the server has exited. The 200 ms
    // waits keep the state check frequent. For example, "99\n" becomes ":99".
    QDeadlineTimer deadline(20s);
    while (!number.contains('\n') && !deadline.hasExpired()
           && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(200);
        number += m_server.readAllStandardOutput();
    }
    number = number.trimmed();
    // Empty when the server exited or stayed silent; its standard error then usually says why.
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb gave no display number: ")
                  + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    // startWindowManager reads m_display through environment(), so it must already be set.
    // Clearing it on failure marks the session as unusable.
    if (windowManager == WindowManager::Openbox && !startWindowManager()) {
        m_display.clear();
        return;
    }
}

bool XSession::startWindowManager()
{
    endWithParent(m_windowManager, SIGTERM);
    m_windowManager.setProcessEnvironment(environment());
    // Merged so that the readAll() in the error message gives both its output and its errors.
    m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
    m_windowManager.start(QStringLiteral("openbox"), {});
    if (!m_windowManager.waitForStarted(10000)) {
        m_error = QStringLiteral("openbox did not start: ") + m_windowManager.errorString();
        return false;
    }
    // Ready once it has announced itself on the root window.
    const bool ready = waitUntil(
        [&] {
            // A fresh xprop each round: up to 10 s per probe within the 20 s overall, so one hung
            // probe can use half the budget.
            const ToolResult r = runTool(QStringLiteral("xprop"),
                                         {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, 10s,
                                         environment());
            return r.ok && r.out.contains("window id");
        },
        20s);
    if (!ready)
        m_error = QStringLiteral("openbox did not take over the screen: ")
                  + QString::fromLocal8Bit(m_windowManager.readAll());
    return ready;
}

XSession::~XSession()
{
    // The window manager is stopped first, while the server it is a client of still runs. Each
    // process gets terminate, then 5 s, then kill.
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        if (!m_windowManager.waitForFinished(5000)) {
            m_windowManager.kill();
            m_windowManager.waitForFinished(5000);
        }
    }
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

QProcessEnvironment XSession::environment() const
{
    // Built anew on each call, so it always carries the current m_display, including an empty one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    // The test runner asks for offscreen windows; the program under test
    // must really draw on this display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Without this a toolkit could choose a Wayland session over DISPLAY.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Only a default; a value already set by whoever runs the tests is kept.
    if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")))
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QStringLiteral("--no-sandbox --disable-gpu"));
    return env;
}

bool XSession::xdotool(const QStringList& arguments) const
{
    const ToolResult r = runTool(QStringLiteral("xdotool"), arguments, 20s, environment());
    return r.ok && r.exitCode == 0;
}

// xdotool prints one decimal window id per line; blank lines are dropped. A failed run gives the
// same empty list as no match.
QStringList XSession::windows(const QString& namePattern) const
{
    const ToolResult r = runTool(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--name"), namePattern},
                                 20s, environment());
    if (!r.ok || r.exitCode != 0)
        return {};
    QStringList ids;
    for (const QByteArray& line : r.out.split('\n')) {
        const QByteArray id = line.trimmed();
        if (!id.isEmpty())
            ids << QString::fromLatin1(id);
    }
    return ids;
}

// Returns the first matching id not in `ignoring`, or an empty string on timeout. Pass the ids
// that existed before an action to wait for a new window with the same name.
QString XSession::waitForWindow(const QString& namePattern, std::chrono::milliseconds timeout,
                                const QStringList& ignoring) const
{
    QString found;
    waitUntil(
        [&] {
            for (const QString& id : windows(namePattern)) {
                if (!ignoring.contains(id)) {
                    found = id;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

// A failing search also counts as "no window", since windows() cannot tell the two apart.
bool XSession::waitForNoWindow(const QString& namePattern, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] { return windows(namePattern).isEmpty(); }, timeout);
}

QString XSession::windowName(const QString& window) const
{
    const ToolResult r = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window},
                                 20s, environment());
    if (!r.ok || r.exitCode != 0)
        return {};
    QByteArray name = r.out;
    // Only the one newline xdotool appends is removed; a name's own trailing newlines, if any,
    // stay.
    if (name.endsWith('\n'))
        name.chop(1);
    return QString::fromUtf8(name);
}

// Moves the pointer to (x, y) relative to the window, then clicks button 1 `count` times, 80 ms
// apart; count 2 gives a double click.
bool XSession::click(const QString& window, int x, int y, int count) const
{
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                    QString::number(x), QString::number(y), QStringLiteral("click"),
                    QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
                    QStringLiteral("80"), QStringLiteral("1")});
}

bool XSession::key(const QString& keys) const
{
    return xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), keys});
}

bool XSession::focus(const QString& window) const
{
    // Without a window manager activation requests go unanswered; setting
    // the input focus directly works with and without one.
    return xdotool({QStringLiteral("windowfocus"), window});
}

bool XSession::type(const QString& text) const
{
    // One xdotool run per character. Ten characters take ten runs plus at least 0.8 s of pauses
    // (1.5 s with openbox). The first failure stops the loop, and the characters already typed
    // stay typed.
    for (const QChar c : text) {
        if (!xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                      QString(c)}))
            return false;
        // The next character's remapping of the spare key must not overtake
        // this one's key press on a busy machine; a window manager reads
        // every key-map change too.
        QThread::msleep(m_windowManager.state() == QProcess::Running ? 150 : 80);
    }
    return true;
}

// Example: client at absolute (100, 120), 400×300, with extents "= 1, 1, 22, 4" gives QRect(99,
// 98, 402, 326).
QRect XSession::outerGeometry(const QString& window) const
{
    // The client's rectangle from xwininfo (xdotool counts a reparented
    // window's offset twice), the frame around it from the window manager's
    // _NET_FRAME_EXTENTS (left, right, top, bottom).
    const ToolResult info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, 10s, environment());
    const ToolResult extents = runTool(QStringLiteral("xprop"),
                                       {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}, 10s,
                                       environment());
    if (!info.ok || info.exitCode != 0 || !extents.ok || extents.exitCode != 0)
        return {};
    QMap<QString, int> g;
    // Each "Key: value" line of xwininfo goes into g. Values that are not integers become 0
    // through toInt(), and missing keys other than Width read as 0.
    for (const QByteArray& line : info.out.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            g.insert(QString::fromLatin1(line.left(colon).trimmed()), line.mid(colon + 1).trimmed().toInt());
    }
    // With no '=' in the output (property absent), indexOf gives -1 and the whole text is split.
    // Anything but four comma-separated parts yields an empty QRect.
    const QByteArray values = extents.out.mid(extents.out.indexOf('=') + 1).trimmed();
    const QList<QByteArray> e = values.split(',');
    if (e.size() != 4 || !g.contains(QStringLiteral("Width")))
        return {};
    const int left = e[0].trimmed().toInt(), right = e[1].trimmed().toInt();
    const int top = e[2].trimmed().toInt(), bottom = e[3].trimmed().toInt();
    return QRect(g.value(QStringLiteral("Absolute upper-left X")) - left,
                 g.value(QStringLiteral("Absolute upper-left Y")) - top, g.value(QStringLiteral("Width")) + left + right,
                 g.value(QStringLiteral("Height")) + top + bottom);
}

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // only_if_exists is 0, so the atom is created when missing. The reply is malloc'd by xcb and
    // must be freed with free().
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

bool XSession::requestClose(const QString& window) const
{
    bool ok = false;
    // The id must be decimal, as windows() returns it; anything else fails before connecting.
    const xcb_window_t id = window.toUInt(&ok);
    if (!ok)
        return false;
    // xcb_connect returns a connection object even on failure, and that object still has to be
    // disconnected.
    xcb_connection_t* connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_client_message_event_t event;
    // Zeroed so that the unused data32 slots and the padding go out as zeros.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = internAtom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The ClientMessage is sent straight to the window with an empty event mask, so it reaches the
    // client that created the window. The checked request lets xcb_request_check wait for the
    // server's verdict. true means the server accepted the event, not that the window closed.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const bool sent = error == nullptr;
    std::free(error);
    xcb_disconnect(connection);
    return sent;
}

std::optional<QString> XSession::clipboardText(std::chrono::milliseconds timeout) const
{
    xcb_connection_t* connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    // The owner answers a conversion request by writing the text into a
    // property of the asking window and telling it so.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    const xcb_atom_t property = internAtom(connection, "ORVANTA_TEST_CLIPBOARD");
    xcb_convert_selection(connection, window, internAtom(connection, "CLIPBOARD"),
                          internAtom(connection, "UTF8_STRING"), property, XCB_CURRENT_TIME);
    xcb_flush(connection);

    // Stays nullopt when no owner answers in time or the owner refuses (property NONE). An empty
    // clipboard gives an empty string.
    std::optional<QString> text;
    bool answered = false;
    waitUntil(
        [&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                // The mask drops the bit the server sets on events delivered by SendEvent, which
                // is how a selection owner sends SelectionNotify.
                if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
                    answered = true;
                    const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                    if (notify->property != XCB_NONE) {
                        // delete=1 removes the property once read. Up to 1 << 20 32-bit units (4
                        // MiB) are read.
                        xcb_get_property_reply_t* reply = xcb_get_property_reply(
                            connection,
                            xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                            nullptr);
                        if (reply) {
                            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                                     xcb_get_property_value_length(reply));
                            std::free(reply);
                        }
                    }
                }
                std::free(event);
            }
            // Stops at the first SelectionNotify, whatever its outcome, or when the connection
            // breaks.
            return answered || xcb_connection_has_error(connection);
        },
        timeout);
    xcb_destroy_window(connection, window);
    xcb_disconnect(connection);
    return text;
}

bool XSession::waitForPaint(const QString& window, std::chrono::milliseconds timeout) const
{
    // A fresh capture each round until looksPainted accepts it.
    return waitUntil([&] { return looksPainted(windowOnScreen(window)); }, timeout);
}

QImage XSession::windowOnScreen(const QString& window) const
{
    // Crops a capture of the whole screen to the window's rectangle. A window partly off screen
    // gives only its visible part. An empty rectangle or a failed capture gives a null image.
    const QRect rect = windowRect(m_display, window);
    if (rect.isEmpty())
        return {};
    const QImage screen = grabScreen(m_display);
    return screen.isNull() ? QImage() : screen.copy(rect.intersected(screen.rect()));
}

QStringList XSession::topLevels() const
{
    return viewableTopLevels(m_display);
}

bool XSession::screenshot(const QString& pngPath) const
{
    // The folder for the file is created first; a failed capture or save returns false.
    QDir().mkpath(QFileInfo(pngPath).absolutePath());
    const QImage screen = grabScreen(m_display);
    return !screen.isNull() && screen.save(pngPath, "PNG");
}

bool XSession::windowShot(const QString& window, const QString& pngPath) const
{
    QDir().mkpath(QFileInfo(pngPath).absolutePath());
    const QImage image = windowOnScreen(window);
    return !image.isNull() && image.save(pngPath, "PNG");
}

} // namespace Orvanta::E2E
