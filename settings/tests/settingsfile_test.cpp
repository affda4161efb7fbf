#include "settings/settingsfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/classlib/exception.h"
#include "platform/os/profile.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "settings/password.h"

using namespace parvane;
using namespace parvane::settings;
using text::cp932;
namespace fs = std::filesystem;

namespace parvane::settings {
// Failures show the members by key name.
void PrintTo(const ParvaneSettings& s, std::ostream* os) {
  for (const SettingKey& key : SettingKeys()) {
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, std::vector<std::string> ParvaneSettings::*>) {
            *os << "\n  " << text::utf16ToUtf8(key.name) << " =";
            for (const std::string& line : s.*member) *os << " [" << text::cp932ToUtf8(line) << "]";
          } else if constexpr (std::is_same_v<M, std::string ParvaneSettings::*>) {
            *os << "\n  " << text::utf16ToUtf8(key.name) << " = [" << text::cp932ToUtf8(s.*member) << "]";
          } else if constexpr (!std::is_same_v<M, std::monostate>) {
            *os << "\n  " << text::utf16ToUtf8(key.name) << " = " << s.*member;
          }
        },
        key.field);
  }
}
}  // namespace parvane::settings

namespace {

const std::string kSettei = cp932(u"設定");

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = os::createTempFolder("pvset");
    ::setenv("PARVANE_HOME", home_.c_str(), 1);
    file_ = home_ + "/PARVANE.ini";
    ConfigureSettingsStore(store_);
  }
  void TearDown() override {
    ::unsetenv("PARVANE_HOME");
    fs::remove_all(home_);
  }
  void put(const std::string& bytes) const { std::ofstream(file_, std::ios::binary) << bytes; }
  std::string contents() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string home_, file_;
  TIniGT store_;
};

// A value for every member that differs from `base`, made from the key table
// so that a key added later is covered too. Strings carry what the format must
// survive: fences, quotes, line breaks, CP932 text whose trail bytes look like
// syntax, blanks at both ends.
ParvaneSettings distinctSettings(const ParvaneSettings& base) {
  ParvaneSettings s = base;
  int n = 0;
  for (const SettingKey& key : SettingKeys()) {
    ++n;
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, bool ParvaneSettings::*>) {
            s.*member = !(s.*member);
          } else if constexpr (std::is_same_v<M, int ParvaneSettings::*>) {
            s.*member = 2 + n;
          } else if constexpr (std::is_same_v<M, std::string ParvaneSettings::*>) {
            if (key.type == SettingType::Scrambled) {
              s.*member = std::string(static_cast<size_t>(key.width - 2), 'p') + std::to_string(n % 10) + " ";
            } else if (key.type == SettingType::WrittenIntegerReadString) {
              s.*member = "72";
            } else {
              s.*member = " \"" + std::to_string(n) + cp932(u"表ソ]") + "\"\r\n=;[x] \xA2q\xA3 ";
            }
          } else if constexpr (std::is_same_v<M, std::vector<std::string> ParvaneSettings::*>) {
            s.*member = {"a@example.jp", "", cp932(u"\"山田\" <y@example.jp>"), "<z@example.jp>"};
          }
        },
        key.field);
  }
  return s;
}

