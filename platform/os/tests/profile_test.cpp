/*
 * Checks the INI file functions by writing a file as raw bytes, calling them, and comparing either
 * the value read or the whole file byte for byte. The byte comparison matters because an update
 * must leave unrelated lines, line ends and encodings as they were. Most tests work on a file in a
 * temporary folder through the CP932 string functions, while the last one parses bytes in memory
 * through ProfileFile. Section and key names are given in varying case throughout, since lookup
 * ignores case.
 */
#include "platform/os/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

using namespace parvane::os;
using parvane::text::cp932;
namespace fs = std::filesystem;

namespace {

// Each test gets a new folder that is removed afterwards, so a test can count the entries in it or
// rely on a name being absent. PARVANE.ini does not exist until put or a write creates it.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = createTempFolder("pvprof");
    file_ = folder_ + "/PARVANE.ini";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the code under test opens it.
  void put(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  std::string contents() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The default fallback is a text no test stores, so a missing key can be told from one with an
  // empty value.
  std::string read(std::string_view section, std::string_view key, std::string_view fallback = "<none>") {
    return getPrivateProfileString(section, key, fallback, file_);
  }

  std::string folder_, file_;
};

// Converted before main runs; this works because the codec builds its tables on first use.
const std::string kSettei = cp932(u"設定");

TEST_F(ProfileTest, FirstWriteCreatesTheFileByteForByte) {
  // Pins the bytes first, so that a fault in the codec shows up here and not as a puzzling
  // difference in the file.
  ASSERT_EQ(kSettei, "\x90\xDD\x92\xE8");
  ASSERT_TRUE(writePrivateProfileString(kSettei, "MAILFROM", "\"a@b\"", file_));
  // The quotes are stored as passed and only dropped on reading.
  EXPECT_EQ(contents(), "[\x90\xDD\x92\xE8]\r\nMAILFROM=\"a@b\"\r\n");
  EXPECT_EQ(read(kSettei, "mailfrom"), "a@b");
}

TEST_F(ProfileTest, ReadTrimsAndDropsOnePairOfQuotes) {
  // Only one matching pair goes: ""y"" reads as "y" with its inner quotes. A lone quote has no
  // partner and "z' does not match, so both stay. Spaces outside the quotes are trimmed, those
  // inside are kept.
  put("[S]\r\n  mailfrom =  \"  a b  \"  \r\nsingle='x'\r\ntwice=\"\"y\"\"\r\nlone=\"\r\nmixed=\"z'\r\nempty=\r\n");
  struct Case {
    const char* key;
    std::string expected;
  } cases[] = {
      {"MAILFROM", "  a b  "}, {"single", "x"},     {"twice", "\"y\""}, {"lone", "\""},
      {"mixed", "\"z'"},       {"empty", ""},       {" Empty ", ""},    {"missing", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(read("s", c.key), c.expected) << c.key;
  // The raw value keeps the quotes; a missing file or section gives the default as passed.
  EXPECT_EQ(readPrivateProfileValue("S", "mailfrom", file_), "\"  a b  \"");
  EXPECT_EQ(read("other", "mailfrom", "  d  "), "  d  ");
  EXPECT_EQ(getPrivateProfileString("S", "k", "  d  ", folder_ + "/none.ini"), "  d  ");
}

TEST_F(ProfileTest, TrailBytesThatLookLikeSyntaxDoNotEndNames) {
  // 表 = 95 5C ("\"), ‐ = 81 5D ("]"), ー = 81 5B ("["), ソ = 83 5C.
  const std::string section = cp932(u"表‐ー");
  // A bytewise search for "]" would stop at the fourth byte, 5D, and cut the name to 95 5C 81.
  ASSERT_EQ(section, "\x95\x5C\x81\x5D\x81\x5B");
  put("[" + section + "]\r\n" + cp932(u"ソフト") + "=" + cp932(u"表]") + "\r\n");
  EXPECT_EQ(read(section, cp932(u"ソフト")), cp932(u"表]"));
  // A name that stops at a single-byte "]" is still found.
  ASSERT_TRUE(writePrivateProfileString(section, "K", "v", file_));
  EXPECT_EQ(contents(), "[" + section + "]\r\n" + cp932(u"ソフト") + "=" + cp932(u"表]") + "\r\nK=v\r\n");
}

TEST_F(ProfileTest, UpdateChangesOnlyThatLine) {
  // A value with ED 40 (one of the code page's duplicate codes) must keep its bytes.
  const std::string before =
      "; comment\r\n"
      "[" + kSettei + "]\r\n"
      "A=\xED\x40\r\n"
      "\r\n"
      "MAILFROM=\"old\"\n"
      "; trailing comment\r"
      "[DEBUG]\r\n"
      "LOG=1";
  // The lines end in CR LF, LF, CR and nothing at all, so a save that normalised line ends would
  // fail the comparison.
  put(before);
  ASSERT_TRUE(writePrivateProfileString(kSettei, "MailFrom", "\"new\"", file_));
  std::string expected = before;
  // 15 is the length of the old line: 8 for the key, 1 for "=", 5 for the quoted value and 1 for
  // LF. The rewritten line takes the caller's spelling of the key and a CR LF.
  expected.replace(expected.find("MAILFROM=\"old\"\n"), 15, "MailFrom=\"new\"\r\n");
  EXPECT_EQ(contents(), expected);
  // A round trip through UTF-16 would give a code in FA..FC instead, because the encoder prefers
  // those to ED..EE.
  EXPECT_EQ(read(kSettei, "A"), "\xED\x40");
}

TEST_F(ProfileTest, NewKeysAndSectionsGoWhereWindowsPutsThem) {
  // The blank line and the comment before [b] still belong to [a], yet a new key must go above
  // them, directly after x=1.
  put("[a]\r\nx=1\r\n\r\n; about b\r\n[b]\r\n[c]\r\ny=2");
  ASSERT_TRUE(writePrivateProfileString("A", "new", "n", file_));  // after the last key of [a]
  ASSERT_TRUE(writePrivateProfileString("b", "k", "v", file_));    // right after an empty section's header
  ASSERT_TRUE(writePrivateProfileString("c", "z", "3", file_));    // the last line gets its line end
  ASSERT_TRUE(writePrivateProfileString("d", "w", "4", file_));    // a new section at the end
  EXPECT_EQ(contents(), "[a]\r\nx=1\r\nnew=n\r\n\r\n; about b\r\n[b]\r\nk=v\r\n[c]\r\ny=2\r\nz=3\r\n[d]\r\nw=4\r\n");
}

TEST_F(ProfileTest, FirstOfDuplicateSectionsAndKeysWins) {
  put("[s]\r\nk=1\r\nk=2\r\n[S]\r\nk=3\r\nj=4\r\n");
  EXPECT_EQ(read("s", "k"), "1");
  // j exists only in the second [S]; the search ends with the first matching section and does not
  // merge the two.
  EXPECT_EQ(read("s", "j"), "<none>");
  ASSERT_TRUE(writePrivateProfileString("s", "k", "9", file_));
  EXPECT_EQ(contents(), "[s]\r\nk=9\r\nk=2\r\n[S]\r\nk=3\r\nj=4\r\n");
}

TEST_F(ProfileTest, EraseSectionRemovesHeaderAndLines) {
  put("[keep]\r\na=1\r\n[ABENDLOG]\r\nSTEP=\"0100\"\r\n; note\r\n[Keep2]\r\nb=2\r\n[abendlog]\r\nDATE=x\r\n");
  // Unlike a read, which uses the first match, erasing takes out both sections of that name, along
  // with the comment line inside.
  ASSERT_TRUE(erasePrivateProfileSection("AbendLog", file_));
  EXPECT_EQ(contents(), "[keep]\r\na=1\r\n[Keep2]\r\nb=2\r\n");
  ASSERT_TRUE(deletePrivateProfileKey("keep", "A", file_));
  // A section that has lost its last key keeps its header.
  EXPECT_EQ(contents(), "[keep]\r\n[Keep2]\r\nb=2\r\n");
  // Erasing what is not there leaves the file alone and creates nothing.
  ASSERT_TRUE(erasePrivateProfileSection("none", folder_ + "/absent.ini"));
  EXPECT_FALSE(fs::exists(folder_ + "/absent.ini"));
}

TEST_F(ProfileTest, Utf16FilesStayUtf16) {
  // FF FE, "[設定]" CR LF "K=値" CR LF in UTF-16LE.
  std::u16string text = u"[設定]\r\nK=値\r\n";
  std::string bytes = "\xFF\xFE";
  // Low byte first: U+8A2D is written as 2D 8A.
  for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  put(bytes);
  EXPECT_EQ(read(kSettei, "k"), cp932(u"値"));
  ASSERT_TRUE(writePrivateProfileString(kSettei, "J", cp932(u"円"), file_));
  ProfileFile f = ProfileFile::load(file_);
  EXPECT_EQ(f.encoding(), ProfileEncoding::Utf16Le);
  EXPECT_EQ(f.value(u"設定", u"j"), u"円");
  // The section is the last one, so the new key lands at the end and the old bytes, mark included,
  // must remain as an exact prefix.
  EXPECT_EQ(contents().substr(0, bytes.size()), bytes);
}

TEST_F(ProfileTest, RefusesEntriesThatWouldBreakTheLineStructure) {
  put("[s]\r\nk=1\r\n");
  // Written as given, these would read back as something else: the line break would start a
  // section [t], "a=b" would become key a, and "s]" would end its name early. The blank key is
  // empty once trimmed.
  EXPECT_FALSE(writePrivateProfileString("s", "k", "a\r\n[t]\r\nx=y", file_));
  EXPECT_FALSE(writePrivateProfileString("s", "a=b", "v", file_));
  EXPECT_FALSE(writePrivateProfileString("s]", "k", "v", file_));
  EXPECT_FALSE(writePrivateProfileString("s", "  ", "v", file_));
  EXPECT_EQ(contents(), "[s]\r\nk=1\r\n");
}

TEST_F(ProfileTest, SaveReplacesAtomicallyAndKeepsMode) {
  put("[s]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  fs::create_symlink(file_, folder_ + "/link.ini");
  // Renaming a new file onto the link itself would replace the link and leave the target old, so
  // the save has to resolve it first. The checks below look at both.
  ASSERT_TRUE(writePrivateProfileString("s", "k", "2", folder_ + "/link.ini"));
  EXPECT_TRUE(fs::is_symlink(folder_ + "/link.ini"));
  EXPECT_EQ(read("s", "k"), "2");
  struct stat st;
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The replacement is a new file, so the old mode has to be carried over to it.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 2);  // no temporary file left behind
  // A folder that does not exist cannot take the file.
  EXPECT_FALSE(writePrivateProfileString("s", "k", "v", folder_ + "/no/such/PARVANE.ini"));
}

TEST(ProfileParse, LineEndsAndOddInput) {
  // Mixes CR, LF and CR LF. "[unclosed" still opens a section, and a line without "=" is no key,
  // but bytes() must return even the lines that mean nothing.
  ProfileFile f = ProfileFile::parse("[a]\rk1=1\nk2=2\r\n\r\n[b]\n\n=empty key\nnoequals\n[unclosed\nk=3");
  EXPECT_EQ(f.value(u"a", u"k1"), u"1");
  EXPECT_EQ(f.value(u"a", u"k2"), u"2");
  EXPECT_EQ(f.value(u"unclosed", u"k"), u"3");
  EXPECT_EQ(f.value(u"b", u"noequals"), std::nullopt);
  EXPECT_EQ(f.sectionNames(), (std::vector<std::u16string>{u"a", u"b", u"unclosed"}));
  EXPECT_EQ(f.keyNames(u"A"), (std::vector<std::u16string>{u"k1", u"k2"}));
  EXPECT_EQ(f.bytes(), "[a]\rk1=1\nk2=2\r\n\r\n[b]\n\n=empty key\nnoequals\n[unclosed\nk=3");
  // A lone lead byte at the end of a line and an odd UTF-16 byte do not upset parsing.
  EXPECT_EQ(ProfileFile::parse("[s]\nk=\x81\n").ansiValue("s", "k"), "\x81");
  // The length is passed because the text contains zero bytes: 2 for the mark, 14 for seven
  // characters and 1 for the lone "x", which decodes to U+FFFD.
  ProfileFile odd = ProfileFile::parse(std::string("\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0x", 17));
  EXPECT_EQ(odd.value(u"s", u"k"), u"v\uFFFD");
  odd.setValue(u"t", u"j", u"w");  // what follows the half character stays aligned
  EXPECT_EQ(ProfileFile::parse(odd.bytes()).value(u"t", u"j"), u"w");
}

}  // namespace
