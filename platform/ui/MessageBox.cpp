/*
 * Shows a modal message, or routes it to a replaceable handler held in one function-local static.
 */
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

namespace bramble::ui {
namespace {
MessageBoxHandler& Handler() {
  // One handler for the whole process, empty until one is set.
  static MessageBoxHandler handler;
  return handler;
}
}  // namespace

void ShowMessage(const std::string& aText, QWidget* aParent) {
  if (Handler()) {
    Handler()(aText);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(),
                  QString::fromUtf8(aText.data(), static_cast<qsizetype>(aText.size())),
                  QMessageBox::Ok, aParent);
  box.exec();
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler aHandler) {
  // std::exchange installs the new handler and hands back the old one for restoring.
  return std::exchange(Handler(), std::move(aHandler));
}

}  // namespace bramble::ui
