#pragma once
// The configuration dialog: the query server's address and credentials (section "srv") and
// the database connection parameters (section "db") of the client's settings file. It shows
// the stored values when it opens and writes all of them when the user saves.
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace bramble {

class TF_Config final : public QDialog {
  Q_OBJECT

 public:
  // Creates the dialog, shows it modally and frees it when it closes, by whatever way.
  static void Execute();

  explicit TF_Config(QWidget* aParent = nullptr);
  ~TF_Config() override;

  void btn_SaveClick();
  void btn_CancelClick();

 private:
  void FormCreate();
  void LoadConfig();
  // True when both sections were written; false (and nothing shown) when anything failed.
  bool SaveConfig();
  QLineEdit* Edit(const char* aName, const QString& aLabel, int aX, int aY, int aWidth,
                  QWidget* aParent);

  QGroupBox* gb_Server = nullptr;
  QLineEdit* edt_Host_Srv = nullptr;
  QLineEdit* edt_User_Srv = nullptr;
  QLineEdit* edt_Pass_Srv = nullptr;
  QGroupBox* gb_Database = nullptr;
  QComboBox* cmb_Sgdb_db = nullptr;
  QLineEdit* edt_Host_db = nullptr;
  QLineEdit* edt_Porta_db = nullptr;
  QLineEdit* edt_Database_db = nullptr;
  QLineEdit* edt_User_db = nullptr;
  QLineEdit* edt_Pass_db = nullptr;
  QLineEdit* edt_Catalog_db = nullptr;
  QLineEdit* edt_CharSet_db = nullptr;
  QLineEdit* edt_Dll_db = nullptr;
  QWidget* pnl_Botton = nullptr;
  QPushButton* btn_Save = nullptr;
  QPushButton* btn_Cancel = nullptr;
};

// The dialog while it is open; nullptr otherwise.
extern TF_Config* F_Config;

}  // namespace bramble
