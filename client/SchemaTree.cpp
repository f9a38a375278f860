/*
 * Shows a schema catalog as a two-column tree of tables and views, adding a table's columns only
 * when its row is first expanded. Show builds the top-level rows and keeps a pointer to the
 * caller's vector. FillColumns reads that same vector by row index when Qt reports an expansion.
 * The top-level rows therefore follow the vector's order, and the error row, when present, comes
 * after all of them. Double-clicking a row marked with kNameRole emits its text.
 */
#include "client/SchemaTree.h"

#include <QHeaderView>

namespace bramble {

namespace {
// Marks the rows that name a table or a column (not the error row).
constexpr int kNameRole = Qt::UserRole;
}  // namespace

TSchemaTree::TSchemaTree(QWidget* aParent) : QTreeWidget(aParent) {
  setColumnCount(2);
  setHeaderLabels({QStringLiteral("Nome"), QStringLiteral("Tipo")});
  setUniformRowHeights(true);
  header()->setSectionResizeMode(0, QHeaderView::Stretch);
  header()->setStretchLastSection(false);
  // Children are built here on first expansion rather than in Show.
  connect(this, &QTreeWidget::itemExpanded, this, &TSchemaTree::FillColumns);
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* aItem) {
    // Only rows marked with kNameRole emit, so double-clicking the error row does nothing.
    if (aItem != nullptr && aItem->data(0, kNameRole).toBool()) emit NameChosen(aItem->text(0));
  });
}

void TSchemaTree::Show(const std::vector<SchemaTable>* aTables, const std::string& aError) {
  tables_ = aTables;
  // Repainting is held off until every row is added, so a large catalog is drawn once.
  setUpdatesEnabled(false);
  clear();
  QList<QTreeWidgetItem*> items;
  if (tables_ != nullptr) {
    items.reserve(static_cast<qsizetype>(tables_->size()));
    for (const SchemaTable& table : *tables_) {
      auto* item = new QTreeWidgetItem({QString::fromStdString(table.name),
                                        table.view ? QStringLiteral("view") : QStringLiteral("table")});
      item->setData(0, kNameRole, true);
      // Without this the rows have no children yet and would show no arrow to expand them.
      item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
      items.push_back(item);
    }
  }
  if (!aError.empty()) {
    auto* item = new QTreeWidgetItem({QString::fromStdString(aError)});
    item->setToolTip(0, item->text(0));
    items.push_back(item);
  }
  addTopLevelItems(items);
  setUpdatesEnabled(true);
}

void TSchemaTree::FillColumns(QTreeWidgetItem* aItem) {
  const int index = indexOfTopLevelItem(aItem);
  // The error row's index is at or past the vector's size and is skipped here; a row that already
  // has children was filled before, so expanding it again adds nothing.
  if (tables_ == nullptr || index < 0 || index >= static_cast<int>(tables_->size()) || aItem->childCount() > 0)
    return;
  QList<QTreeWidgetItem*> columns;
  for (const SchemaColumn& column : (*tables_)[static_cast<std::size_t>(index)].columns) {
    auto* child = new QTreeWidgetItem({QString::fromStdString(column.name), QString::fromStdString(column.type)});
    child->setData(0, kNameRole, true);
    columns.push_back(child);
  }
  aItem->addChildren(columns);
}

}  // namespace bramble
