#pragma once
// The result table written out for other programs: CSV (RFC 4180, UTF-8, a header row, null
// as an empty field), JSON (an array of records, as the server's "data"), and rows as
// tab-separated text with their header for the clipboard. Rows are read without moving the
// table's cursor or telling the grid.
#include <ostream>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"

namespace bramble {

// Writes every record of the open table as CSV: fields separated by `aSeparator`, records by
// CRLF; a field holding the separator, a quote, CR or LF is quoted, its quotes doubled.
void WriteCsv(const TDataSet& aTable, char aSeparator, std::ostream& aOut);

// Every record of the open table as a JSON array of objects, one member per visible field.
std::string ResultJson(TDataSet& aTable);

// The header and the records numbered in `aRecNos` (from 1, in the order given), tab between
// fields and LF after each line; tabs and line breaks inside a value become spaces so that
// each record stays one line.
std::string RowsAsTsv(const TDataSet& aTable, const std::vector<int>& aRecNos);

}  // namespace bramble
