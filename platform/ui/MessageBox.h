#pragma once
// The plain modal message box: the text and one OK button; returns when the user closed it.
// Tests replace the box with a function of their own (SetMessageBoxHandler) so that a run
// can be checked without a person clicking.
#include <functional>
#include <string>

class QWidget;

namespace bramble::ui {

using MessageBoxHandler = std::function<void(const std::string& aText)>;

// Shows `aText` (UTF-8) modally over `aParent`, or hands it to the installed handler.
void ShowMessage(const std::string& aText, QWidget* aParent = nullptr);

// Installs `aHandler` in place of the box (an empty one restores the box); returns the
// previous handler.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler aHandler);

}  // namespace bramble::ui
