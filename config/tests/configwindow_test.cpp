/*
 * Drives the whole configuration window inside a temporary program folder, with a UiServices
 * object that answers dialogs from preset values and records what was asked. A test puts its files
 * in place first, because the window reads them while it is created; it then sets controls, calls
 * the button handlers directly and looks at the recorded boxes, the focus and the files written.
 * Saved settings are checked as raw bytes, through the settings reader and once by an outside
 * parser. Expected texts pass through cp932, since boxes and settings hold CP932 bytes.
 */
#include "config/configwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTableView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/adrsnamegrid.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "settings/password.h"
#include "settings/settingsfile.h"

using namespace parvane;
using config::TFRM_PARVANE_CONFIG;
using text::cp932;
using TSsEditRef = config::TSsEdit*;
namespace fs = std::filesystem;

namespace {

// One message box as the window asked for it, with text and caption copied as CP932 bytes.
struct Box {
  std::string text, caption;
  std::uint32_t flags;
};

// Nothing here blocks: a message box is answered with OK at once, and the password and file
// dialogs return what the test stored beforehand. The records pile up until a test clears them, so
// a test that opens several windows has to empty boxes before it counts.
class RecordingUi : public ui::UiServices {
 public:
  std::vector<Box> boxes;
  std::vector<std::string> opened;
  std::optional<std::string> password;  // nullopt: Cancel
  int passwordPrompts = 0;
  std::optional<std::string> pickedFile;

  int MessageBox(std::string_view text, std::string_view caption, std::uint32_t flags) override {
    boxes.push_back({std::string(text), std::string(caption), flags});
    // With BOXES set in the environment the text is also printed, turned into UTF-8 for a
    // terminal.
    if (getenv("BOXES")) fprintf(stderr, "BOX %s\n", text::cp932ToUtf8(text).c_str());
    return ui::IDOK;
  }
  bool InputQuery(std::string_view, std::string_view, std::string&) override { return false; }
  bool PasswordQuery(std::string_view, std::string_view, std::string& value) override {
    // Counted before the answer is looked at, so a cancelled prompt counts as well. On Cancel the
    // caller's value is left untouched.
    ++passwordPrompts;
    if (!password) return false;
    value = *password;
    return true;
  }
  bool OpenFileDialog(std::string_view, std::string_view, const std::string&, std::string& fileName) override {
    // No picked file stands for Cancel, and fileName keeps what the caller put in.
    if (!pickedFile) return false;
    fileName = *pickedFile;
    return true;
  }
  // Lets a test act in the middle of a running script, at the moment the window asks for messages
  // to be processed. It is tested before the call because an empty std::function throws.
  std::function<void()> onProcessMessages;
  void ProcessMessages() override {
    if (onProcessMessages) onProcessMessages();
  }
  bool StartDetached(const std::string&, const std::vector<std::string>&) override { return true; }
  bool OpenDocument(const std::string& path) override {
    opened.push_back(path);
    return true;
  }
  std::unique_ptr<ui::TrayIcon> CreateTrayIcon() override { return std::make_unique<ui::TrayIcon>(); }
};

// Binary mode keeps the CR LF pairs that the tests compare. A file that cannot be opened gives an
// empty string, so whether a file exists is checked separately.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces a file already there and writes the bytes unchanged. The folder must exist: a failed
// open is not reported.
void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Every test runs the window in a fresh program folder.
class ConfigWindow : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = os::createTempFolder("cfgwin");
    // Set before a window or a settings store is created, so that both work in this folder.
    setenv("PARVANE_HOME", folder_.c_str(), 1);
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    // Goes back first, so that the folder is not the current directory when it is removed.
    fs::current_path(cwd_);
    unsetenv("PARVANE_HOME");
    fs::remove_all(folder_);
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  std::unique_ptr<TFRM_PARVANE_CONFIG> Open() {
    auto w = std::make_unique<TFRM_PARVANE_CONFIG>(ui_);
    w->show();
    // Qt reports a focus widget only for the active window, and several tests ask which control
    // got the focus.
    QApplication::setActiveWindow(w.get());
    return w;
  }
  // A window that passes every check.
  void FillValid(TFRM_PARVANE_CONFIG& w) {
    fs::create_directories(Path("notes"));
    WriteFile(Path("notes/NOTES.EXE"), "");  // another case than the check names
    // A click toggles and runs the handler that enables the SMTP fields. The box must therefore be
    // off before this call, as it is in a fresh folder; on a window that loaded SMTP=1 the same
    // click would switch it off and the checks would fail.
    w.CB_SMTP->click();
    w.EDT_SMTPHOST->SetTextCp932("smtp.example.jp");
    w.EDT_MAILFROM->SetTextCp932("<from@example.jp>");
    w.MEMO_RCPTTO->setPlainText("<to@example.jp>\n<cc@example.jp>");
    w.EDT_NOTES_PATH->SetTextCp932(folder_ + "/notes");
    w.EDT_PASS->SetTextCp932("Secret");
  }

  std::string folder_;
  fs::path cwd_;
  RecordingUi ui_;
};

