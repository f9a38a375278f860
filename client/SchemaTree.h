#pragma once
// The schema browser's tree: one row per table or view with its kind, its columns and their
// types below it. A table's columns are made when it is first expanded, so a catalog of
// thousands of tables shows at once. When the catalog could not be read, the tree holds one
// row saying why.
#include <QTreeWidget>
#include <string>
#include <vector>

#include "client/SchemaCatalog.h"

namespace bramble {

class TSchemaTree final : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TSchemaTree(QWidget* aParent = nullptr);
  // Shows `aTables` (kept by reference until the next call), then `aError` when not empty.
  void Show(const std::vector<SchemaTable>* aTables, const std::string& aError);

 signals:
  // A table's or column's name was double-clicked.
  void NameChosen(const QString& aName);

 private:
  void FillColumns(QTreeWidgetItem* aItem);
  const std::vector<SchemaTable>* tables_ = nullptr;
};

}  // namespace bramble
