/*
 * Checks the helpers behind QelCommonInstance, which split address lists, expand paths, quote
 * values and delete folders, and also the jTrim functions and the replace wrappers. Most tests are
 * tables, several with CP932 text whose trail bytes look like ASCII characters. The deletion tests
 * work on real files: the fixture builds a new tree for each test, with read-only entries and a
 * link to a folder that has to survive.
 */
#include "mailtext/qelcommon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mailtext/ansistringtypes.h"
#include "mailtext/jstring.h"
#include "widestr/text.h"
#include "platform/classlib/datetime.h"
#include "platform/classlib/variant.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

using namespace parvane;
using namespace parvane::mailtext;
using text::cp932;
namespace fs = std::filesystem;

namespace {

TEST(GetToken, AddressListWithQuotedComma) {
  // GetTokenW cuts the token and its delimiter off the front of s, so repeated calls walk the list
  // until s is empty. The comma inside the quotes does not split, and blanks around a token are
  // trimmed.
  std::u16string s = u"a@example.jp, \"Yamada, Taro\" <taro@example.jp>; 山田@example.jp";
  TQelCommon& q = QelCommonInstance();
  EXPECT_EQ(q.GetTokenW(s, u",;"), u"a@example.jp");
  EXPECT_EQ(q.GetTokenW(s, u",;"), u"\"Yamada, Taro\" <taro@example.jp>");  // does not end with a quote
  EXPECT_EQ(q.GetTokenW(s, u",;"), u"山田@example.jp");
  EXPECT_EQ(s, u"");
}

TEST(GetToken, Cases) {
  // The rest is what GetToken leaves in its argument. Enclosing quotes are stripped and a doubled
  // quote inside becomes one, so 'it''s' gives it's. Quotes in the middle of a token stay but
  // still protect the delimiter between them. A quote that is never closed takes the whole
  // remaining text as the token and is kept in it.
  struct Case {
    std::string in, delimiters, token, rest;
  } cases[] = {
      {"'it''s', next", ",", "it's", " next"},
      {"   \t ", ",", "", ""},
      {"\"\"", ",", "\"\"", ""},       // too short to strip
      {"'", ",", "'", ""},
      {"\"'x'\"", ",", "x", ""},       // stripped while enclosed
      {"  a b  ,c", ",", "a b", "c"},
      {"a,,b", ",", "a", ",b"},
      {"\"a;b\";c", ";", "a;b", "c"},
      {"x 'a,b' y,z", ",", "x 'a,b' y", "z"},
      {"\"un,closed", ",", "\"un,closed", ""},
      // CP932: the trail byte 5C of 表 is not the delimiter "\"; a double-byte delimiter matches whole.
      {cp932(u"表\\示"), "\\", cp932(u"表"), cp932(u"示")},
      {cp932(u"あ、い"), cp932(u"、"), cp932(u"あ"), cp932(u"い")},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(QelCommonInstance().GetToken(s, c.delimiters), c.token) << c.in;
    EXPECT_EQ(s, c.rest) << c.in;
  }
}

TEST(GetToken, WideDelimitersMatchByTheirCp932Form) {
  // The delimiter is the two bytes 81 41 in CP932. They have to match as one character, and both
  // must go, or a stray byte would stay in the rest.
  std::u16string s = u"a、b";
  EXPECT_EQ(QelCommonInstance().GetTokenW(s, u"、"), u"a");
  EXPECT_EQ(s, u"b");
}

TEST(QelPaths, ExpandPath) {
  TQelCommon& q = QelCommonInstance();
  // Only "." itself and paths that begin with "." and a separator are expanded. A bare name, a
  // ".." path, a drive path and an empty path come back unchanged. The separators of the result
  // follow the base: ".\\.\\x" on "/opt/p/" gives "/opt/p/x", with the inner "." removed.
  struct Case {
    std::string path, base, expected;
  } cases[] = {
      {".\\PARVANE.da1", "C:\\P\\", "C:\\P\\PARVANE.da1"},
      {".\\PARVANE.da1", "C:\\P", "C:\\P\\PARVANE.da1"},  // folder + name, no trailing-dot trick
      {".", "C:\\P\\", "C:\\P\\."},
      {"./sub/./x.txt", "/opt/p", "/opt/p/sub/x.txt"},
      {".\\.\\x", "/opt/p/", "/opt/p/x"},
      {"PPAADRS.txt", "/opt/p/", "PPAADRS.txt"},
      {"..\\x", "/opt/p/", "..\\x"},
      {"C:\\abs\\x", "/opt/p/", "C:\\abs\\x"},
      {"", "/opt/p/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(q.ExpandPath(c.path, c.base), c.expected) << c.path << " " << c.base;

  ::setenv("PARVANE_HOME", "/opt/parvane", 1);
  EXPECT_EQ(q.ExpandAppPath("PPAADRS.txt"), "PPAADRS.txt");
  // The base comes from PARVANE_HOME, and the missing separator is added. These checks do not end
  // the test on failure, so the variable is unset in either case and cannot reach later tests.
  EXPECT_EQ(q.ExpandAppPath(".\\PPAADRS.txt"), "/opt/parvane/PPAADRS.txt");
  ::unsetenv("PARVANE_HOME");
}

TEST(QelPaths, QuotedValue) {
  using classlib::Variant;
  // Quotes inside the value are doubled, wide text is converted to CP932 first, and numbers are
  // quoted as well. A date without a time is written as yyyy/mm/dd.
  struct Case {
    Variant value;
    std::string quoted;
  } cases[] = {
      {Variant("20260309"), "'20260309'"},
      {Variant("O'Neil"), "'O''Neil'"},
      {Variant(""), "''"},
      {Variant(), "''"},
      {Variant(u"山田'"), "'" + cp932(u"山田") + "'''"},
      {Variant(42), "'42'"},
      {Variant(2.5), "'2.5'"},
      {Variant::FromDateTime(classlib::EncodeDate(2026, 3, 9)), "'2026/03/09'"},
  };
  for (const Case& c : cases) EXPECT_EQ(QelCommonInstance().QuotedValue(c.value), c.quoted) << c.quoted;
  // Null is not the same as an unassigned Variant: the latter is quoted as '' in the table, while
  // Null raises.
  EXPECT_THROW(QelCommonInstance().QuotedValue(Variant::Null()), classlib::EVariantTypeCastError);
}

// Each test gets its own root with two folders: "work", the one to delete from, and "outside",
// which can be reached from "work" only through a link. If "outside/keep" is gone, the deletion
// followed the link.
class DeleteDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = os::createTempFolder("pvdel");
    fs::create_directories(root_ + "/work/sub/deeper");
    std::ofstream(root_ + "/work/readonly.txt") << "x";
    ::chmod((root_ + "/work/readonly.txt").c_str(), 0444);
    // The content of "sub" is created before its write permission is taken away. Removing an entry
    // needs write permission on the folder that holds it, so an ordinary user cannot delete
    // "deeper" until "sub" is writable again.
    std::ofstream(root_ + "/work/sub/deeper/f") << "x";
    ::chmod((root_ + "/work/sub").c_str(), 0555);
    fs::create_directories(root_ + "/outside");
    std::ofstream(root_ + "/outside/keep") << "x";
    fs::create_directory_symlink(root_ + "/outside", root_ + "/work/link");
  }
  // Makes "sub" writable again so that remove_all can clear what the test left. The call takes an
  // error code because "sub" may already be deleted, and the throwing form would then fail the
  // test.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_ + "/work/sub", fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_);
  }
  std::string root_;
};

