/*
 * Checks TIniGT by the exact bytes it leaves in the file and the values it gives back, mostly in
 * INI mode and near the end in registry mode. Each test gets a fresh temporary folder as
 * PARVANE_HOME, where the fixture's store works on PARVANE.ini. Tests write through the store and
 * compare contents(), or plant bytes with put() and read them back, so the two directions are
 * checked apart as well as in round trips.
 */
#include "settings/inigt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/classlib/stringlist.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

using namespace parvane;
using namespace parvane::settings;
using text::cp932;
namespace fs = std::filesystem;

namespace {

const std::string kSettei = cp932(u"設定");

class IniGTTest : public ::testing::Test {
 protected:
  // The environment is set before the file name, so the name resolves into the temporary folder.
  // No default folder is chosen, so these tests also rely on a new store using the program folder.
  void SetUp() override {
    home_ = os::createTempFolder("pvini");
    ::setenv("PARVANE_HOME", home_.c_str(), 1);
    ::setenv("PARVANE_REGISTRY", (home_ + "/reg/registry.ini").c_str(), 1);
    file_ = home_ + "/PARVANE.ini";
    store_.SetFence(fnDoubleQuote);
    store_.SetFileName(u"PARVANE.ini");
  }
  void TearDown() override {
    ::unsetenv("PARVANE_HOME");
    ::unsetenv("PARVANE_REGISTRY");
    fs::remove_all(home_);
  }
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
  // are written out before the store reads. Binary mode keeps CR LF as given.
  void put(const std::string& bytes) const { std::ofstream(file_, std::ios::binary) << bytes; }
  std::string contents() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::string> lines(const classlib::TStrings& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
    return out;
  }