TEST_F(SettingsFileTest, MissingFileGivesEachProgramsDefaults) {
  const ParvaneSettings config = ReadConfigSettings(store_);
  EXPECT_EQ(config, ConfigDefaults());
  EXPECT_FALSE(config.Smtp);
  EXPECT_EQ(config.EncodeType, 1);
  EXPECT_EQ(config.Extension, "eml");
  EXPECT_EQ(config.QuoteLineLength, "");
  EXPECT_TRUE(config.MailDbSelect);
  EXPECT_EQ(config.SmtpPort, "25");
  EXPECT_EQ(config.Pop3Port, "110");
  EXPECT_EQ(config.CustomSep, ".");
  EXPECT_EQ(config.NotesPath, "Notes.exe");
  EXPECT_EQ(config.SendMailFontSize, "10");
  EXPECT_FALSE(config.TestMailAdrs.empty());

  const ParvaneSettings main = ReadMainSettings(store_);
  EXPECT_EQ(main, MainDefaults());
  EXPECT_TRUE(main.Smtp);
  EXPECT_EQ(main.EncodeType, 0);
  EXPECT_EQ(main.Extension, "");
  EXPECT_EQ(main.QuoteLineLength, "0");
  EXPECT_EQ(main.TestMailAdrs, "");
  EXPECT_EQ(main.Pass, "");
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(SettingsFileTest, LegacyRecipientStandsInForAnEmptySender) {
  put("[" + kSettei + "]\r\nMAILFROM=\"\"\r\nRCPTTO=\"old@example.jp\"\r\nRCPTTOS.Count=2\r\n"
      "RCPTTOS.0=\"a@example.jp\"\r\nRCPTTOS.1=\"\"\r\n");
  const ParvaneSettings config = ReadConfigSettings(store_);
  EXPECT_EQ(config.MailFrom, "old@example.jp");
  // The window keeps the stored list too, so its next save loses no recipient.
  EXPECT_EQ(config.RcptTo, (std::vector<std::string>{"a@example.jp", "", "old@example.jp"}));
  const ParvaneSettings main = ReadMainSettings(store_);
  EXPECT_EQ(main.MailFrom, "<old@example.jp>");
  EXPECT_EQ(main.RcptTo, (std::vector<std::string>{"<a@example.jp>", "", "<old@example.jp>"}));

  // A sender that is set hides the legacy key.
  put("[" + kSettei + "]\r\nMAILFROM=\"<me@example.jp>\"\r\nRCPTTO=\"old@example.jp\"\r\n"
      "TITLE=1\r\n" + cp932(u"タイトルのみRCPTTO") + "=\"t@example.jp\"\r\n");
  EXPECT_EQ(ReadConfigSettings(store_).RcptTo, std::vector<std::string>{});
  EXPECT_EQ(ReadConfigSettings(store_).RcptTo2, "t@example.jp");
  EXPECT_EQ(ReadMainSettings(store_).MailFrom, "<me@example.jp>");
  EXPECT_EQ(ReadMainSettings(store_).RcptTo2, "<t@example.jp>");
}

TEST_F(SettingsFileTest, EmptySenderDoesNotDropTheRecipientsOnTheNextSave) {
  put("[" + kSettei + "]\r\nMAILFROM=\"\"\r\nRCPTTOS.Count=1\r\nRCPTTOS.0=\"a@example.jp\"\r\n");
  ParvaneSettings config = ReadConfigSettings(store_);
  ASSERT_EQ(config.RcptTo, std::vector<std::string>{"a@example.jp"});
  WriteConfigSettings(store_, config);
  EXPECT_EQ(ReadMainSettings(store_).RcptTo, std::vector<std::string>{"<a@example.jp>"});
}

TEST_F(SettingsFileTest, SaveWritesEveryKeyInTableOrder) {
  put("[DEBUG]\r\nCB_SJ2J_MODE=1\r\n");
  WriteConfigSettings(store_, ConfigDefaults());
  const os::ProfileFile file = os::ProfileFile::load(file_);
  EXPECT_EQ(file.sectionNames(), (std::vector<std::u16string>{u"DEBUG", u"設定", u"送信設定"}));

  // Every key the window writes, and in the order of the table (the list's
  // lines come right after its count).
  std::vector<std::u16string> expected;
  for (const SettingKey& key : SettingKeys()) {
    if (!(key.writtenBy & kConfigProgram)) continue;
    expected.push_back(std::u16string(key.name) + (key.type == SettingType::List ? u".Count" : u""));
  }
  std::vector<std::u16string> written;
  for (const char16_t* section : {u"設定", u"送信設定", u"DEBUG"}) {
    for (const std::u16string& k : file.keyNames(section)) {
      if (k != u"CB_SJ2J_MODE") written.push_back(k);
    }
  }
  EXPECT_EQ(written, expected);
  // The legacy key is always there, empty; the hand-made switch stays untouched.
  EXPECT_EQ(file.ansiValue(kSettei, "RCPTTO"), "\"\"");
  EXPECT_EQ(file.ansiValue("DEBUG", "CB_SJ2J_MODE"), "1");
  EXPECT_TRUE(ReadMainSettings(store_).Sj2jMode);
  // An empty wrap column is saved as 0.
  EXPECT_EQ(file.ansiValue(kSettei, cp932(u"本文折返し桁位置")), "0");
  EXPECT_EQ(file.ansiValue(kSettei, "MAILDBSELECT"), "1");
  EXPECT_EQ(file.ansiValue(kSettei, "ENCODETYPE"), "1");
  EXPECT_EQ(file.ansiValue(kSettei, "CUSTOM_SEP"), "\".\"");
  // Passwords are scrambled with their widths: 2 or 3 digits a byte and a 10-digit trailer.
  for (const char* key : {"POP3PASS", "AUTHPASS", "PASS"}) {
    const std::string stored = os::stripProfileQuotes(*file.ansiValue(kSettei, key));
    const size_t width = std::string_view(key) == "PASS" ? 30 : 20;
    EXPECT_TRUE(stored.size() == 2 * width + 10 || stored.size() == 3 * width + 10) << key;
    EXPECT_EQ(DecodePassword(stored), "");
  }
}

TEST_F(SettingsFileTest, RoundTripOverTheWholeKeyTable) {
  // Values unlike the window's defaults, read back by the window.
  const ParvaneSettings written = distinctSettings(ConfigDefaults());
  WriteConfigSettings(store_, written);
  const ParvaneSettings config = ReadConfigSettings(store_);
  ParvaneSettings expectedConfig = written;
  expectedConfig.Sj2jMode = ConfigDefaults().Sj2jMode;  // the window neither reads nor writes it
  EXPECT_EQ(config, expectedConfig);
  // Each member on its own as well, so that a failure names the key.
  for (const SettingKey& key : SettingKeys()) {
    if (!(key.writtenBy & kConfigProgram)) continue;
    std::visit(
        [&](auto member) {
          if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
            EXPECT_EQ(config.*member, written.*member) << text::utf16ToUtf8(key.name);
          }
        },
        key.field);
  }

  // Values unlike the forwarding program's defaults, read back by it.
  const ParvaneSettings forMain = distinctSettings(MainDefaults());
  WriteConfigSettings(store_, forMain);
  ParvaneSettings expectedMain = forMain;
  expectedMain.Sj2jMode = MainDefaults().Sj2jMode;
  expectedMain.TestMailAdrs = MainDefaults().TestMailAdrs;  // not read by the forwarding program
  expectedMain.MailFrom = "<" + forMain.MailFrom + ">";
  expectedMain.RcptTo2 = "<" + forMain.RcptTo2 + ">";
  expectedMain.RcptTo = {"<a@example.jp>", "", cp932(u"<\"山田\" <y@example.jp>>"), "<z@example.jp>"};
  EXPECT_EQ(ReadMainSettings(store_), expectedMain);
}

