#include "index/SameRows.h"

#include "platform/collection/Database.h"
#include "platform/index/TitleStore.h"
#include "search/core/QueryComposer.h"

#include <gtest/gtest.h>

namespace Orvanta::IndexTest {

std::shared_ptr<const ResultTable> runWith(Connection& connection, const QString& sql, bool index)
{
    Database::setContentIndexUse(index);
    auto rows = connection.database()->execute(sql);
    Database::setContentIndexUse(true);
    return rows;
}

// Empty when both tables hold the same cells (NULL apart from ''), else the first difference.
std::string difference(const ResultTable& a, const ResultTable& b)
{
    if (a.columnNames() != b.columnNames())
        return "column names differ";
    if (a.rowCount() != b.rowCount())
        return std::to_string(a.rowCount()) + " rows against " + std::to_string(b.rowCount());
    for (qsizetype r = 0; r < a.rowCount(); ++r) {
        for (int c = 0; c < a.columnCount(); ++c) {
            if (a.cell(r, c) != b.cell(r, c) || a.isNull(r, c) != b.isNull(r, c))
                return "row " + std::to_string(r) + ": " + a.cellText(r, c).toStdString() + " against "
                    + b.cellText(r, c).toStdString();
        }
    }
    return {};
}

// The rows the database hands over one by one for a program that writes
// them out, gathered in a table with the scan's column names; nullptr when
// the statement was not served that way.
std::shared_ptr<const ResultTable> visitedRows(Connection& connection, const QString& sql)
{
    class Gather : public TitleStore::RowVisitor {
    public:
        explicit Gather(ResultTable& table) : m_table(table) {}
        void row(const TitleStore::StoredRow& row) override
        {
            for (int c = 0; c < 2; ++c) {
                if (row.units[c] == TitleStore::NullCell)
                    m_table.appendCell({}, true);
                else
                    m_table.appendLittleEndianCell(row.text[c], qsizetype(row.units[c]));
            }
        }

    private:
        ResultTable& m_table;
    };
    auto table = std::make_shared<ResultTable>(QStringList{QStringLiteral("subject"), QStringLiteral("htm")});
    Gather gather(*table);
    const qint64 rows = connection.database()->visitIndexed(sql, gather);
    if (rows < 0) {
        EXPECT_EQ(table->rowCount(), 0) << "rows handed over, yet not served";
        return nullptr;
    }
    EXPECT_EQ(rows, table->rowCount());
    return table;
}

// Each query through the index and through the scan; returns the rows found in all.
qsizetype expectSameRows(Connection& connection, const QStringList& queries)
{
    qsizetype total = 0;
    for (const QString& q : queries) {
        const QString sql = composeQuery(q).sql;
        const auto indexed = runWith(connection, sql, true);
        const auto scanned = runWith(connection, sql, false);
        EXPECT_EQ(difference(*indexed, *scanned), "") << "query ⟨" << q.left(80).toStdString() << "⟩";
        if (const auto visited = visitedRows(connection, sql))
            EXPECT_EQ(difference(*visited, *scanned), "") << "handed over, query ⟨" << q.left(80).toStdString() << "⟩";
        total += scanned->rowCount();
    }
    return total;
}

} // namespace Orvanta::IndexTest