TEST_F(ConfigWindow, FreshFolderOpensWithDefaultsAndRefusesAnEmptySetup) {
  auto w = Open();
  // With no password stored the lock opens without asking.
  EXPECT_TRUE(w->Unlock());
  EXPECT_EQ(ui_.passwordPrompts, 0);
  EXPECT_EQ(w->windowTitle(), QString::fromStdU16String(u"Parvane 環境設定"));
  EXPECT_FALSE(w->CB_SMTP->isChecked());
  EXPECT_FALSE(w->EDT_SMTPHOST->isEnabled());
  EXPECT_FALSE(w->CB_MAILBOX->isChecked());
  EXPECT_FALSE(w->EDT_MAILBOXPATH->isEnabled());
  EXPECT_EQ(w->RG_ENCODETYPE->ItemIndex(), 1);
  EXPECT_FALSE(w->LBL_ADRSNAME->isEnabled());
  EXPECT_FALSE(w->AdrsNameOpen());
  // Every control carries its name.
  for (const char* name : {"CB_MAILDBSELECT", "EDT_CUSTOM_SEP", "MEMO_RCPTTO", "DBG_ADRSNAME", "EDT_MAILADRS_A",
                           "BTN_PPAAfterOPEN", "CB_DEBUG", "BTN_DELETEADRS", "RG_FORMAT", "PNL_CUSTOM"})
    EXPECT_NE(w->findChild<QWidget*>(name), nullptr) << name;

  // Ticking this box makes the database file name unnecessary, so the first check passes and the
  // next one, storage or SMTP, is the one that fails.
  w->CB_MAILDBSELECT->setChecked(true);
  w->BTN_OKClick();
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, cp932(u"保管かSMTPのどちらかは指定して下さい"));
  // A refused OK must leave no settings file behind.
  EXPECT_FALSE(fs::exists(Path("PARVANE.ini")));
}

TEST_F(ConfigWindow, TwelveChecksInOrder) {
  // breakIt spoils one setting of a window that would otherwise pass; message and focus are what
  // the matching check must then produce.
  struct Case {
    const char* name;
    std::function<void(TFRM_PARVANE_CONFIG&)> breakIt;
    const char16_t* message;
    const char* focus;
  };
  // Clicks toggle from the state FillValid leaves. Case 1 unticks the default database and so
  // needs a file name; case 2 switches SMTP off while storage is off too. Case 6 shows that lines
  // of blanks count as no recipient. Case 8 gives a POP host so that check 7 passes and the
  // missing user is reached.
  const Case cases[] = {
      {"1", [](auto& w) { w.CB_MAILDBSELECT->click(); }, u"メールDBファイル名を指定して下さい", "EDT_MAILDBPATH2"},
      {"2", [](auto& w) { w.CB_SMTP->click(); }, u"保管かSMTPのどちらかは指定して下さい", "CB_MAILBOX"},
      {"3", [](auto& w) { w.CB_MAILBOX->click(); }, u"保管先を指定して下さい", "EDT_MAILBOXPATH"},
      {"4", [](auto& w) { w.EDT_SMTPHOST->SetTextCp932(""); }, u"SMTPサーバを指定して下さい", "EDT_SMTPHOST"},
      {"5", [](auto& w) { w.EDT_MAILFROM->SetTextCp932(""); }, u"MAIL FROMを指定して下さい", "EDT_MAILFROM"},
      {"6_blank_lines", [](auto& w) { w.MEMO_RCPTTO->setPlainText("  \n\n"); },
       u"RCPT TO、タイトルのみ送付先のどちらかまたは両方を指定して下さい", "MEMO_RCPTTO"},
      {"7", [](auto& w) { w.CB_POP3->click(); }, u"POPサーバを指定して下さい", "EDT_POP3HOST"},
      {"8", [](auto& w) { w.CB_POP3->click(); w.EDT_POP3HOST->SetTextCp932("pop"); }, u"ユーザIDを指定して下さい",
       "EDT_POP3USER"},
      {"9", [](auto& w) { w.CB_AUTH->click(); }, u"ユーザIDを指定して下さい", "EDT_AUTHUSER"},
      {"10", [](auto& w) { w.EDT_NOTES_PATH->SetTextCp932(""); }, u"Notes導入フォルダを指定して下さい", "EDT_NOTES_PATH"},
      {"11_default", [](auto& w) { w.EDT_NOTES_PATH->SetTextCp932("Notes.exe"); },
       u"Notes導入フォルダにNotes.exeが見つかりません", "EDT_NOTES_PATH"},
      {"12", [](auto& w) { w.EDT_PASS->SetTextCp932(""); }, u"Notesパスワードを指定して下さい", "EDT_PASS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rounds share one folder and one recorder, so both are emptied before the next window
    // opens.
    ui_.boxes.clear();
    fs::remove(Path("PARVANE.ini"));
    auto w = Open();
    w->CB_MAILDBSELECT->setChecked(true);
    // The box was set in code and not clicked, so the rule that follows from it is applied by
    // hand.
    w->ApplyMailDbRule();
    FillValid(*w);
    c.breakIt(*w);
    w->BTN_OKClick();
    // One box exactly: the checks stop at the first failure and do not report the later ones.
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, cp932(c.message));
    EXPECT_EQ(ui_.boxes[0].caption, cp932(u"エラー"));
    EXPECT_EQ(ui_.boxes[0].flags, ui::MB_OK | ui::MB_ICONERROR);
    QWidget* focus = QApplication::focusWidget();
    // Without a focus widget the comparison fails on an empty name instead of dereferencing null.
    EXPECT_EQ(focus ? focus->objectName().toStdString() : "", c.focus);
    EXPECT_FALSE(w->Saved());
    EXPECT_FALSE(fs::exists(Path("PARVANE.ini")));
  }
}