  std::string home_, file_;
  TIniGT store_;
};

TEST_F(IniGTTest, FirstWriteToAMissingFileIsByteExact) {
  store_.WriteString(kSettei, "MAILFROM", "a@b");
  // The section header is spelled in raw bytes, brackets included, so the expected text does not
  // depend on cp932().
  EXPECT_EQ(contents(), "\x5B\x90\xDD\x92\xE8\x5D\r\nMAILFROM=\"a@b\"\r\n");
  EXPECT_EQ(store_.ReadString(kSettei, "mailfrom", "x"), "a@b");
}

TEST_F(IniGTTest, LineBreaksAreEscapedOnOneLine) {
  store_.WriteString(kSettei, "K", "x\r\ny\r\n");
  // A CR LF pair becomes one six-character token, _?\?n_, so the value stays on one line.
  EXPECT_EQ(contents(), "[" + kSettei + "]\r\nK=\"x_?\\?n_y_?\\?n_\"\r\n");
  EXPECT_EQ(store_.ReadString(kSettei, "K", ""), "x\r\ny\r\n");
  // A lone CR or LF has no escape: the write is refused and the file left alone.
  EXPECT_THROW(store_.WriteString(kSettei, "K", "a\nb"), EIniFileException);
  EXPECT_EQ(store_.ReadString(kSettei, "K", ""), "x\r\ny\r\n");
}

TEST_F(IniGTTest, LongValuesAreReadWhole) {
  std::string value;
  for (int i = 0; i < 3000; ++i) value += cp932(u"宛先\r\n");  // 18000 bytes, 36000 escaped
  store_.WriteString(kSettei, "K", value);
  EXPECT_EQ(store_.ReadString(kSettei, "K", ""), value);
}

TEST_F(IniGTTest, ReadTrimsTheLineAndKeepsBlanksInsideTheFence) {
  put("[" + kSettei + "]\r\n  mailfrom =  \"  a b  \"  \r\n");
  // Blanks around the key, the equals sign and the closing quote go; those between the quotes
  // belong to the value.
  EXPECT_EQ(store_.ReadString(kSettei, "MAILFROM", ""), "  a b  ");
}

TEST_F(IniGTTest, UpdateChangesOnlyThatLine) {
  // ED 40 is a CP932 pair whose character encodes back as FA 5C, so line A would change if an
  // update decoded and re-encoded the whole file instead of keeping its bytes.
  const std::string before = "; settings\r\n[" + kSettei + "]\r\nA=\"\xED\x40\"\r\n\r\n; sender\r\nMAILFROM=\"old\"\r\n" +
                             "B=1\r\n[DEBUG]\r\nLOG=1\r\n";
  put(before);
  store_.WriteString(kSettei, "MAILFROM", "new");
  std::string expected = before;
  expected.replace(expected.find("MAILFROM=\"old\""), 14, "MAILFROM=\"new\"");
  EXPECT_EQ(contents(), expected);
  EXPECT_EQ(store_.ReadString(kSettei, "A", ""), "\xED\x40");
}

// Writing adds one fence pair and reading takes exactly one off: "x" with its own quotes is stored
// in doubled quotes and comes back with one pair. A2 and A3 are the half-width corner brackets of
// CP932.
TEST_F(IniGTTest, FenceIsStrippedOnceSoQuotedValuesSurvive) {
  struct Case {
    TIniGTFence fence;
    std::string value;
    std::string stored;  // the value part of the line
  } cases[] = {
      {fnDoubleQuote, "\"\"", "\"\"\"\""},         // a custom separator of two quotes
      {fnDoubleQuote, "\"x\"", "\"\"x\"\""},
      {fnDoubleQuote, "'x'", "\"'x'\""},
      {fnDoubleQuote, "\"", "\"\"\""},
      {fnDoubleQuote, "", "\"\""},
      {fnParenthesis, "x", "\xA2x\xA3"},
      {fnParenthesis, "\xA2x\xA3", "\xA2\xA2x\xA3\xA3"},
      {fnParenthesis, "\"q\"", "\xA2\"q\"\xA3"},
      {fnVer11Mode, "\"q\"", "\xA2\"q\"\xA3"},
      {fnVer11Mode, "", "\xA2\xA3"},
      {fnNone, "bare", "bare"},
  };
  for (const Case& c : cases) {
    store_.SetFence(c.fence);
    store_.WriteString("S", "K", c.value);
    EXPECT_EQ(contents(), "[S]\r\nK=" + c.stored + "\r\n") << c.value;
    // The default differs from every case value, so a stored empty string cannot be mistaken for a
    // missing key.
    EXPECT_EQ(store_.ReadString("S", "K", "<none>"), c.value) << c.value;
    fs::remove(file_);
  }
}

// A matching pair of double quotes comes off under all four fences here, but corner brackets stay
// under fnDoubleQuote and fnNone. In the last case the second byte of 表 and ソ is 5C, the same as
// the backslash in the break token, and neither may be taken for part of it.
TEST_F(IniGTTest, StoredTextsReadAsTheyAlwaysDid) {
  // Values as files written earlier, or by hand, hold them.
  struct Case {
    TIniGTFence fence;
    std::string stored, read;
  } cases[] = {
      {fnDoubleQuote, "\"a@b\"", "a@b"},
      {fnDoubleQuote, "a@b", "a@b"},           // written by hand without a fence
      {fnDoubleQuote, "'a@b'", "a@b"},         // single quotes drop like the profile functions drop them
      {fnDoubleQuote, "\"", "\""},             // one character is never stripped
      {fnDoubleQuote, "'", "'"},
      {fnDoubleQuote, "\"a'", "\"a'"},
      {fnDoubleQuote, "\xA2x\xA3", "\xA2x\xA3"},
      {fnVer11Mode, "\"a\"", "a"},              // either fence
      {fnVer11Mode, "\xA2x\xA3", "x"},
      {fnParenthesis, "\"a\"", "a"},
      {fnNone, "\"a\"", "a"},
      {fnNone, "\xA2x\xA3", "\xA2x\xA3"},
      {fnDoubleQuote, "\"" + cp932(u"表示_?\\?n_ソ") + "\"", cp932(u"表示\r\nソ")},
  };
  for (const Case& c : cases) {
    put("[S]\r\nK=" + c.stored + "\r\n");
    store_.SetFence(c.fence);
    EXPECT_EQ(store_.ReadString("S", "K", ""), c.read) << c.stored;
  }
}

// A default is handed back untouched: "q" keeps its quotes, though the same text stored in the
// file would lose them.
TEST_F(IniGTTest, MissingValuesGiveTheDefaultAsPassed) {
  for (TIniGTFence fence : {fnDoubleQuote, fnParenthesis, fnVer11Mode, fnNone}) {
    store_.SetFence(fence);
    for (std::string def : {"", "\"", "\"q\"", "  d  ", "\xA2x\xA3"}) {
      EXPECT_EQ(store_.ReadString("S", "K", def), def);  // no file
      put("[S]\r\nJ=1\r\n");
      EXPECT_EQ(store_.ReadString("S", "K", def), def);  // no key
      EXPECT_EQ(store_.ReadString("T", "K", def), def);  // no section
      fs::remove(file_);
    }
  }
  EXPECT_FALSE(fs::exists(file_));  // reading creates nothing
}

TEST_F(IniGTTest, IntegersAndBooleans) {
  store_.WriteInteger("S", "I", -42);
  store_.WriteBool("S", "T", true);
  store_.WriteBool("S", "F", false);
  EXPECT_EQ(contents(), "[S]\r\nI=-42\r\nT=1\r\nF=0\r\n");
  put("[S]\r\nhex=$1F\r\nchex=0x1f\r\nquoted=\"7\"\r\nspaced=  8  \r\nword=yes\r\nempty=\r\nbig=99999999999\r\n"
      "two=2\r\nzero=0\r\n");
  struct Case {
    const char* key;
    int value;
  } cases[] = {{"hex", 31}, {"chex", 31}, {"quoted", 7}, {"spaced", 8}, {"word", -1},
               {"empty", -1}, {"big", -1}, {"missing", -1}, {"two", 2}};
  // Hex is accepted in both spellings, $1F and 0x1f being 31, and quotes or blanks around the
  // digits do not matter. Text, an empty value and a number too large for int give the default; -1
  // is used because no stored value equals it.
  for (const Case& c : cases) EXPECT_EQ(store_.ReadInteger("S", c.key, -1), c.value) << c.key;
  EXPECT_TRUE(store_.ReadBool("S", "two", false));
  EXPECT_FALSE(store_.ReadBool("S", "zero", true));
  EXPECT_TRUE(store_.ReadBool("S", "word", true));  // not a number: the default
  EXPECT_FALSE(store_.ReadBool("S", "word", false));
}

TEST_F(IniGTTest, ListsKeepTheirOwnLinesWhereNothingIsStored) {
  put("[S]\r\nL.Count=3\r\nL.0=\"stored\"\r\n");
  classlib::TStringList list;
  for (const char* s : {"own0", "own1", "own2", "own3"}) list.Add(s);
  store_.ReadStrings("S", "L", list);
  EXPECT_EQ(lines(list), (std::vector<std::string>{"stored", "own1", "own2"}));

  classlib::TStringList shorter;
  shorter.Add("a");
  store_.ReadStrings("S", "l", shorter);
  // Here the count exceeds the list, so it grows from one line to three, with empty lines where
  // nothing is stored.
  EXPECT_EQ(lines(shorter), (std::vector<std::string>{"stored", "", ""}));

  // No count: the list's own number of lines.
  classlib::TStringList other;
  other.Add("x");
  other.Add("y");
  store_.ReadStrings("S", "M", other);
  EXPECT_EQ(lines(other), (std::vector<std::string>{"x", "y"}));
}

TEST_F(IniGTTest, ListsRoundTripAndShorterWritesLeaveOldLines) {
  classlib::TStringList list;
  for (std::string s : {std::string("a@b"), std::string(), cp932(u"山田 <y@x>"), std::string("\"q\"")}) list.Add(s);
  store_.WriteStrings("S", "RCPTTOS", list);
  classlib::TStringList back;
  store_.ReadStrings("S", "RCPTTOS", back);
  EXPECT_EQ(lines(back), lines(list));

  classlib::TStringList one;
  one.Add("only");
  store_.WriteStrings("S", "RCPTTOS", one);
  store_.ReadStrings("S", "RCPTTOS", back);
  EXPECT_EQ(lines(back), (std::vector<std::string>{"only"}));
  // The old fourth line stays in the file, merely beyond the count.
  EXPECT_NE(contents().find("RCPTTOS.3=\"\"q\"\"\r\n"), std::string::npos);
}

// A count is capped at the last stored line: the highest index is 5000, which gives 5001 lines.
// The key with the leading zero must not count, or the result would be 7001.
TEST_F(IniGTTest, DamagedListCountsStayBounded) {
  put("[S]\r\nL.Count=2000000000\r\nL.0=a\r\nl.5000=b\r\nL.07000=not a line key\r\nN.Count=-4\r\n");
  classlib::TStringList list;
  const auto start = std::chrono::steady_clock::now();
  store_.ReadStrings("S", "L", list);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_EQ(list.Count(), 5001);  // up to the last stored line
  EXPECT_EQ(list[0], "a");
  EXPECT_EQ(list[4999], "");
  EXPECT_EQ(list[5000], "b");

  list.Add("x");
  // The list holds 5002 lines before this read; a negative count empties it.
  store_.ReadStrings("S", "N", list);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(IniGTTest, EraseSection) {
  put("[keep]\r\na=1\r\n[ABENDLOG]\r\nSTEP=\"0100\"\r\nDATE=\"20260309\"\r\n[DEBUG]\r\nLOG=1\r\n");
  store_.EraseSection("abendlog");
  EXPECT_EQ(contents(), "[keep]\r\na=1\r\n[DEBUG]\r\nLOG=1\r\n");
  store_.EraseSection("none");
  EXPECT_EQ(contents(), "[keep]\r\na=1\r\n[DEBUG]\r\nLOG=1\r\n");
}

TEST_F(IniGTTest, WriteFailuresRaiseAndLeaveNothingBehind) {
  TIniGT lost;
  // The folders in this path do not exist, and the write must not create them; the last check also
  // catches a leftover temporary file.
  lost.SetFileName(text::utf8ToUtf16(home_ + "/no/such/folder/x.ini"));
  EXPECT_THROW(lost.WriteString("S", "K", "v"), EIniFileException);
  EXPECT_THROW(lost.WriteInteger("S", "K", 1), EIniFileException);
  TIniGT unnamed;
  EXPECT_THROW(unnamed.WriteBool("S", "K", true), EIniFileException);
  // Without a file name writing throws, while reading just gives the default.
  EXPECT_EQ(unnamed.ReadString("S", "K", "d"), "d");
  EXPECT_TRUE(fs::is_empty(home_));
}

TEST_F(IniGTTest, FileNamePlacement) {
  // ddWindows resolves to the folder of the file named by PARVANE_REGISTRY.
  const std::string registryFolder = home_ + "/reg/";
  struct Case {
    TIniGTDefaultDir dir;
    std::u16string name;
    std::string path;
  } cases[] = {
      {ddApplication, u"PARVANE.ini", home_ + "/PARVANE.ini"},
      {ddWindows, u"PARVANE.ini", registryFolder + "PARVANE.ini"},
      {ddNone, u"PARVANE.ini", "PARVANE.ini"},
      {ddApplication, u"/etc/x.ini", "/etc/x.ini"},  // a folder: DefaultDir is ignored
      {ddWindows, u"sub\\x.ini", "sub\\x.ini"},
      {ddApplication, u"", ""},
  };
  for (const Case& c : cases) {
    TIniGT store;
    store.SetFileName(c.name);
    store.SetDefaultDir(c.dir);  // places the name again
    EXPECT_EQ(store.IniPath(), c.path) << text::utf16ToUtf8(c.name);
  }
  // An empty name becomes the program's name with ".INI" once the properties are loaded.
  TIniGT unnamed;
  unnamed.Loaded();
  // The name comes from the running executable, so renaming the test program breaks this check.
  EXPECT_EQ(unnamed.FileName(), u"settings_tests.INI");
  EXPECT_EQ(unnamed.IniPath(), home_ + "/settings_tests.INI");

  // The file is found ignoring case, as the names are written Windows style.
  std::ofstream(home_ + "/parvane.INI", std::ios::binary) << "[S]\r\nK=\"found\"\r\n";
  EXPECT_EQ(store_.ReadString("s", "k", ""), "found");
  store_.WriteString("S", "K", "kept");
  // The write went to the file that was found. This says something only on a case-sensitive file
  // system, since elsewhere both names reach one file.
  EXPECT_FALSE(fs::exists(home_ + "/PARVANE.ini"));
  EXPECT_EQ(store_.ReadString("s", "k", ""), "kept");
}

TEST_F(IniGTTest, RegistryModeKeepsTheSameValuesUnderAKey) {
  const std::string registry = home_ + "/reg/registry.ini";
  TIniGT reg;
  reg.SetFence(fnDoubleQuote);
  reg.SetMode(igmReg);
  reg.SetRegRootKey(igrHKEY_CURRENT_USER);
  reg.SetRegKey("Software\\Parvane");
  // Reading creates nothing.
  EXPECT_EQ(reg.ReadString(kSettei, "K", "d"), "d");
  EXPECT_EQ(reg.ReadInteger(kSettei, "I", 5), 5);
  EXPECT_FALSE(fs::exists(registry));

  reg.WriteString(kSettei, "K", "a\r\n\"b\"");
  reg.WriteInteger(kSettei, "I", 7);
  reg.WriteBool(kSettei, "B", true);
  classlib::TStringList list;
  list.Add("x");
  list.Add("y");
  reg.WriteStrings(kSettei, "L", list);
  EXPECT_EQ(reg.ReadString(kSettei, "k", ""), "a\r\n\"b\"");
  EXPECT_EQ(reg.ReadInteger(kSettei, "i", 0), 7);
  EXPECT_TRUE(reg.ReadBool(kSettei, "b", false));
  classlib::TStringList back;
  reg.ReadStrings(kSettei, "L", back);
  EXPECT_EQ(lines(back), lines(list));
  EXPECT_FALSE(fs::exists(file_));

  os::Registry raw(registry);
  // The section becomes a subkey below RegKey. The string keeps the same fence and escape as in
  // the INI file, while the integer is stored as a dword.
  auto stored = raw.readValue(os::RegRoot::CurrentUser, u"Software\\Parvane\\設定", u"K");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->text, u"\"a_?\\?n_\"b\"\"");
  EXPECT_EQ(raw.readValue(os::RegRoot::CurrentUser, u"Software\\Parvane\\設定", u"I"), os::RegValue::dword(7));
  // Another root is another place.
  reg.SetRegRootKey(igrHKEY_LOCAL_MACHINE);
  EXPECT_EQ(reg.ReadString(kSettei, "K", "d"), "d");
  reg.SetRegRootKey(igrHKEY_CURRENT_USER);
  // A value of another type is an error, as the registry class reports it.
  EXPECT_THROW(reg.ReadString(kSettei, "I", ""), ERegistryException);
  // In INI mode text that is not a number falls back to the default; here the wrong type throws
  // instead.
  EXPECT_THROW(reg.ReadInteger(kSettei, "K", 0), ERegistryException);

  reg.EraseSection(kSettei);
  EXPECT_EQ(reg.ReadInteger(kSettei, "I", 3), 3);
  // The subkey itself is gone, not just its values.
  EXPECT_FALSE(raw.keyExists(os::RegRoot::CurrentUser, u"Software\\Parvane\\設定"));
}

TEST_F(IniGTTest, AppRelativePath) {
  struct Case {
    std::string path, expected;
  } cases[] = {
      {".\\PPAADRS.txt", home_ + "/PPAADRS.txt"},
      {"./PPAADRS.txt", home_ + "/PPAADRS.txt"},
      {"..\\x.txt", home_ + "/..\\x.txt"},
      {".", home_ + "/."},
      {"PPAADRS.txt", "PPAADRS.txt"},
      {"C:\\Parvane\\PPAADRS.txt", "C:\\Parvane\\PPAADRS.txt"},
      {"/opt/p/x.txt", "/opt/p/x.txt"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AppRelativePath(c.path), c.expected) << c.path;
}

}  // namespace
