#pragma once
// The program's look: one style sheet compiled into the program; none is read from disk.
class QApplication;

namespace bramble {

void ApplySkin(QApplication& aApp);

}  // namespace bramble
