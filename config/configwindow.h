#pragma once
// TFRM_PARVANE_CONFIG: the one window of PARVANECONFIG. It reads PARVANE.ini
// and PARVANE.da1 when created, lets the user edit, check and test them, and
// writes both only when every check passed. Boxes, dialogs and the editor go
// through UiServices, so tests drive the window with a recording one.
#include <QGroupBox>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/ssedit_widget.h"
#include "memtable/memtable.h"
#include "platform/ui/uiservices.h"
#include "script/poorpascal.h"
#include "settings/inigt.h"
#include "settings/settingkeys.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTableView;

namespace parvane::config {

class AdrsNameModel;

// A memo's lines as the class library counts them: CR LF, CR or LF ends a
// line, and a text ending with a line break has no empty line after it.
std::vector<QString> MemoLines(const QString& text);

// A titled box of radio buttons with an item index, as the window's two
// choice groups need.
class TRadioGroup : public QGroupBox {
 public:
  TRadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent);
  int ItemIndex() const;
  void SetItemIndex(int index);
  std::function<void()> OnClick;

 private:
  std::vector<QRadioButton*> buttons_;
};

class TFRM_PARVANE_CONFIG : public QWidget {
 public:
  // Builds the controls and runs the creation (reading the files). The lock
  // runs in Unlock(), which the program calls before showing the window.
  explicit TFRM_PARVANE_CONFIG(ui::UiServices& ui, QWidget* parent = nullptr);
  ~TFRM_PARVANE_CONFIG() override;

  // The password lock: true when the window may be used.
  bool Unlock();
  // Sizes the window for the screen's free area and places it there: the
  // whole form where it fits, else as much as fits with the form scrolling
  // above the bottom bar, so "設定" is always on the screen.
  void PlaceOnScreen(const QRect& available);

  // Set when the window asks the program to end (a successful save).
  std::function<void()> OnFinished;
  bool Saved() const { return saved_; }

  // The handlers, public so that tests can press the buttons.
  void BTN_OKClick();
  void BTN_FILEOPENClick();
  void BTN_PPAEDITClick();
  void BTN_PPAAfterEDITClick();
  void BTN_PPAOPENClick();
  void BTN_PPAAfterOPENClick();
  void BTN_TESTPPAClick();
  void BTN_DELETEADRSClick();
  void ApplyMailDbRule();
  void ApplyStorageRule();
  void ApplyFormatRule();
  void ApplySmtpRule();
  void ApplyPop3Rule();
  void ApplyAuthRule();

  // The sample address-conversion script, CP932 lines.
  static std::vector<std::string> SampleScript();
  // Whether a script is running (buttons disabled, closing waits).
  bool ScriptRunning() const { return scriptRunning_; }

  // Controls, named as their objectName.
  QCheckBox* CB_MAILDBSELECT;
  TSsEdit *EDT_MAILDBPATH1, *EDT_MAILDBPATH2;
  QCheckBox* CB_MAILBOX;
  TRadioGroup* RG_FORMAT;
  QWidget* PNL_CUSTOM;
  TSs2Edit* EDT_CUSTOM_SEP;
  TSsEdit *EDT_MAILBOXPATH, *EDT_KAKUCYOUSI;
  QCheckBox* CB_SMTP;
  TSsEdit *EDT_SMTPHOST, *EDT_SMTPPORT, *EDT_MAILFROM;
  QPlainTextEdit* MEMO_RCPTTO;
  TSsEdit* EDT_RCPTTO2;
  QCheckBox* CB_POP3;
  TSsEdit *EDT_POP3HOST, *EDT_POP3PORT, *EDT_POP3USER, *EDT_POP3PASS;
  QCheckBox* CB_AUTH;
  TSsEdit *EDT_AUTHUSER, *EDT_AUTHPASS;
  TSsEdit* EDT_NOTES_PATH;
  QPushButton* BTN_FILEOPEN;
  TSsEdit *EDT_PASS, *EDT_QuoteLineLength;
  QCheckBox *CB_BODYONLY, *CB_BODYHTML, *CB_BODYRTF, *CB_BODYENCODE, *CB_MIMEENCODE, *CB_ADR_EDIT, *CB_HDR_EDIT,
      *CB_RCPTREPORT, *CB_DispNotif, *CB_USERESENT, *CB_FILEERROR, *CB_FILELIST, *CB_RCVD_ID, *CB_MarkAllRead;
  TRadioGroup* RG_ENCODETYPE;
  QCheckBox* CB_INTERNETADRS;
  TSsEdit* EDT_ADDRSERVER;
  QLabel* LBL_ADRSNAME;
  QTableView* DBG_ADRSNAME;
  QCheckBox* CB_ADRS_NAME;
  QLineEdit* EDT_PPA;
  QPushButton *BTN_PPAEDIT, *BTN_PPAOPEN;
  QLineEdit *EDT_MAILADRS_B, *EDT_MAILADRS_A;
  QPushButton* BTN_TESTPPA;
  QLineEdit* EDT_PPAAfter;
  QPushButton *BTN_PPAAfterEDIT, *BTN_PPAAfterOPEN;
  QCheckBox* CB_SIGNED;
  QLineEdit* EDT_SENDMAILFONT;
  TSsEdit* EDT_SENDMAILFONTSIZE;
  QCheckBox *CB_SAVESENDMAIL, *CB_READSENDMAIL, *CB_SEND;
  TSsEdit* EDT_MAILER;
  QCheckBox* CB_DEBUG;
  QPushButton *BTN_OK, *BTN_DELETEADRS;

  memtable::TjexMemTable& JEX_ADRSNAME() { return *adrsName_; }
  bool AdrsNameOpen() const { return adrsNameOpen_; }
  script::TPoorPascal& PoorPascal() { return *poorPascal_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void FormCreate();
  void Load(const settings::ParvaneSettings& s);
  settings::ParvaneSettings Collect() const;
  bool RunChecks();
  void Save();
  void LoadScriptSource(const std::string& path);
  void EditScript(QLineEdit* edit, bool afterProcessing);
  void PickScript(QLineEdit* edit, bool addressConversion);
  void RunConversionTest(std::uint64_t maxSteps);
  void SetButtonsEnabled(bool on);
  // Runs a handler; what it raises is shown in the error box.
  void Guard(const std::function<void()>& action);
  void Fail(const std::u16string& message, QWidget* focus);
  TSsEdit* Edit(const char* name, QWidget* parent, bool enterMovesOn = false);

  ui::UiServices& ui_;
  settings::TIniGT store_;
  std::unique_ptr<memtable::TjexMemTable> adrsName_;
  bool adrsNameOpen_ = false;
  std::unique_ptr<AdrsNameModel> adrsModel_;
  std::unique_ptr<script::TPoorPascal> poorPascal_;
  QScrollArea* formArea_ = nullptr;
  bool scriptRunning_ = false;
  bool closeWhenIdle_ = false;
  bool saved_ = false;
  std::vector<TSsEdit*> edits_;
};

}  // namespace parvane::config