TEST_F(ConfigWindow, EnablingCascade) {
  auto w = Open();
  w->CB_SMTP->click();
  EXPECT_TRUE(w->EDT_SMTPHOST->isEnabled() && w->CB_POP3->isEnabled() && w->MEMO_RCPTTO->isEnabled());
  w->CB_POP3->click();
  w->CB_AUTH->click();
  EXPECT_TRUE(w->EDT_POP3PASS->isEnabled() && w->EDT_AUTHPASS->isEnabled());

  // Both dependent boxes are on at this point. Switching SMTP off has to reach their fields as
  // well and must untick them, not just grey them out.
  w->CB_SMTP->click();  // off
  for (QWidget* off : std::initializer_list<QWidget*>{w->EDT_SMTPHOST, w->EDT_SMTPPORT, w->EDT_MAILFROM,
                                                       w->MEMO_RCPTTO, w->EDT_RCPTTO2, w->CB_POP3, w->CB_AUTH,
                                                       w->EDT_POP3HOST, w->EDT_POP3PORT, w->EDT_POP3USER,
                                                       w->EDT_POP3PASS, w->EDT_AUTHUSER, w->EDT_AUTHPASS})
    EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
  EXPECT_FALSE(w->CB_POP3->isChecked());
  EXPECT_FALSE(w->CB_AUTH->isChecked());
  // Labels stay enabled whatever their fields do. LBL_ADRSNAME is left out because it starts
  // disabled when the folder holds no address table.
  for (QLabel* label : w->findChildren<QLabel*>())
    if (label != w->LBL_ADRSNAME) {
      EXPECT_TRUE(label->isEnabled()) << label->text().toStdString();
    }

  // Custom separator: only with storage on and the third format.
  w->RG_FORMAT->SetItemIndex(2);
  // Format index 2 alone is not enough while storage is off; the click on CB_MAILBOX below
  // supplies the second condition, and its handler applies the rule again.
  w->ApplyFormatRule();
  EXPECT_FALSE(w->EDT_CUSTOM_SEP->isEnabled());
  w->CB_MAILBOX->click();
  EXPECT_TRUE(w->EDT_CUSTOM_SEP->isEnabled());
  w->CB_MAILDBSELECT->click();
  // Compared with the box itself, so the check holds whichever state the click left it in.
  EXPECT_EQ(w->EDT_MAILDBPATH1->isEnabled(), !w->CB_MAILDBSELECT->isChecked());
}

TEST_F(ConfigWindow, PasswordLock) {
  {
    // The block ends the store before the first window reads the same file.
    settings::TIniGT store;
    settings::ConfigureSettingsStore(store);
    store.WriteString(settings::SectionName(settings::SettingsSection::Settei), "PASS",
                      settings::EncodePassword("Secret", 30));
  }
  struct Case {
    std::optional<std::string> answer;
    bool opens;
    bool wrongBox;
  } cases[] = {{"Secret", true, false}, {"secret", false, true}, {"nope", false, true}, {std::nullopt, false, false}};
  // The answer "secret" against the stored "Secret" shows that case counts. Cancel keeps the
  // window locked too, but without the box for a wrong password.
  for (const Case& c : cases) {
    ui_.boxes.clear();
    ui_.password = c.answer;
    auto w = Open();
    EXPECT_EQ(w->Unlock(), c.opens);
    ASSERT_EQ(ui_.boxes.size(), c.wrongBox ? 1u : 0u);
    if (c.wrongBox) {
      EXPECT_EQ(ui_.boxes[0].text, cp932(u"パスワードが間違っています"));
      EXPECT_EQ(ui_.boxes[0].caption, cp932(u"ｴﾗｰ"));
      EXPECT_EQ(ui_.boxes[0].flags, ui::MB_OK);
    }
  }
}

TEST_F(ConfigWindow, CacheButtonDeletesOnce) {
  WriteFile(Path("PARVANE.da2"), "\"A\",\"b@c\",");
  auto w = Open();
  w->BTN_DELETEADRSClick();
  // The second call finds no file and must stay silent, which is why one box is expected for two
  // calls.
  w->BTN_DELETEADRSClick();
  EXPECT_FALSE(fs::exists(Path("PARVANE.da2")));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, cp932(u"内部アドレス変換テーブルをクリアしました"));
  EXPECT_EQ(ui_.boxes[0].caption, cp932(u"情報"));
  EXPECT_EQ(ui_.boxes[0].flags, ui::MB_OK | ui::MB_ICONINFORMATION);
}