// Python's cp932 codec, not ours, reads the saved file: every line as
// "section<TAB>key<TAB>value" in UTF-8.
std::vector<std::string> linesDecodedByPython(const std::string& file) {
  const std::string script =
      "import sys\n"
      "section = ''\n"
      "for line in open(sys.argv[1], 'rb').read().decode('cp932').split('\\r\\n'):\n"
      "    if line.startswith('['):\n"
      "        section = line[1:-1]\n"
      "    elif '=' in line:\n"
      "        key, value = line.split('=', 1)\n"
      "        sys.stdout.buffer.write((section + '\\t' + key + '\\t' + value + '\\n').encode('utf-8'))\n";
  const std::string scriptFile = file + ".py";
  std::ofstream(scriptFile) << script;
  FILE* pipe = ::popen(("/usr/bin/python3 " + scriptFile + " " + file).c_str(), "r");
  std::string output;
  char buf[4096];
  for (size_t n; pipe && (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  EXPECT_TRUE(pipe && ::pclose(pipe) == 0);
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(SettingsFileTest, SavedFileReadsRightWithAnIndependentCodec) {
  ParvaneSettings s = ConfigDefaults();
  s.MailDbPath2 = cp932(u"メール\\山田.nsf");  // 95 5C-style trail bytes and a real backslash
  s.CustomSep = cp932(u"｢区切り｣\r\n──");
  WriteConfigSettings(store_, s);

  std::vector<std::string> expected;
  for (const SettingKey& key : SettingKeys()) {
    if (!(key.writtenBy & kConfigProgram)) continue;
    const std::u16string section = key.section == SettingsSection::Settei       ? u"設定"
                                   : key.section == SettingsSection::SendSettei ? u"送信設定"
                                                                                : u"DEBUG";
    expected.push_back(text::utf16ToUtf8(section + u"\t" + std::u16string(key.name) +
                                         (key.type == SettingType::List ? u".Count" : u"")));
  }
  std::vector<std::string> got;
  std::string dbPath2, customSep;
  for (const std::string& line : linesDecodedByPython(file_)) {
    const size_t tab = line.rfind('\t');
    got.push_back(line.substr(0, tab));
    if (line.substr(0, tab).ends_with("MAILDBPATH2")) dbPath2 = line.substr(tab + 1);
    if (line.substr(0, tab).ends_with("CUSTOM_SEP")) customSep = line.substr(tab + 1);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(dbPath2, text::utf16ToUtf8(u"\"メール\\山田.nsf\""));
  EXPECT_EQ(customSep, text::utf16ToUtf8(u"\"｢区切り｣_?\\?n_──\""));
}

TEST_F(SettingsFileTest, PasswordsLongerThanTheirWidth) {
  // A value whose unscrambled text has 31 bytes: the window shows an empty box,
  // the forwarding program takes it as it is.
  const std::string longPass(31, 'x');
  put("[" + kSettei + "]\r\nPASS=\"" + EncodePassword(longPass, 31) + "\"\r\nPOP3PASS=\"" +
      EncodePassword("pop", 20) + "\"\r\nAUTHPASS=\"damaged\"\r\n");
  const ParvaneSettings config = ReadConfigSettings(store_);
  EXPECT_EQ(config.Pass, "");
  EXPECT_EQ(config.Pop3Pass, "pop");
  EXPECT_EQ(config.AuthPass, "");
  EXPECT_EQ(ReadMainSettings(store_).Pass, longPass);

  // Saving a password the store could not give back is refused before anything is written.
  const std::string before = contents();
  ParvaneSettings s = ConfigDefaults();
  s.SmtpHost = "smtp.example.jp";
  s.AuthPass = std::string(21, 'a');
  EXPECT_THROW(WriteConfigSettings(store_, s), EPasswordTooLong);
  s.AuthPass = "";
  s.Pass = cp932(u"一二三四五六七八九十一二三四五六");  // 32 bytes
  EXPECT_THROW(WriteConfigSettings(store_, s), EPasswordTooLong);
  s.Pass = "";
  s.QuoteLineLength = "7x";
  EXPECT_THROW(WriteConfigSettings(store_, s), classlib::EConvertError);
  EXPECT_EQ(contents(), before);
}

TEST_F(SettingsFileTest, SaveIsAllOrNothing) {
  WriteConfigSettings(store_, ConfigDefaults());
  const std::string before = contents();
  ParvaneSettings s = distinctSettings(ConfigDefaults());
  s.Mailer = "a\nb";  // the last string key of the table holds a line break that has no escape
  EXPECT_THROW(WriteConfigSettings(store_, s), EIniFileException);
  EXPECT_EQ(contents(), before);
  s.Mailer = "a\r\nb";
  WriteConfigSettings(store_, s);
  EXPECT_EQ(ReadConfigSettings(store_).Mailer, "a\r\nb");

  // A folder that cannot take the file: the error names it.
  TIniGT lost;
  lost.SetFileName(text::utf8ToUtf16(home_ + "/missing/PARVANE.ini"));
  try {
    WriteConfigSettings(lost, s);
    FAIL();
  } catch (const EIniFileException& e) {
    EXPECT_NE(e.message().find(home_ + "/missing/PARVANE.ini"), std::string::npos) << e.what();
  }
}

TEST_F(SettingsFileTest, AbendLogIsWrittenReadAndErased) {
  WriteConfigSettings(store_, ConfigDefaults());
  EXPECT_EQ(ReadAbendLog(store_), AbendLog{});
  WriteAbendLog(store_, {"0479.00", "20260309"});
  EXPECT_EQ(ReadAbendLog(store_), (AbendLog{"0479.00", "20260309"}));
  EXPECT_NE(contents().find("[ABENDLOG]\r\nSTEP=\"0479.00\"\r\nDATE=\"20260309\"\r\n"), std::string::npos);
  // The window's save leaves the section alone; the end of a normal run erases it.
  WriteConfigSettings(store_, ConfigDefaults());
  EXPECT_EQ(ReadAbendLog(store_).Step, "0479.00");
  EraseAbendLog(store_);
  EXPECT_EQ(ReadAbendLog(store_), AbendLog{});
  EXPECT_EQ(contents().find("ABENDLOG"), std::string::npos);
  ParvaneSettings expected = ConfigDefaults();
  expected.QuoteLineLength = "0";  // an empty wrap column is saved as 0
  EXPECT_EQ(ReadConfigSettings(store_), expected);
}

}  // namespace
