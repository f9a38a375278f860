/*
 * Builds, per kind of database, an SQL text listing every column of the current schema's tables
 * and views, and turns the rows it returns into tables with their columns. Both halves share the
 * aliases tname, ttype, cname and ctype. They also rely on the rows being ordered by table name,
 * since SchemaFromCatalog groups only consecutive rows.
 */
#include "client/SchemaCatalog.h"

#include "platform/core/Exception.h"
#include "platform/data/Field.h"

namespace bramble {

namespace {

// The standard catalog views, narrowed to the schema the connection works in.
std::string InformationSchemaQuery(const char* aCurrentSchema) {
  // `aCurrentSchema` is an SQL expression pasted in unquoted, so the server evaluates it, e.g.
  // current_schema() for PostgreSQL and DATABASE() for MySQL.
  return std::string(
             "SELECT c.table_name AS tname, t.table_type AS ttype, c.column_name AS cname, "
             "c.data_type AS ctype FROM information_schema.columns c "
             "JOIN information_schema.tables t ON t.table_schema = c.table_schema "
             "AND t.table_name = c.table_name WHERE c.table_schema = ") +
         aCurrentSchema + " ORDER BY c.table_name, c.ordinal_position";
}

// Strips leading and trailing spaces only; a value made of nothing but spaces becomes empty.
std::string Trimmed(std::string aText) {
  const auto first = aText.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  aText.erase(aText.find_last_not_of(' ') + 1);
  aText.erase(0, first);
  return aText;
}

}  // namespace

std::string CatalogQuery(TTipoSgdb aKind) {
  switch (aKind) {
    case tpSQLite:
      // The escaped underscore keeps the pattern literal so the engine's own sqlite_ tables are
      // left out; an unescaped _ would match any single character.
      return "SELECT m.name AS tname, m.type AS ttype, p.name AS cname, p.type AS ctype "
             "FROM sqlite_master m JOIN pragma_table_info(m.name) p "
             "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
             "ORDER BY m.name, p.cid";
    case tpPG:
      return InformationSchemaQuery("current_schema()");
    case tpMySQL:
      return InformationSchemaQuery("DATABASE()");
    case tpMSSQL:
      return "SELECT c.TABLE_NAME AS tname, t.TABLE_TYPE AS ttype, c.COLUMN_NAME AS cname, "
             "c.DATA_TYPE AS ctype FROM INFORMATION_SCHEMA.COLUMNS c "
             "JOIN INFORMATION_SCHEMA.TABLES t ON t.TABLE_SCHEMA = c.TABLE_SCHEMA "
             "AND t.TABLE_NAME = c.TABLE_NAME WHERE c.TABLE_SCHEMA = SCHEMA_NAME() "
             "ORDER BY c.TABLE_NAME, c.ORDINAL_POSITION";
    case tpFB:
    case tpIB:
      // The system tables keep names padded with blanks and types as codes.
      return "SELECT r.RDB$RELATION_NAME AS tname, "
             "CASE WHEN r.RDB$VIEW_BLR IS NULL THEN 'TABLE' ELSE 'VIEW' END AS ttype, "
             "rf.RDB$FIELD_NAME AS cname, "
             "CASE f.RDB$FIELD_TYPE WHEN 7 THEN 'SMALLINT' WHEN 8 THEN 'INTEGER' "
             "WHEN 10 THEN 'FLOAT' WHEN 12 THEN 'DATE' WHEN 13 THEN 'TIME' WHEN 14 THEN 'CHAR' "
             "WHEN 16 THEN 'BIGINT' WHEN 23 THEN 'BOOLEAN' WHEN 27 THEN 'DOUBLE PRECISION' "
             "WHEN 35 THEN 'TIMESTAMP' WHEN 37 THEN 'VARCHAR' WHEN 261 THEN 'BLOB' "
             "ELSE 'OTHER' END AS ctype "
             "FROM RDB$RELATIONS r JOIN RDB$RELATION_FIELDS rf "
             "ON rf.RDB$RELATION_NAME = r.RDB$RELATION_NAME "
             "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
             "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 "
             "ORDER BY r.RDB$RELATION_NAME, rf.RDB$FIELD_POSITION";
  }
  // Reached for any value of the enumeration not handled above.
  throw Exception("Unknown kind of database");
}

std::vector<SchemaTable> SchemaFromCatalog(const TDataSet& aRows) {
  const TField* table = aRows.FindField("tname");
  const TField* type = aRows.FindField("ttype");
  const TField* column = aRows.FindField("cname");
  const TField* columnType = aRows.FindField("ctype");
  // The columns are found by alias, so an answer lacking one fails here rather than yielding empty
  // names.
  if (!table || !type || !column || !columnType)
    throw Exception("The catalog answer lacks the table or column names");
  std::vector<SchemaTable> tables;
  const int records = aRows.Active() ? aRows.RecordCount() : 0;
  for (int recNo = 1; recNo <= records; ++recNo) {
    std::string name = Trimmed(table->DisplayTextAt(recNo));
    // A new table starts whenever the trimmed name differs from the previous row's. Rows a/id,
    // a/x, b/y give two tables, a with two columns and b with one; a name seen again later would
    // start a second entry.
    if (tables.empty() || tables.back().name != name) {
      const std::string kind = Trimmed(type->DisplayTextAt(recNo));
      tables.push_back({std::move(name), kind.find("VIEW") != std::string::npos ||
                                             kind.find("view") != std::string::npos, {}});
    }
    tables.back().columns.push_back(
        {Trimmed(column->DisplayTextAt(recNo)), Trimmed(columnType->DisplayTextAt(recNo))});
  }
  return tables;
}

}  // namespace bramble
