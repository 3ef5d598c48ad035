// A search through the content index against the scan it stands in for:
// the same cells in the same order, whether read into a table or handed
// over row by row.
#pragma once

#include "platform/collection/Connection.h"
#include "platform/sql/ResultTable.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace Orvanta::IndexTest {

// The rows of `sql` with the index used or not.
std::shared_ptr<const ResultTable> runWith(Connection& connection, const QString& sql, bool index);
// Empty when both tables hold the same cells (NULL apart from ''), else the first difference.
std::string difference(const ResultTable& a, const ResultTable& b);
// The rows the database hands over one by one for a program that writes
// them out, gathered in a table with the scan's column names; nullptr when
// the statement was not served that way.
std::shared_ptr<const ResultTable> visitedRows(Connection& connection, const QString& sql);
// Each query (as typed) through the index and through the scan, expected
// the same; returns the rows found in all.
qsizetype expectSameRows(Connection& connection, const QStringList& queries);

} // namespace Orvanta::IndexTest