TEST_F(ConfigWindow, ConversionTest) {
  auto w = Open();
  // The sample script: an address without "@" comes back unchanged.
  w->EDT_MAILADRS_B->setText("CN=Taro/O=Org");
  // Runs the conversion script on the address in EDT_MAILADRS_B and puts the result into
  // EDT_MAILADRS_A.
  w->BTN_TESTPPAClick();
  EXPECT_EQ(w->EDT_MAILADRS_A->text(), "CN=Taro/O=Org");

  // "表" is 0x95 0x5C in CP932: its trail byte is no backslash to replace.
  std::string kanji = cp932(u"表");
  std::string script = "begin\r\n"
                       "  result := StringReplace(NotesAddress, 'a', 'X', rfReplaceAll);\r\n"
                       "  result := StringReplace(result, 'b', 'Y', rfNone);\r\n"
                       "  result := StringReplace(result, '\\', '/', rfReplaceAll);\r\n"
                       "end;\r\n";
  WriteFile(Path("PPAADRS.txt"), script);
  w->EDT_PPA->setText(QString::fromStdString(".\\PPAADRS.txt"));
  w->EDT_MAILADRS_B->setText(QString::fromStdU16String(u"abab表\\"));
  w->BTN_TESTPPAClick();
  EXPECT_EQ(w->EDT_MAILADRS_A->text(), QString::fromStdU16String(u"XYXb表/"));
  // The buttons are switched off while a script runs and must be back afterwards.
  EXPECT_TRUE(w->BTN_OK->isEnabled());
}

TEST_F(ConfigWindow, EditOfMissingAfterScriptWritesItsOwnTwoLines) {
  auto w = Open();
  // Kept to show that creating the other script's file leaves the loaded conversion script alone.
  std::string before = w->PoorPascal().Source().Text();
  w->EDT_PPAAfter->setText(".\\After.txt");
  w->BTN_PPAAfterEDITClick();
  EXPECT_EQ(ReadFile(Path("After.txt")), "begin\r\nend;\r\n");
  ASSERT_EQ(ui_.opened.size(), 1u);
  EXPECT_EQ(fs::path(ui_.opened[0]), fs::path(Path("After.txt")));
  EXPECT_EQ(w->PoorPascal().Source().Text(), before);

  // The address-conversion script is written from the sample, in CP932.
  w->EDT_PPA->setText(".\\Adrs.txt");
  w->BTN_PPAEDITClick();
  std::string written = ReadFile(Path("Adrs.txt"));
  // The phrase is searched as CP932 bytes, so a sample written in UTF-8 would not match.
  EXPECT_NE(written.find(cp932(u"自社のインターネットドメイン")), std::string::npos);
}

