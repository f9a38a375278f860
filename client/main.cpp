// Bramble_Client: the desktop program. Shows the main window and runs the event loop until
// it closes.
#include <QApplication>
#include <QTimer>

#include "client/SettingsLocation.h"
#include "client/Skin.h"
#include "client/u_Main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Bramble"));
  bramble::ChooseClientSettingsFile();
  bramble::ApplySkin(app);
  bramble::TF_Main window;
  bramble::F_Main = &window;
  window.ShowMaximizedFixed();
  // The schema browser loads once the window is up, so a slow server never delays it.
  QTimer::singleShot(0, &window, &bramble::TF_Main::RefreshSchema);
  const int code = QApplication::exec();
  bramble::F_Main = nullptr;
  return code;
}
