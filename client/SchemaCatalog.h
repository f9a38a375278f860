#pragma once
// What the schema browser shows: the tables and views of the configured database with their
// columns and types, read with one catalog query per kind of database through the server's
// query route. The query names its columns tname, ttype, cname and ctype, one row per column,
// tables in name order and columns in their defined order.
#include <string>
#include <vector>

#include "platform/data/DataSet.h"
#include "shared/settings/u_ParamsDB.h"

namespace bramble {

struct SchemaColumn {
  std::string name;
  std::string type;
  friend bool operator==(const SchemaColumn&, const SchemaColumn&) = default;
};

struct SchemaTable {
  std::string name;
  bool view = false;
  std::vector<SchemaColumn> columns;
  friend bool operator==(const SchemaTable&, const SchemaTable&) = default;
};

// The catalog query of `aKind`.
std::string CatalogQuery(TTipoSgdb aKind);

// Groups the catalog query's rows (an open table with the four columns) by table, keeping
// their order; names and types are trimmed of the padding some catalogs store.
std::vector<SchemaTable> SchemaFromCatalog(const TDataSet& aRows);

}  // namespace bramble