TEST_F(DeleteDirTest, FolderGoesWithEverythingBelow) {
  // Backslashes and a trailing separator are accepted in the path.
  QelCommonInstance().DeleteDir(root_ + "\\work\\");
  EXPECT_FALSE(fs::exists(root_ + "/work"));
  EXPECT_TRUE(fs::exists(root_ + "/outside/keep"));  // a link is removed, never followed
}

TEST_F(DeleteDirTest, MaskEmptiesTheFolderAndKeepsIt) {
  // "*.*" also matches names without a dot, such as "sub" and "link"; otherwise the folder would
  // not be empty afterwards.
  QelCommonInstance().DeleteDir(root_ + "/work/*.*");
  EXPECT_TRUE(fs::is_directory(root_ + "/work"));
  EXPECT_TRUE(fs::is_empty(root_ + "/work"));
  EXPECT_TRUE(fs::exists(root_ + "/outside/keep"));
}

TEST_F(DeleteDirTest, MaskRemovesOnlyWhatItMatches) {
  // The upper-case extension shows that the mask is matched without regard to case.
  std::ofstream(root_ + "/work/a.TXT") << "x";
  QelCommonInstance().DeleteDir(root_ + "/work/*.txt");
  EXPECT_FALSE(fs::exists(root_ + "/work/a.TXT"));
  EXPECT_FALSE(fs::exists(root_ + "/work/readonly.txt"));  // read-only files go too
  EXPECT_TRUE(fs::exists(root_ + "/work/sub/deeper/f"));
  // A mask that matches nothing removes nothing, not the folder it names.
  QelCommonInstance().DeleteDir(root_ + "/work/*.none");
  EXPECT_TRUE(fs::exists(root_ + "/work/sub/deeper/f"));
  EXPECT_TRUE(fs::exists(root_ + "/outside/keep"));
}

