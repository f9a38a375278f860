#pragma once
// Puts a query answer into the result table, in either transport.
#include <istream>
#include <string>

#include "platform/data/MemTable.h"

namespace bramble {

// The binary dataset stream: defines the fields, fills the rows and opens the table.
void LoadBinaryResult(TFDMemTable& aTable, std::istream& aStream);

// The JSON answer {"structure": [...], "data": [...]}: the table's fields are replaced by the
// description's, then one record is appended per item of "data", and the first record becomes
// current. The records go from the text straight into the table; only an answer of another
// shape is read through a JSON tree first. A description without fields leaves the table
// closed and without fields.
void LoadJsonResult(TDataSet& aTable, std::string aBody);

// The same, always through a JSON tree of the whole answer.
void LoadJsonResultFromTree(TDataSet& aTable, const std::string& aBody);

}  // namespace bramble