TEST_F(ConfigWindow, SaveWritesEveryKeyAndKeepsForeignOnes) {
  // Entries the window has no control for, one group quoted and one not. They must come through
  // the save byte for byte.
  std::string foreign = "[ABENDLOG]\r\nSTEP=\"3\"\r\nDATE=\"20260101\"\r\n[DEBUG]\r\nTRACE_X=7\r\n";
  WriteFile(Path("PARVANE.ini"), foreign);
  WriteFile(Path("PARVANE.da1"),
            "\"CHK\",\"PATH\",\"TITLE\",\r\n\"False\",\"names.nsf\",\"Names\",\r\n\"True\",\"pub.nsf\",\"Public\",\r\n");
  auto w = Open();
  // The table is open because PARVANE.da1 was there when the window was created.
  ASSERT_TRUE(w->AdrsNameOpen());
  auto* grid = w->DBG_ADRSNAME;
  ASSERT_EQ(grid->model()->rowCount(), 2);
  // Turns the first row from False to True; the change has to be in PARVANE.da1 after the save.
  static_cast<config::AdrsNameModel*>(grid->model())->Toggle(0);
  FillValid(*w);
  // POP3 itself stays off, yet its password is still saved, as POP3PASS below shows.
  w->EDT_POP3PASS->SetTextCp932("p3");
  // An empty line length is stored as 0, the last entry of the expected list.
  w->EDT_QuoteLineLength->SetTextCp932("");
  w->BTN_OKClick();
  ASSERT_TRUE(w->Saved());
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, cp932(u"設定しました"));
  EXPECT_EQ(ui_.boxes[0].caption, cp932(u"完了"));

  std::string ini = ReadFile(Path("PARVANE.ini"));
  // [設定] line by line, as the forwarder's store expects it; the scrambled
  // passwords carry a random salt and are checked by unscrambling.
  const std::u16string expected[] = {
      u"MAILDBSELECT=1", u"MAILDBPATH1=\"\"", u"MAILDBPATH2=\"\"", u"MAILBOX=0", u"FORMAT=0",
      u"CUSTOM_SEP=\".\"", u"MAILBOXPATH=\"\"", u"保存時拡張子=\"eml\"", u"SMTP=1",
      u"SMTPHOST=\"smtp.example.jp\"", u"SMTPPORT=\"25\"", u"MAILFROM=\"<from@example.jp>\"", u"RCPTTO=\"\"",
      u"RCPTTOS.Count=2", u"RCPTTOS.0=\"<to@example.jp>\"", u"RCPTTOS.1=\"<cc@example.jp>\"",
      u"タイトルのみRCPTTO=\"\"", u"POP3=0", u"POP3HOST=\"\"", u"POP3PORT=\"110\"", u"POP3USER=\"\"",
      u"POP3PASS=p3", u"AUTH=0", u"AUTHUSER=\"\"", u"AUTHPASS=", u"Notes PATH=*", u"PASS=Secret",
      u"本文折返し桁位置=0"};
  {
    std::string settei = cp932(u"[設定]\r\n");
    std::size_t at = ini.find(settei);
    ASSERT_NE(at, std::string::npos) << ini;
    // Reading starts right behind the section header and takes one line per expected entry, so the
    // order of the keys is checked as well as their values.
    std::istringstream lines(ini.substr(at + settei.size()));
    for (const std::u16string& want16 : expected) {
      std::string line, want = cp932(want16);
      std::getline(lines, line);
      // getline removes the LF only, so the CR must still be there and is cut off by hand. Running
      // out of lines leaves an empty string and stops the test here.
      ASSERT_FALSE(line.empty());
      ASSERT_EQ(line.back(), '\r');
      line.pop_back();
      // The key includes its equals sign, so MAILBOX= cannot match a line that begins with
      // MAILBOXPATH=.
      std::string key = want.substr(0, want.find('=') + 1);
      ASSERT_EQ(line.substr(0, key.size()), key) << text::cp932ToUtf8(line);
      if (key == "POP3PASS=" || key == "AUTHPASS=" || key == "PASS=") {
        std::string stored = line.substr(key.size());
        // Guards the subtraction below: with fewer than two bytes, size() - 2 would wrap around.
        // The cut removes the quotes around the encoded password; the empty AUTHPASS takes this
        // path too and must decode to an empty string.
        ASSERT_GE(stored.size(), 2u);
        EXPECT_EQ(settings::DecodePassword(stored.substr(1, stored.size() - 2)), want.substr(key.size()));
      } else if (want.back() != '*') {
        EXPECT_EQ(line, want);
      }
    }
  }
  EXPECT_NE(ini.find("[ABENDLOG]\r\nSTEP=\"3\"\r\nDATE=\"20260101\"\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("TRACE_X=7\r\n"), std::string::npos) << ini;

  // The forwarder's reader sees what was entered; passwords unscramble.
  settings::TIniGT store;
  settings::ConfigureSettingsStore(store);
  // Read through a second store, so the values come from the file and not from the window's
  // memory.
  settings::ParvaneSettings s = settings::ReadMainSettings(store);
  EXPECT_TRUE(s.Smtp);
  EXPECT_EQ(s.SmtpHost, "smtp.example.jp");
  EXPECT_EQ(s.SmtpPort, "25");
  EXPECT_EQ(s.RcptTo, (std::vector<std::string>{"<to@example.jp>", "<cc@example.jp>"}));
  EXPECT_EQ(s.Pass, "Secret");
  EXPECT_EQ(s.Pop3Pass, "p3");
  EXPECT_EQ(s.QuoteLineLength, "0");

  std::string da1 = ReadFile(Path("PARVANE.da1"));
  EXPECT_NE(da1.find("\"True\",\"names.nsf\",\"Names\""), std::string::npos) << da1;

  // An independent reader: Python's configparser over the decoded bytes.
  std::string script = Path("read.py");
  WriteFile(script,
            "import configparser,sys\n"
            "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
            "c.optionxform=str\n"
            "c.read_string(open(sys.argv[1],'rb').read().decode('cp932'))\n"
            "print(c['設定']['SMTPHOST'], c['設定']['SMTP'], c['DEBUG']['TRACE_X'], c['ABENDLOG']['STEP'])\n");
  std::string command = "/usr/bin/python3 " + script + " " + Path("PARVANE.ini") + " > " + Path("out.txt");
  // Needs Python 3 at this path. The redirection puts the output into a file that is read below.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // configparser leaves quotes in a value, so the host and STEP print with them while SMTP and
  // TRACE_X print bare.
  EXPECT_EQ(ReadFile(Path("out.txt")), "\"smtp.example.jp\" 1 7 \"3\"\n");
}

TEST_F(ConfigWindow, FailedSaveChangesNothing) {
  WriteFile(Path("PARVANE.da1"), "\"CHK\",\"PATH\",\"TITLE\",\r\n\"False\",\"names.nsf\",\"Names\",\r\n");
  std::string da1Before = ReadFile(Path("PARVANE.da1"));

  // A password longer than the store can hold: refused with focus on it.
  {
    auto w = Open();
    FillValid(*w);
    w->EDT_PASS->Core().Loading = true;  // as a value read unchecked
    w->EDT_PASS->SetTextCp932(std::string(31, 'x'));
    // Switched off again before OK, so the save meets an ordinary window that happens to hold an
    // overlong password.
    w->EDT_PASS->Core().Loading = false;
    w->BTN_OKClick();
    EXPECT_FALSE(w->Saved());
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].caption, cp932(u"エラー"));
    EXPECT_EQ(QApplication::focusWidget(), w->EDT_PASS);
    EXPECT_FALSE(fs::exists(Path("PARVANE.ini")));
    // The refusal has to come before either file is touched.
    EXPECT_EQ(ReadFile(Path("PARVANE.da1")), da1Before);
  }

  // PARVANE.ini cannot be written (a folder in its place).
  ui_.boxes.clear();
  // A directory of that name cannot be opened for writing, not even by a user whom file
  // permissions would not stop.
  fs::create_directory(Path("PARVANE.ini"));
  {
    auto w = Open();
    // Boxes raised while the window opened do not count.
    ui_.boxes.clear();
    FillValid(*w);
    // Makes the table differ from its file. If PARVANE.da1 were written before PARVANE.ini failed,
    // the comparison below would show it.
    static_cast<config::AdrsNameModel*>(w->DBG_ADRSNAME->model())->Toggle(0);
    try {
      w->BTN_OKClick();
    } catch (const std::exception&) {
      // The button's guard shows it; called directly, it reaches the test.
    }
    EXPECT_FALSE(w->Saved());
    // Error boxes are allowed here; only the one announcing success is not.
    for (const Box& box : ui_.boxes) EXPECT_NE(box.text, cp932(u"設定しました"));
    EXPECT_TRUE(fs::is_directory(Path("PARVANE.ini")));
    EXPECT_EQ(ReadFile(Path("PARVANE.da1")), da1Before);
  }
}

