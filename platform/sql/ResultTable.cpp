/*
 * Stores cells column by column: each column's text is one QString with spare room, and ends holds
 * each cell's end offset. appendCell() fills the columns left to right, and endCell() moves on to
 * the next row. cell() and isNull() read the cells back, giving an empty view or true for a row or
 * column out of range.
 */
#include "platform/sql/ResultTable.h"

#include "platform/LargePages.h"

#include <algorithm>

namespace Orvanta {

ResultTable::ResultTable(QStringList columnNames)
    : m_names(std::move(columnNames)), m_columns(m_names.size())
{
}

QStringView ResultTable::cell(qsizetype row, int column) const
{
    if (column < 0 || column >= columnCount() || row < 0 || row >= m_rows)
        return {};
    const Column& c = m_columns[column];
    // A cell spans from the previous cell's end: with ends {3, 3, 8}, row 1 is empty and row 2 is
    // text[3, 8).
    const uint32_t begin = row == 0 ? 0 : c.ends[row - 1];
    return QStringView(c.text).mid(begin, c.ends[row] - begin);
}

bool ResultTable::isNull(qsizetype row, int column) const
{
    if (column < 0 || column >= columnCount() || row < 0 || row >= m_rows)
        return true;
    const Column& c = m_columns[column];
    // An empty nulls means no cell of the column is NULL.
    return !c.nulls.empty() && c.nulls[row];
}

void ResultTable::appendCell(QStringView text, bool isNull)
{
    Column& c = m_columns[m_nextColumn];
    if (c.text.size() - c.used < text.size())
        makeRoom(c, text.size());
    std::copy(text.begin(), text.end(), c.text.data() + c.used);
    c.used += text.size();
    endCell(c, isNull);
}

void ResultTable::makeRoom(Column& c, qsizetype chars)
{
    // Half as much again as there is, so that a long list is moved a few times only.
    c.text.resize(std::max(c.used + chars, c.text.size() + c.text.size() / 2));
    adviseRoom(c);
}

void ResultTable::adviseRoom(Column& c)
{
    // The room beyond the cells is not written yet.
    LargePages::advise(c.text.data() + c.used, size_t(c.text.size() - c.used) * sizeof(QChar));
}

void ResultTable::markNull(Column& c, bool isNull)
{
    if (c.nulls.empty())
        c.nulls.assign(c.ends.size() - 1, false);
    c.nulls.push_back(isNull);
}

void ResultTable::reserve(qsizetype rows, qsizetype charsPerColumn)
{
    for (Column& c : m_columns) {
        LargePages::reserve(c.ends, size_t(rows));
        if (charsPerColumn > 0)
            reserveMoreText(int(&c - m_columns.data()), charsPerColumn - c.used);
    }
}

void ResultTable::reserveMoreText(int column, qsizetype chars)
{
    Column& c = m_columns[column];
    if (chars > 0 && c.text.size() - c.used < chars) {
        c.text.resize(c.used + chars);
        adviseRoom(c);
    }
}

} // namespace Orvanta
