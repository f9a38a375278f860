/*
 * Registers the compiled-in resource, then applies its style sheet; if the sheet cannot be opened,
 * Qt's default look stays.
 */
#include "client/Skin.h"

#include <QApplication>
#include <QFile>

static void LoadSkinResource() { Q_INIT_RESOURCE(Client); }

namespace bramble {

void ApplySkin(QApplication& aApp) {
  LoadSkinResource();
  QFile sheet(QStringLiteral(":/skin/skin.qss"));
  if (sheet.open(QIODevice::ReadOnly)) aApp.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

}  // namespace bramble