TEST_F(ConfigWindow, CreationGoesOnAfterAFailingStep) {
  // A script that never ends and a refused port: the lock still runs and
  // the later keys are still read.
  WriteFile(Path("PPAADRS.txt"), "begin\r\n  while true do begin end;\r\nend;\r\n");
  {
    settings::TIniGT store;
    settings::ConfigureSettingsStore(store);
    std::string settei = settings::SectionName(settings::SettingsSection::Settei);
    store.WriteString(settei, "SMTPPORT", "99999");
    store.WriteString(settei, cp932(u"PPA変換ルーチンファイル名"), ".\\PPAADRS.txt");
    store.WriteString(settei, "PASS", settings::EncodePassword("pw", 30));
    store.WriteString(settings::SectionName(settings::SettingsSection::SendSettei), "MAILER", "M1");
  }
  auto w = Open();
  // 99999 lies above the highest port, 65535, yet the edit shows it as stored, so the user can see
  // and correct it.
  EXPECT_EQ(w->EDT_SMTPPORT->TextCp932(), "99999");
  // MAILER is in another section, so finding it here shows that loading went on past the port and
  // the endless script.
  EXPECT_EQ(w->EDT_MAILER->TextCp932(), "M1");
  EXPECT_FALSE(ui_.boxes.empty());  // the step bound said so
  ui_.password = std::nullopt;
  // The prompt appears and Cancel keeps the window locked: the password was loaded in spite of the
  // earlier failures.
  EXPECT_FALSE(w->Unlock());
  EXPECT_EQ(ui_.passwordPrompts, 1);
}

// Every key goes through its own control and back: a window opened on a file
// of non-default values and saved at once writes the same values.
TEST_F(ConfigWindow, EveryKeyRoundTripsThroughItsControl) {
  fs::create_directories(Path("notes"));
  WriteFile(Path("notes/notes.exe"), "");
  // Starts from the defaults and moves away from them. Text fields mostly get values of their own,
  // so that a mix-up of two shows; flags are mostly inverted, which makes them differ whatever
  // their default is.
  settings::ParvaneSettings s = settings::ConfigDefaults();
  s.MailDbSelect = false;
  s.MailDbPath1 = "srv1";
  s.MailDbPath2 = "mail\\u.nsf";
  s.MailBox = true;
  s.Format = 2;
  s.CustomSep = "--";
  s.MailBoxPath = "out";
  s.Extension = "txt";
  s.Smtp = true;
  s.SmtpHost = "mx";
  s.SmtpPort = "2525";
  s.MailFrom = "<f@x>";
  s.RcptTo = {"<a@x>", "<b@x>"};
  s.RcptTo2 = "<t@x>";
  s.Pop3 = true;
  s.Pop3Host = "pop";
  s.Pop3Port = "995";
  s.Pop3User = "pu";
  s.Pop3Pass = "pp";
  s.Auth = true;
  s.AuthUser = "au";
  s.AuthPass = "ap";
  // Must point to the folder that holds notes.exe, or OK would refuse the window and nothing would
  // be saved.
  s.NotesPath = folder_ + "/notes";
  s.Pass = cp932(u"秘密");
  s.QuoteLineLength = "76";
  s.BodyOnly = !s.BodyOnly;
  s.BodyRtf = !s.BodyRtf;
  s.BodyHtml = !s.BodyHtml;
  s.BodyEncode = !s.BodyEncode;
  s.EncodeType = 0;
  s.MimeEncode = !s.MimeEncode;
  s.AdrEdit = !s.AdrEdit;
  s.HdrEdit = !s.HdrEdit;
  s.RcptReport = !s.RcptReport;
  s.DispNotif = !s.DispNotif;
  s.UseResent = !s.UseResent;
  s.FileError = !s.FileError;
  s.FileList = !s.FileList;
  s.RcvdId = !s.RcvdId;
  s.MarkAllRead = !s.MarkAllRead;
  s.InternetAdrs = !s.InternetAdrs;
  s.AddrServer = "ab";
  s.AdrsName = !s.AdrsName;
  s.Ppa = "p.txt";
  s.TestMailAdrs = "CN=X/O=Y";
  s.PpaAfter = "a.txt";
  s.Signed = !s.Signed;
  s.SendMailFont = cp932(u"ＭＳ 明朝");
  s.SendMailFontSize = "12";
  s.SaveSendMail = !s.SaveSendMail;
  s.ReadSendMail = !s.ReadSendMail;
  s.Mailer = "M";
  s.Send = !s.Send;
  s.Log = !s.Log;
  {
    settings::TIniGT store;
    settings::ConfigureSettingsStore(store);
    settings::WriteConfigSettings(store, s);
  }
  ui_.password = cp932(u"秘密");
  auto w = Open();
  ASSERT_TRUE(w->Unlock());
  // A few controls checked by name, so that a swap on both ways shows.
  EXPECT_TRUE(w->CB_BODYRTF->isChecked() == s.BodyRtf && w->CB_BODYHTML->isChecked() == s.BodyHtml);
  EXPECT_EQ(w->EDT_POP3PORT->TextCp932(), "995");
  EXPECT_EQ(w->EDT_AUTHPASS->TextCp932(), "ap");
  EXPECT_EQ(w->EDT_CUSTOM_SEP->TextCp932(), "--");
  EXPECT_EQ(w->CB_DEBUG->isChecked(), s.Log);
  EXPECT_EQ(w->CB_SEND->isChecked(), s.Send);
  EXPECT_TRUE(w->EDT_CUSTOM_SEP->isEnabled());
  // Removed so that the values read back can only have come from the controls. With the old file
  // in place, a key the window forgot to write would still be found.
  fs::remove(Path("PARVANE.ini"));
  w->BTN_OKClick();
  ASSERT_TRUE(w->Saved());
  settings::TIniGT store;
  settings::ConfigureSettingsStore(store);
  // The whole structure is compared at once, with the passwords already decoded.
  EXPECT_EQ(settings::ReadConfigSettings(store), s);
}

