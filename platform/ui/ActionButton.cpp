/*
 * Keeps a flat, unfocusable push button mirroring an action's text, icon, enabled state and
 * visibility, and forwards clicks to the action's trigger.
 */
#include "platform/ui/ActionButton.h"

namespace bramble::ui {

TActionButton::TActionButton(QAction* aAction, QWidget* aParent)
    : QPushButton(aParent), action_(aAction) {
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QPushButton::clicked, action_, &QAction::trigger);
  connect(action_, &QAction::changed, this, &TActionButton::Sync);
  Sync();
}

void TActionButton::Sync() {
  setText(action_->text());
  setIcon(action_->icon());
  setEnabled(action_->isEnabled());
  setVisible(action_->isVisible());
}

}  // namespace bramble::ui
