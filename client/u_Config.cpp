/*
 * Builds the configuration dialog by hand with fixed pixel geometry: a server group, a database
 * group and a bottom panel with Save and Cancel, plus an explicit tab order. The constructor ends
 * with FormCreate, which reads the "srv" and "db" settings into the widgets; a read failure
 * becomes a message and the dialog opens anyway. Save requires a non-blank server address, then
 * rebuilds both sections from the widgets and writes them through setter chains. The dialog closes
 * with accept only when both writes succeed. Execute keeps the dialog in F_Config for exactly the
 * span of its modal run.
 */
#include "client/u_Config.h"

#include <QLabel>
#include <QRegularExpressionValidator>
#include <vector>

#include "platform/ui/CharImageList.h"
#include "platform/ui/FontFallback.h"
#include "platform/ui/MessageBox.h"
#include "shared/settings/u_ParamsDB.h"
#include "shared/settings/u_ParamsSrv.h"

namespace bramble {

TF_Config* F_Config = nullptr;

namespace {

// The length is passed explicitly, so the whole string is converted as UTF-8, including any bytes
// past an embedded zero.
QString Utf8(const std::string& aText) {
  return QString::fromUtf8(aText.data(), static_cast<qsizetype>(aText.size()));
}

// toStdString gives UTF-8, the same encoding Utf8 reads, so a stored value that is loaded and
// saved unchanged is written back byte for byte.
std::string Text(const QLineEdit* aEdit) { return aEdit->text().toStdString(); }

// Rows of edits: the label's top and the edit 15 pixels below it.
constexpr int kFirstRow = 22;
constexpr int kRowStep = 40;
constexpr int kEditHeight = 21;
constexpr int kLeft = 18;
// Row(3) = 22 + 3 * 40 = 142: the label spans 142 to 157 and the edit 157 to 178, which leaves 4
// pixels before the next row's label at 182.
int Row(int aIndex) { return kFirstRow + aIndex * kRowStep; }

}  // namespace

// exec() blocks until accept() or reject() ends the modal run; F_Config is then reset so it never
// points at a deleted dialog.
void TF_Config::Execute() {
  F_Config = new TF_Config();
  F_Config->exec();
  delete F_Config;
  F_Config = nullptr;
}

TF_Config::TF_Config(QWidget* aParent) : QDialog(aParent) {
  setObjectName(QStringLiteral("F_Config"));
  setWindowTitle(QStringLiteral("Config"));
  // CustomizeWindowHint with only the title and close hints leaves out minimize and maximize, and
  // setFixedSize below also rules out resizing.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  setFixedSize(392, 487);
  setFont(ui::PickFont({QStringLiteral("Tahoma")}, 11));
  // Passwords show one "*" per character.
  setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));

  gb_Server = new QGroupBox(QStringLiteral("Servidor"), this);
  gb_Server->setObjectName(QStringLiteral("gb_Server"));
  gb_Server->setAlignment(Qt::AlignHCenter);
  gb_Server->setGeometry(5, 10, 382, 115);
  // A full-width row: 18 + 346 = 364 of the group's 382 pixels.
  edt_Host_Srv = Edit("edt_Host_Srv", QStringLiteral("URL Conex\u00E3o"), kLeft, Row(0), 346, gb_Server);
  edt_User_Srv = Edit("edt_User_Srv", QStringLiteral("Usu\u00E1rio"), kLeft, Row(1), 170, gb_Server);
  // The second column starts at 194 = 18 + 170 + 6, so both half-width edits share the same right
  // margin as the full-width ones.
  edt_Pass_Srv = Edit("edt_Pass_Srv", QStringLiteral("Password"), 194, Row(1), 170, gb_Server);
  edt_Pass_Srv->setEchoMode(QLineEdit::Password);

  gb_Database = new QGroupBox(QStringLiteral("Database"), this);
  gb_Database->setObjectName(QStringLiteral("gb_Database"));
  gb_Database->setAlignment(Qt::AlignHCenter);
  gb_Database->setGeometry(5, 135, 382, 275);
  cmb_Sgdb_db = new QComboBox(gb_Database);
  cmb_Sgdb_db->setObjectName(QStringLiteral("cmb_Sgdb_db"));
  // The combo box does not go through Edit, so its offset and label repeat what Edit does: the
  // control sits 15 pixels below the row, under its label.
  cmb_Sgdb_db->setGeometry(kLeft, Row(0) + 15, 121, kEditHeight);
  auto* sgdbLabel = new QLabel(QStringLiteral("SGDB"), gb_Database);
  sgdbLabel->setGeometry(kLeft, Row(0), 121, 15);
  sgdbLabel->setBuddy(cmb_Sgdb_db);
  edt_Host_db = Edit("edt_Host_db", QStringLiteral("Host"), kLeft, Row(1), 290, gb_Database);
  edt_Porta_db = Edit("edt_Porta_db", QStringLiteral("Porta"), 314, Row(1), 50, gb_Database);
  // The pattern accepts only digits and also the empty text, so the port can be left blank; its
  // length and range are not checked here.
  edt_Porta_db->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edt_Porta_db));
  edt_Database_db = Edit("edt_Database_db", QStringLiteral("Database"), kLeft, Row(2), 346, gb_Database);
  edt_User_db = Edit("edt_User_db", QStringLiteral("Usu\u00E1rio"), kLeft, Row(3), 170, gb_Database);
  edt_Pass_db = Edit("edt_Pass_db", QStringLiteral("Password"), 194, Row(3), 170, gb_Database);
  edt_Pass_db->setEchoMode(QLineEdit::Password);
  edt_Catalog_db = Edit("edt_Catalog_db", QStringLiteral("Catalog"), kLeft, Row(4), 170, gb_Database);
  edt_CharSet_db = Edit("edt_CharSet_db", QStringLiteral("CharacterSet"), 194, Row(4), 170, gb_Database);
  edt_Dll_db = Edit("edt_Dll_db", QStringLiteral("DLL"), kLeft, Row(5), 346, gb_Database);

  pnl_Botton = new QWidget(this);
  pnl_Botton->setObjectName(QStringLiteral("pnl_Botton"));
  pnl_Botton->setGeometry(0, 420, 392, 67);
  // Icon indexes follow the order of Add: 0 is Save's picture, 1 is Cancel's.
  ui::TCharImageList pictures(32);
  pictures.Add(0xF0C7);  // floppy disk
  pictures.Add(0xF00D);  // cross
  auto button = [&](const char* aName, int aPicture, int aX) {
    auto* b = new QPushButton(pnl_Botton);
    b->setObjectName(QString::fromLatin1(aName));
    b->setFlat(true);
    b->setIcon(pictures.Icon(aPicture));
    b->setIconSize(QSize(32, 32));
    b->setGeometry(aX, 3, 65, 61);
    // Without auto-default, a focused button does not become the dialog's default, so Enter in an
    // edit does not click Save or Cancel.
    b->setAutoDefault(false);
    return b;
  };
  // Buttons are right-aligned: Save at 392 - 35 - 65 = 292, and Cancel one button width to its
  // left at 227.
  btn_Save = button("btn_Save", 0, 392 - 35 - 65);
  btn_Cancel = button("btn_Cancel", 1, 392 - 35 - 2 * 65);
  connect(btn_Save, &QPushButton::clicked, this, &TF_Config::btn_SaveClick);
  connect(btn_Cancel, &QPushButton::clicked, this, &TF_Config::btn_CancelClick);

  const std::vector<QWidget*> order = {edt_Host_Srv, edt_User_Srv, edt_Pass_Srv, cmb_Sgdb_db,
                                       edt_Host_db, edt_Porta_db, edt_Database_db, edt_User_db,
                                       edt_Pass_db, edt_Catalog_db, edt_CharSet_db, edt_Dll_db,
                                       btn_Cancel, btn_Save};
  // Each pair links one widget to the next, so Tab runs top to bottom through the fields and then
  // to Cancel and Save, whatever the creation order.
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  // Called last so that every edit and the combo box exist before LoadConfig fills them.
  FormCreate();
}