TEST_F(ConfigWindow, PickedFilesTakeTheirFolderOrAreRefused) {
  fs::create_directories(Path("lotus/notes"));
  WriteFile(Path("lotus/notes/notes.EXE"), "");
  auto w = Open();
  ui_.pickedFile = Path("lotus/notes/notes.EXE");
  w->BTN_FILEOPENClick();
  // The file name is cut off, so lotus/notes/notes.EXE leaves lotus/notes.
  EXPECT_EQ(w->EDT_NOTES_PATH->TextCp932(), Path("lotus/notes"));

  // A name PARVANE.ini (CP932) cannot hold is refused, the edit unchanged.
  std::string emoji = Path("\xF0\x9F\x98\x80.txt");
  // The file does exist, so the refusal is about its name alone.
  WriteFile(emoji, "begin end;");
  ui_.pickedFile = emoji;
  w->BTN_PPAAfterOPENClick();
  // PPAAfter.txt is what the edit showed before the file was picked.
  EXPECT_EQ(w->EDT_PPAAfter->text(), "PPAAfter.txt");
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].caption, cp932(u"エラー"));

  // A script picked for the conversion is loaded and tested at once.
  WriteFile(Path("conv.txt"), "begin result := 'picked'; end;");
  ui_.pickedFile = Path("conv.txt");
  w->BTN_PPAOPENClick();
  EXPECT_EQ(w->EDT_PPA->text().toStdString(), Path("conv.txt"));
  // The script ignores its input and returns a constant, so this text can only come from the file
  // just picked.
  EXPECT_EQ(w->EDT_MAILADRS_A->text(), "picked");
}

TEST_F(ConfigWindow, ClosingDuringAScriptWaitsForItsEnd) {
  auto w = Open();
  WriteFile(Path("loop.txt"), "begin\r\n  while true do begin end;\r\nend;\r\n");
  w->EDT_PPA->setText(".\\loop.txt");
  bool sawButtonsOff = false;
  ui_.onProcessMessages = [&] {
    // Messages may also be processed before the script starts; those calls are passed over.
    if (!w->ScriptRunning() || !w->isVisible()) return;
    sawButtonsOff = !w->BTN_OK->isEnabled() && !w->BTN_TESTPPA->isEnabled();
    w->close();  // refused while running
    // The close is refused at this point, but it is remembered: after the script has ended the
    // window does go away.
    EXPECT_TRUE(w->isVisible());
    ui_.onProcessMessages = nullptr;
  };
  w->BTN_TESTPPAClick();
  EXPECT_TRUE(sawButtonsOff);
  EXPECT_TRUE(w->BTN_OK->isEnabled());
  // Lets pending events run, since the remembered close need not be complete when the handler
  // returns.
  QApplication::processEvents();
  EXPECT_FALSE(w->isVisible());
}

