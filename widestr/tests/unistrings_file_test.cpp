/*
 * Runs wide string lists and the file stream beneath them against real files and memory streams,
 * comparing raw bytes on one side and lines on the other. The fixture gives each test a fresh
 * temporary folder; write() fills it and read() examines it through standard binary streams, so
 * the expected bytes do not depend on the code being checked. The lists receive their paths in
 * wide form. A file must be closed before the other side looks at it, which is why the stream
 * modes are tried in inner blocks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "widestr/unifilestream.h"
#include "widestr/unistrings.h"

using namespace parvane;
using namespace parvane::widestr;
namespace fs = std::filesystem;
using Lines = std::vector<std::u16string>;

namespace {

Lines lines(const TWideStrings& list) {
  Lines out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Get(i));
  return out;
}

class UniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = os::createTempFolder("pvuf");
    wroot_ = text::utf8ToUtf16(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The unnamed ofstream is destroyed at the end of its statement, so the bytes are flushed and
  // the file is closed before the caller opens the returned path.
  std::u16string write(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ + "/" + name, std::ios::binary) << bytes;
    return wroot_ + u"/" + text::utf8ToUtf16(name);
  }
  std::string read(const std::string& name) {
    std::ifstream in(root_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string root_;
  std::u16string wroot_;
};

}  // namespace

TEST_F(UniFileTest, SavesUtf16LEWithMarkAndCrLf) {
  TUniStringList list;
  list.Add(u"a");
  list.Add(u"b");
  list.SaveToFile(wroot_ + u"/out.txt");
  // The literal is split after the mark because a hex escape would otherwise swallow the "a" as
  // another digit. The length is given because of the embedded NULs: 2 bytes of mark plus 2 lines
  // of 3 units of 2 bytes make 14.
  const std::string image("\xFF\xFE" "a\0\r\0\n\0" "b\0\r\0\n\0", 14);
  EXPECT_EQ(read("out.txt"), image);

  TUniStringList loaded;
  loaded.LoadFromFile(wroot_ + u"\\OUT.TXT");  // "\" and any case find the file
  EXPECT_EQ(lines(loaded), (Lines{u"a", u"b"}));
  EXPECT_EQ(loaded.LoadedCharSet(), scsUtf16LE);

  TUniStringList empty;
  empty.SaveToFile(wroot_ + u"/out.txt");  // an existing file is emptied first
  // An empty list joins to no text at all, so the mark alone remains.
  EXPECT_EQ(read("out.txt"), "\xFF\xFE");

  TUniStringList japanese;
  japanese.Add(u"日本\U0001F600");
  japanese.SaveToFile(wroot_ + u"/日本語.txt");
  // U+1F600 is the surrogate pair D83D DE00, stored low byte first as 3D D8 00 DE. Mark 2,
  // characters 8 and line break 4 make 14 bytes.
  EXPECT_EQ(read("日本語.txt"), std::string("\xFF\xFE\xE5\x65\x2C\x67\x3D\xD8\x00\xDE\r\0\n\0", 14));
}

TEST_F(UniFileTest, LoadingEveryEncoding) {
  struct Case {
    const char* what;
    std::string bytes;
    Lines expected;
    TStreamCharSet charSet;
  } cases[] = {
      {"UTF-16LE", std::string("\xFF\xFE" "a\0\r\0\n\0" "b\0", 10), Lines{u"a", u"b"}, scsUtf16LE},
      {"UTF-16BE", std::string("\xFE\xFF\0a\0\r\0\n\0b", 10), Lines{u"a", u"b"}, scsUtf16BE},
      {"UTF-16BE with a NUL", std::string("\xFE\xFF\0a\0\0\0b", 8), Lines{u"a"}, scsUtf16BE},
      {"mark only", "\xFF\xFE", Lines{}, scsUtf16LE},
      {"odd byte dropped", std::string("\xFF\xFE" "a\0b", 5), Lines{u"a"}, scsUtf16LE},
      {"Shift_JIS without mark", "\x93\xfa\x96\x7b\r\n\x82\xa0\x83\x41", Lines{u"日本", u"あア"}, scsAnsi},
      {"UTF-8 without mark", "\xE6\x97\xA5\xE6\x9C\xAC\r\nx", Lines{u"日本", u"x"}, scsUtf8},
      {"UTF-8 with mark", "\xEF\xBB\xBFok\n", Lines{u"ok"}, scsUtf8},
      // Characters beyond U+FFFF load as surrogate pairs instead of emptying the list.
      {"UTF-8 beyond the BMP", "\xF0\x9F\x98\x80 smile", Lines{u"\U0001F600 smile"}, scsUtf8},
      {"malformed UTF-8 after a mark", "\xEF\xBB\xBF" "a\xFF" "b", Lines{u"a\uFFFDb"}, scsUtf8},
      {"ASCII", "plain\r\ntext", Lines{u"plain", u"text"}, scsAnsi},
      {"empty file", "", Lines{}, scsAnsi},
  };
  for (const auto& c : cases) {
    TUniStringList list;
    // Loading must replace this line even when the file yields none, as with "mark only" and
    // "empty file".
    list.Add(u"old");
    list.LoadFromFile(write("in.txt", c.bytes));
    EXPECT_EQ(lines(list), c.expected) << c.what;
    EXPECT_EQ(list.LoadedCharSet(), c.charSet) << c.what;
  }
}

TEST_F(UniFileTest, TheConfigurationProgramsCheckDecidesByTheFirstSequence) {
  // One valid three-byte sequence followed by a byte that UTF-8 never uses: the two content checks
  // disagree on exactly this kind of input.
  const std::u16string name = write("in.txt", "\xE3\x81\x82 then \xFF");
  TUniStringList list;
  list.LoadFromFile(name);
  EXPECT_EQ(list.LoadedCharSet(), scsAnsi);
  // The check is consulted at each load, so the same list reads the same file differently from
  // here on.
  list.SetContentCheck(Utf8ContentCheck::StreamHasUTF8);
  list.LoadFromFile(name);
  EXPECT_EQ(list.LoadedCharSet(), scsUtf8);
  EXPECT_EQ(lines(list), (Lines{u"あ then \uFFFD"}));
}

TEST_F(UniFileTest, StreamsFromTheirPosition) {
  classlib::TMemoryStream stream;
  stream.WriteBuffer(std::string("xx\xFF\xFE" "a\0", 6));
  stream.SetPosition(2);
  TUniStringList list;
  list.LoadFromStream(stream);
  EXPECT_EQ(lines(list), (Lines{u"a"}));

  // Position 4 lies behind the mark, leaving the two bytes of "a".
  stream.SetPosition(4);
  list.LoadFromStreamDetecting(stream, false);  // read as UTF-16LE without looking
  EXPECT_EQ(lines(list), (Lines{u"a"}));

  classlib::TMemoryStream out;
  list.SaveToStreamMarked(out, false);
  EXPECT_EQ(out.View(), std::string("a\0\r\0\n\0", 6));
  out.Clear();
  list.SaveToStream(out);
  EXPECT_EQ(out.View(), std::string("\xFF\xFE" "a\0\r\0\n\0", 8));
}

TEST_F(UniFileTest, OpenAndCreateErrorsNameTheFullPath) {
  TUniStringList list;
  list.Add(u"kept");
  const std::u16string missing = wroot_ + u"/missing.txt";
  try {
    list.LoadFromFile(missing);
    ADD_FAILURE();
  } catch (const classlib::EFOpenError& e) {
    EXPECT_EQ(e.wideMessage(), u"ファイル " + missing + u" は開けません");
  }
  // The file is opened before the list is touched, so a failed open leaves the old lines.
  EXPECT_EQ(lines(list), (Lines{u"kept"}));
  const std::u16string bad = wroot_ + u"/no/such/folder.txt";
  try {
    list.SaveToFile(bad);
    ADD_FAILURE();
  } catch (const classlib::EFCreateError& e) {
    EXPECT_EQ(e.wideMessage(), u"ファイル " + bad + u" を作成できません");
  }
  EXPECT_THROW(list.LoadFromFile(wroot_), classlib::EFOpenError);  // a folder
}

TEST_F(UniFileTest, FileStreamModes) {
  const std::u16string name = write("data.bin", "abc");
  {
    TUniFileStream stream(name, classlib::fmOpenReadWrite | classlib::fmShareDenyNone);
    stream.Seek(0, classlib::soEnd);
    stream.WriteBuffer("d");
  }
  // The block above has closed its handle, and its write at the end kept the old content.
  EXPECT_EQ(read("data.bin"), "abcd");
  {
    TUniFileStream stream(name, classlib::fmOpenRead);
    char c[4];
    stream.ReadBuffer(c, 4);
    EXPECT_THROW(stream.WriteBuffer("x"), classlib::EWriteError);
  }
  // The file exists, so it is the mode itself that is refused.
  EXPECT_THROW(TUniFileStream(name, 0x0003), classlib::ERangeError);
}