TF_Config::~TF_Config() = default;

QLineEdit* TF_Config::Edit(const char* aName, const QString& aLabel, int aX, int aY, int aWidth,
                           QWidget* aParent) {
  auto* edit = new QLineEdit(aParent);
  edit->setObjectName(QString::fromLatin1(aName));
  edit->setGeometry(aX, aY + 15, aWidth, kEditHeight);
  auto* label = new QLabel(aLabel, aParent);
  label->setGeometry(aX, aY, aWidth, 15);
  label->setBuddy(edit);
  return edit;
}

void TF_Config::FormCreate() {
  // A settings file that cannot be read is reported; the dialog still opens with the fields
  // filled before the failure.
  try {
    LoadConfig();
  } catch (const std::exception& e) {
    ui::ShowMessage(e.what(), this);
  }
}

void TF_Config::LoadConfig() {
  iParamsSrv::Ptr srv = TParamsSrv::New("srv");
  srv->ReadIni();
  edt_Host_Srv->setText(Utf8(srv->Host()));
  edt_User_Srv->setText(Utf8(srv->User()));
  edt_Pass_Srv->setText(Utf8(srv->Password()));

  iParamsDB::Ptr db = TParamsDB::New("db");
  db->ReadIni();
  std::vector<std::string> kinds;
  db->listTipoSgdb(kinds);
  // Cleared before filling so that a repeated load does not add the kinds twice.
  cmb_Sgdb_db->clear();
  for (const std::string& kind : kinds) cmb_Sgdb_db->addItem(Utf8(kind));
  const int kind = static_cast<int>(db->TipoSgdb());
  // The stored kind is used as an index into the list; when it is past the end, nothing is
  // selected. For example, three kinds and a stored 5 give -1.
  cmb_Sgdb_db->setCurrentIndex(kind < cmb_Sgdb_db->count() ? kind : -1);
  edt_Host_db->setText(Utf8(db->Host()));
  edt_Porta_db->setText(Utf8(db->PortString()));
  edt_Database_db->setText(Utf8(db->Database()));
  edt_User_db->setText(Utf8(db->User()));
  edt_Pass_db->setText(Utf8(db->Password()));
  edt_Catalog_db->setText(Utf8(db->Catalog()));
  edt_CharSet_db->setText(Utf8(db->CharacterSet()));
  edt_Dll_db->setText(Utf8(db->LibPath()));
}