// The memo's lines by the class library's rule.
TEST(MemoLines, ALineBreakEndsALineAndAddsNone) {
  struct Case {
    const char* text;
    std::vector<QString> lines;
  };
  // CR, LF and CR LF each count as one break, so "a\r\nb\r\n" is two lines and not four. A break
  // closes the line before it: "a\n" is one line, "a\n\n" adds one empty line, "\n" alone is one
  // empty line and empty text has none.
  const Case cases[] = {
      {"", {}},           {"a", {"a"}},           {"a\n", {"a"}},           {"a\r\n", {"a"}},
      {"a\r", {"a"}},     {"a\n\n", {"a", ""}},   {"a\nb", {"a", "b"}},     {"a\r\nb\r\n", {"a", "b"}},
      {"\n", {""}},       {"a\rb", {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(config::MemoLines(QString::fromLatin1(c.text)), c.lines) << c.text;
}

// A recipient typed and ended with Enter is one recipient, save after save.
TEST_F(ConfigWindow, RecipientEndedWithEnterStaysOneLine) {
  // The second round opens the file saved by the first and saves it untouched. A line gained on
  // each load or save would turn the count into 2.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto w = Open();
    // Only in the first round: later the file already has SMTP on, and FillValid's click would
    // switch it off.
    if (round == 0) {
      FillValid(*w);
      w->MEMO_RCPTTO->clear();
      w->MEMO_RCPTTO->setFocus();
      QTest::keyClicks(w->MEMO_RCPTTO, "<to@example.jp>");
      QTest::keyClick(w->MEMO_RCPTTO, Qt::Key_Return);
      // Makes sure the trailing line break really is in the memo, without which the test would
      // prove nothing.
      ASSERT_EQ(w->MEMO_RCPTTO->toPlainText(), "<to@example.jp>\n");
    }
    w->BTN_OKClick();
    ASSERT_TRUE(w->Saved());
    const std::string ini = ReadFile(Path("PARVANE.ini"));
    EXPECT_NE(ini.find("RCPTTOS.Count=1\r\nRCPTTOS.0=\"<to@example.jp>\"\r\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("RCPTTOS.1="), std::string::npos) << ini;
  }
}

// The three password fields show no password; what is stored does not change.
TEST_F(ConfigWindow, PasswordFieldsAreMasked) {
  auto w = Open();
  FillValid(*w);
  w->EDT_POP3PASS->SetTextCp932("pop-pw");
  w->EDT_AUTHPASS->SetTextCp932("auth-pw");
  for (TSsEditRef edit : {w->EDT_PASS, w->EDT_POP3PASS, w->EDT_AUTHPASS}) {
    SCOPED_TRACE(edit->objectName().toStdString());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // Checked before the next line because every text contains the empty string.
    EXPECT_FALSE(edit->text().isEmpty());
    EXPECT_FALSE(edit->displayText().contains(edit->text()));
  }
  // The neighbouring fields must stay readable; masking applies to passwords alone.
  for (TSsEditRef edit : {w->EDT_SMTPHOST, w->EDT_POP3USER, w->EDT_AUTHUSER, w->EDT_MAILFROM}) {
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << edit->objectName().toStdString();
  }
  w->BTN_OKClick();
  ASSERT_TRUE(w->Saved());
  settings::TIniGT store;
  settings::ConfigureSettingsStore(store);
  const settings::ParvaneSettings s = settings::ReadMainSettings(store);
  // Masking changes the display only, so the reader must get back the text that was entered and
  // not the mask characters.
  EXPECT_EQ(s.Pass, "Secret");
  EXPECT_EQ(s.Pop3Pass, "pop-pw");
  EXPECT_EQ(s.AuthPass, "auth-pw");
}

// Placed on a laptop's screen the window fits and scrolls its form above the
// bottom bar; on a large screen it shows the whole form. Either way "設定"
// lies on the screen and a click on it saves, and host fields show a whole
// host name.
TEST_F(ConfigWindow, FitsTheScreenWithTheSaveButtonOnIt) {
  struct Case {
    QRect screen;
    bool scrolls;
  };
  // The third screen starts 24 pixels down and is 720 high, so it ends at 744. A window placed
  // from the top edge at 0 would lie partly outside it.
  const Case cases[] = {{QRect(0, 0, 1366, 768), true}, {QRect(0, 0, 1920, 1080), false},
                        {QRect(0, 24, 1366, 720), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen.height());
    // Each round needs a fresh file, because the previous save stored SMTP=1 and FillValid's click
    // would then switch SMTP off.
    fs::remove(Path("PARVANE.ini"));
    auto w = Open();
    FillValid(*w);
    w->PlaceOnScreen(c.screen);
    // Lets the layout settle before positions and the scroll range are read.
    QApplication::processEvents();
    const QRect window = w->geometry();
    EXPECT_TRUE(c.screen.contains(window)) << window.y() << "+" << window.height();
    // mapTo gives the button's place inside the window; adding the window's corner brings it into
    // the coordinates that geometry() uses, so the two rectangles can be compared.
    const QRect ok(w->BTN_OK->mapTo(w.get(), QPoint(0, 0)) + window.topLeft(), w->BTN_OK->size());
    EXPECT_TRUE(window.contains(ok));
    EXPECT_TRUE(w->BTN_OK->isVisible());
    auto* area = w->findChild<QScrollArea*>("SCB_FORM");
    ASSERT_NE(area, nullptr);
    // The scroll range is 0 when the form fits completely, so a maximum above 0 means that it has
    // to scroll.
    EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, c.scrolls) << "form " << w->sizeHint().height();
    for (TSsEditRef host : {w->EDT_SMTPHOST, w->EDT_POP3HOST}) {
      // Measured with the field's own font, so the requirement holds for whatever font the
      // platform supplies.
      const int needed = host->fontMetrics().horizontalAdvance("smtp.example.co.jp");
      EXPECT_GT(host->width(), needed + 8) << host->objectName().toStdString();
    }
    EXPECT_GT(w->EDT_SMTPHOST->width(), w->EDT_SMTPPORT->width());
    // A real click in the middle of the button, not a call of its handler, so it also proves that
    // the button can be reached and is connected.
    QTest::mouseClick(w->BTN_OK, Qt::LeftButton);
    EXPECT_TRUE(w->Saved());
    EXPECT_NE(ReadFile(Path("PARVANE.ini")).find("SMTPHOST=\"smtp.example.jp\""), std::string::npos);
  }
}

}  // namespace
