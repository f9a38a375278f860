#pragma once
// A flat push button bound to an action: it shows the action's caption and image (image on
// the left, text left-aligned), follows its enabled state, and triggers it when clicked.
#include <QAction>
#include <QPushButton>

namespace bramble::ui {

class TActionButton final : public QPushButton {
  Q_OBJECT

 public:
  TActionButton(QAction* aAction, QWidget* aParent = nullptr);
  QAction* Action() const { return action_; }

 private:
  void Sync();
  QAction* action_;
};

}  // namespace bramble::ui