bool TF_Config::SaveConfig() {
  try {
    // Each section is built fresh from the widgets, so every field is overwritten. If "srv" is
    // written and "db" then throws, the server section stays written and false is returned.
    TParamsSrv::New("srv")
        ->Host(Text(edt_Host_Srv))
        ->User(Text(edt_User_Srv))
        ->Password(Text(edt_Pass_Srv))
        ->WriteIni();
    TParamsDB::New("db")
        ->TipoSgdb(static_cast<TTipoSgdb>(cmb_Sgdb_db->currentIndex() & 0xFF))
        ->Host(Text(edt_Host_db))
        ->Port(Text(edt_Porta_db))
        ->Database(Text(edt_Database_db))
        ->User(Text(edt_User_db))
        ->Password(Text(edt_Pass_db))
        ->Catalog(Text(edt_Catalog_db))
        ->CharacterSet(Text(edt_CharSet_db))
        ->LibPath(Text(edt_Dll_db))
        ->WriteIni();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TF_Config::btn_SaveClick() {
  // Only the server address is required; the database fields are saved as they are, blanks
  // included.
  if (IsBlank(Text(edt_Host_Srv))) {
    if (edt_Host_Srv->isEnabled() && edt_Host_Srv->isVisible()) edt_Host_Srv->setFocus();
    ui::ShowMessage("URL de conex\xC3\xA3o n\xC3\xA3o informado!", this);
    return;
  }
  // When saving fails, no message appears and the dialog stays open with its values.
  if (SaveConfig()) {
    ui::ShowMessage("Salvo com sucesso!", this);
    accept();
  }
}

void TF_Config::btn_CancelClick() { reject(); }

}  // namespace bramble