TEST_F(DeleteDirTest, MissingEmptyAndDotPathsDoNothing) {
  // The last three paths lead to "work" through "." or "..". Taking them at their word would
  // delete the whole tree, so they must be refused as firmly as a missing or an empty path.
  for (std::string path : {root_ + "/none", std::string(), root_ + "/work/.", root_ + "\\work\\sub\\..\\",
                           root_ + "/work/sub/.."}) {
    QelCommonInstance().DeleteDir(path);
    EXPECT_TRUE(fs::exists(root_ + "/work/readonly.txt")) << path;
    EXPECT_TRUE(fs::exists(root_ + "/work/sub/deeper/f")) << path;
  }
}

TEST(JString, Trims) {
  const std::string fw = "\x81\x40";  // full-width space
  // The full-width space counts as a blank at either end but stays inside the text. The control
  // byte 01 is trimmed like a blank, while 7F is not.
  struct Case {
    std::string in, both, left, right;
  } cases[] = {
      {fw + "abc\t", "abc", "abc\t", fw + "abc"},
      {" a" + fw + "b ", "a" + fw + "b", "a" + fw + "b ", " a" + fw + "b"},
      {fw + fw + " " + fw, "", "", ""},
      {cp932(u"ァ") + " ", cp932(u"ァ"), cp932(u"ァ") + " ", cp932(u"ァ")},  // 83 40: its trail byte is not a blank
      {std::string("a \0 b", 5), "a", "a ", "a"},                              // the text ends at its first NUL
      {"\x7F" "x\x01", "x", "x\x01", "\x7F" "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jTrim(c.in), c.both) << c.in;
    EXPECT_EQ(jTrimLeft(c.in), c.left) << c.in;
    EXPECT_EQ(jTrimRight(c.in), c.right) << c.in;
  }
}

TEST(AnsiStringTypes, ReplaceWrappers) {
  using widestr::rfIgnoreCase;
  using widestr::rfReplaceAll;
  EXPECT_EQ(WideReplace(u"Abc abc", u"abc", u"x", rfReplaceAll | rfIgnoreCase, false), u"x x");
  // Without rfReplaceAll only the first match is replaced.
  EXPECT_EQ(WideReplace(u"abc abc", u"abc", u"x", 0, false), u"x abc");
  // The text is wide here, but the pattern and its replacement are given in CP932.
  EXPECT_EQ(WideReplaceByAnsi(u"宛先：山田", cp932(u"山田"), cp932(u"鈴木"), rfReplaceAll, false), u"宛先：鈴木");
}

}  // namespace
