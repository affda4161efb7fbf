// The platform calls of the wide layer on Linux, the buffer routines and the
// string tables of our own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/classlib/exception.h"
#include "platform/text/utf.h"
#include "widestr/files.h"
#include "widestr/paths.h"
#include "widestr/resstrings.h"
#include "widestr/text.h"
#include "widestr/uniwindows.h"
#include "widestr/widebuf.h"

using namespace parvane;
using namespace parvane::widestr;
namespace fs = std::filesystem;

namespace {

// A folder of its own for each test, removed whatever happens.
struct TempFolder {
  // The process id keeps test programs running side by side apart. Within one process the path is
  // the same each time, so only one TempFolder may be alive at once: the first to be destroyed
  // would remove the folder of both.
  fs::path path = fs::temp_directory_path() / ("widestr-" + std::to_string(::getpid()));
  TempFolder() { fs::create_directories(path); }
  ~TempFolder() { fs::remove_all(path); }
  // With an empty name the path ends in a separator, which the tests use to name the folder
  // itself.
  std::u16string wide(const std::string& name) const { return text::utf8ToUtf16((path / name).string()); }
};

}  // namespace

// A result that does not fit the caller's buffer of L characters.
TEST(CopyAnsiResult, Rules) {
  // For a result that doesn't fit, Zero and Directory answer the length needed with its NUL, 6 + 1
  // = 7 and 9 + 1 = 10, while Exact answers the 4 characters it wrote. Directory with a length of
  // 8 has room for 7 characters, and /ab/cd/ is just 7; with 7 it has room for 6 and falls back to
  // /ab/.
  struct Case {
    const char* what;
    std::u16string result;
    uint32_t length;
    TAnsiResultRule rule;
    uint32_t answer;
    std::u16string written;  // the buffer's first characters, up to a NUL or the length
  } cases[] = {
      {"fits: copied with a NUL", u"abc", 4, TAnsiResultRule::Exact, 3, u"abc"},
      {"exact: cut, no NUL", u"abcdef", 4, TAnsiResultRule::Exact, 4, u"abcd"},
      {"zero: a NUL in front", u"abcdef", 4, TAnsiResultRule::Zero, 7, u""},
      {"directory: up to the last separator", u"/ab/cd/ef", 8, TAnsiResultRule::Directory, 10, u"/ab/cd/"},
      {"directory: within L - 1 characters", u"/ab/cd/ef", 7, TAnsiResultRule::Directory, 10, u"/ab/"},
      {"directory: nothing for L of 3", u"/ab/cd/ef", 3, TAnsiResultRule::Directory, 10, u""},
  };
  for (const Case& c : cases) {
    // The tildes show how far the function wrote, and the NUL in front lets a buffer it left alone
    // read as an empty text.
    std::u16string buffer(16, u'~');
    buffer[0] = u'\0';
    EXPECT_EQ(CopyAnsiResult(c.result, buffer.data(), c.length, c.rule), c.answer) << c.what;
    // Exact writes no NUL when it cuts, so the count runs on through the tildes to the string's
    // own terminator. The limit of c.length and the cut at the first tilde then leave just the
    // characters written.
    std::u16string seen(buffer.data(), std::min<size_t>(c.length, std::char_traits<char16_t>::length(buffer.data())));
    if (const size_t tilde = seen.find(u'~'); tilde != std::u16string::npos) seen.resize(tilde);
    EXPECT_EQ(seen, c.written) << c.what;
  }
}

// Files: create, open by the access of a mode, attributes, first entries of
// a search, full and short names into buffers.
TEST(PlatformWrappers, FilesAndNames) {
  TempFolder dir;
  const std::u16string name = dir.wide("Data.TXT");
  const FileHandle created = WideCreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(created, kInvalidHandle);
  ASSERT_EQ(::write(created, "abc", 3), 3);
  ::close(created);
  EXPECT_EQ(WideCreateFile(name, GENERIC_READ, 0, CREATE_NEW), kInvalidHandle) << "exists already";
  EXPECT_EQ(WideCreateFile(dir.wide("none"), GENERIC_READ, 0, OPEN_EXISTING), kInvalidHandle);
  EXPECT_EQ(WideCreateFile(name, 0, 0, OPEN_EXISTING), kInvalidHandle) << "no access asked";
  EXPECT_EQ(WideCreateFile(dir.wide(""), GENERIC_READ, 0, OPEN_EXISTING), kInvalidHandle) << "a folder";
  const FileHandle truncated = WideCreateFile(name, GENERIC_WRITE, 0, TRUNCATE_EXISTING);
  ASSERT_NE(truncated, kInvalidHandle);
  ::close(truncated);
  // The file held three bytes before, so a size of 0 shows that opening alone emptied it.
  EXPECT_EQ(fs::file_size(dir.path / "Data.TXT"), 0u);

  EXPECT_EQ(WideGetFileAttributes(name), kFileAttributeNormal);
  EXPECT_EQ(WideGetFileAttributes(dir.wide("")) & kFileAttributeDirectory, kFileAttributeDirectory);
  EXPECT_EQ(WideGetFileAttributes(dir.wide("none")), kInvalidFileAttributes);

  fs::create_directories(dir.path / "data.d");
  TWideFindData found;
  // Both data.d and Data.TXT match. Upper-cased they are DATA.D and DATA.TXT, and D sorts before
  // T, so the folder comes first.
  ASSERT_TRUE(WideFindFirstFile(dir.wide("DATA.*"), found));
  EXPECT_EQ(found.FileName, u"data.d") << "listing order: names compared upper-cased";
  EXPECT_TRUE(found.Attributes & kFileAttributeDirectory);
  ASSERT_TRUE(WideFindFirstFile(dir.wide("*.txt"), found));
  EXPECT_EQ(found.FileName, u"Data.TXT");
  EXPECT_FALSE(WideFindFirstFile(dir.wide("*.png"), found));
  EXPECT_FALSE(WideFindFirstFile(dir.wide(""), found)) << "no name after the separator";

  const std::u16string full = text::utf8ToUtf16((dir.path / "Data.TXT").string());
  // The buffer holds the name and its NUL with nothing to spare, the smallest size that must still
  // succeed.
  std::u16string buffer(full.size() + 1, u'~');
  char16_t* filePart = nullptr;
  EXPECT_EQ(WideGetFullPathName(dir.wide("sub/../Data.TXT"), static_cast<uint32_t>(buffer.size()), buffer.data(), &filePart),
            full.size());
  EXPECT_EQ(std::u16string(buffer.data()), full);
  ASSERT_NE(filePart, nullptr);
  EXPECT_EQ(std::u16string(filePart), u"Data.TXT");
  // The two answers count differently: a name that fits gives its length without the NUL, one that
  // doesn't gives the size to allocate, NUL included. The buffer is emptied and filePart set to
  // null, so nothing of the earlier call can be taken for a result.
  EXPECT_EQ(WideGetFullPathName(name, 5, buffer.data(), &filePart), full.size() + 1) << "too small: the length asked";
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(filePart, nullptr);
  // The short name of an existing file is its full name here, hence the same length; a missing
  // file answers 0.
  EXPECT_EQ(WideGetShortPathName(name, buffer.data(), static_cast<uint32_t>(buffer.size())), full.size());
  EXPECT_EQ(WideGetShortPathName(dir.wide("none"), buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
  EXPECT_EQ(WidePathShort(dir.wide("none")), u"");

  std::u16string module(4096, u'\0');
  const uint32_t n = WideGetModuleFileName(module.data(), static_cast<uint32_t>(module.size()));
  ASSERT_GT(n, 0u);
  EXPECT_EQ(module.substr(0, n), ModuleFileNameWide());
  EXPECT_EQ(WideGetModuleFileName(module.data(), 3), 3u) << "exact rule: cut to the buffer";
}

// Case mapping of one character, a text in place and a buffer; character-type
// words of the first kind, and the error for another kind.
TEST(PlatformWrappers, CaseAndCharacterTypes) {
  EXPECT_EQ(WideCharUpper(u'ä'), u'Ä');
  EXPECT_EQ(WideCharLower(u'Ｑ'), u'ｑ');
  EXPECT_EQ(WideCharUpper(u'ß'), u'ß') << "its upper case is two characters";
  std::u16string text = u"abc é";
  // Given a pointer, the function maps the text in place and answers the same pointer; given a
  // character, as above, it answers the mapped one.
  EXPECT_EQ(WideCharUpper(text.data()), text.data());
  EXPECT_EQ(text, u"ABC É");
  char16_t buffer[] = u"XyZ";
  // The count limits the mapping: X and Y are lowered and Z, beyond it, stays.
  EXPECT_EQ(WideCharLowerBuff(buffer, 2), 2u);
  EXPECT_EQ(std::u16string(buffer), u"xyZ");

  struct Case {
    char16_t c;
    uint16_t type;
  } cases[] = {
      {u'A', C1_UPPER | C1_ALPHA | C1_XDIGIT | C1_DEFINED},
      {u'z', C1_LOWER | C1_ALPHA | C1_DEFINED},
      {u'7', C1_DIGIT | C1_XDIGIT | C1_DEFINED},
      {u' ', C1_SPACE | C1_BLANK | C1_DEFINED},
      {u'\t', C1_SPACE | C1_BLANK | C1_CNTRL | C1_DEFINED},
      {u'+', C1_PUNCT | C1_DEFINED},
      {u'、', C1_PUNCT | C1_DEFINED},
      {u'\u3000', C1_SPACE | C1_BLANK | C1_DEFINED},
      {u'あ', C1_ALPHA | C1_DEFINED},
  };
  // The words are compared whole, so a surplus bit fails as a missing one does: A is also a
  // hexadecimal digit, z is not, and a tab is space, blank and control at once.
  for (const Case& c : cases) EXPECT_EQ(WideCharType1(c.c, CT_CTYPE1), c.type) << static_cast<int>(c.c);
  // There is one word more than there are characters; it starts at 0 and must still be 0, which
  // shows that no type bits were stored for the NUL.
  uint16_t words[3] = {};
  ASSERT_TRUE(WideGetStringTypeEx(0, CT_CTYPE1, u"a1", -1, words));
  EXPECT_EQ(words[1], C1_DIGIT | C1_XDIGIT | C1_DEFINED);
  EXPECT_EQ(words[2], 0) << "-1 stops at the NUL";
  // The array function reports a kind it doesn't know by answering false, while the one-character
  // function, whose result is the type itself, throws.
  EXPECT_FALSE(WideGetStringTypeEx(0, 2, u"a", 1, words));
  EXPECT_THROW(WideCharType1(u'a', 2), classlib::EOSError);
}

TEST(WideBuffers, Routines) {
  char16_t* buffer = WideBufAlloc(10);
  // Sizes are in bytes, lengths in characters: 10 characters of 2 bytes make 20, and the prefix
  // adds 4.
  EXPECT_EQ(WideBufSize(buffer), 4u + 20u) << "the size prefix counts itself";
  WideBufCopyText(buffer, u"hello");
  EXPECT_EQ(WideBufLength(buffer), 5u);
  EXPECT_EQ(WideBufEnd(buffer), buffer + 5);
  EXPECT_EQ(WideBufScan(buffer, u'l'), buffer + 2);
  // Searching for NUL finds the terminator, whereas a character that is missing gives null.
  EXPECT_EQ(WideBufScan(buffer, u'\0'), buffer + 5);
  EXPECT_EQ(WideBufScan(buffer, u'x'), nullptr);
  // Copied from front to back, the first h would overwrite the e before it was read and spread
  // through the text. The move also covers the NUL at index 5, so the result is read with an
  // explicit length.
  WideBufMove(buffer + 1, buffer, 5);  // overlapping
  EXPECT_EQ(std::u16string(buffer, 6), u"hhello");
  WideBufCopyMax(buffer, u"abcdef", 3);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  WideBufCopyMax(buffer, u"ab", 9);
  EXPECT_EQ(std::u16string(buffer), u"ab") << "stops at the source's NUL";
  char16_t* copy = WideBufNew(buffer);
  EXPECT_EQ(std::u16string(copy), u"ab");
  // The copy is sized by its text, not by the source buffer: two characters and the NUL make 6
  // bytes.
  EXPECT_EQ(WideBufSize(copy), 4u + 6u);
  EXPECT_EQ(WideBufNew(nullptr), nullptr);
  // The copy has memory of its own, so both buffers are freed, each with WideBufFree.
  WideBufFree(copy);
  WideBufFree(buffer);
  const std::u16string text = u"xyz";
  EXPECT_EQ(WideTextLastCharAddress(text), text.data() + 2);
  EXPECT_EQ(WideTextLastCharAddress(u""), nullptr);
}

// Strings of a module's table by identifier, and resource-string references
// to the table or to an ANSI text.
TEST(StringTables, LoadStringAndResourceStrings) {
  // Id 1 lies in block 1 and ids 17 and 18 in block 2, as 17 div 16 + 1 = 2. Id 0 is therefore an
  // empty slot of a block that exists, while 40 falls into block 3, which nothing here creates.
  TStringTable table;
  table.Add(1, u"one");
  table.Add(17, u"seventeen");
  table.Add(18, u"");
  table.Add(1, u"ONE");  // replaced
  EXPECT_THROW(table.Add(65536, u"x"), classlib::ERangeError);

  char16_t buffer[8];
  struct Case {
    uint32_t id;
    int max;
    int answer;
    std::u16string text;
  } cases[] = {
      {1, 8, 3, u"ONE"},
      {17, 8, 7, u"sevente"},     // max - 1 characters and a NUL
      {17, 0, 9, u""},            // the length only
      {18, 8, 0, u""},            // an empty entry
      {0, 8, 0, u""},             // an empty slot of an existing block
      {40, 8, 0, u""},            // a missing block
      {0xFFFFFFFFu, 8, 3, u"ONE"},  // high bits all ones: negated to 1
  };
  for (const Case& c : cases) {
    std::fill(std::begin(buffer), std::end(buffer), u'~');
    EXPECT_EQ(LoadStringFromTable(&table, c.id, buffer, c.max), c.answer) << c.id;
    // With a max of 0 or an answer of 0 the buffer may still hold tildes and no NUL, so it is read
    // as a text only after characters were copied.
    if (c.max > 0 && c.answer > 0) {
      EXPECT_EQ(std::u16string(buffer), c.text) << c.id;
    }
  }
  // A null buffer asks for the length, whatever max says.
  EXPECT_EQ(LoadStringFromTable(&table, 1, nullptr, 8), 3);
  EXPECT_EQ(WideLoadString(nullptr, 1, buffer, 8), 0) << "a module without a table";

  const TResStringRec fromTable{&table, 17};
  EXPECT_EQ(ResourceStringAsWide(&fromTable), u"seventeen");
  const char* sjis = "\x93\xfa\x96\x7b";
  const char* utf8 = "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9";
  // Below 65536 an identifier is a table id, so the address of a literal is told apart by its size
  // and needs no module. Literals last as long as the program, so the stored address stays valid.
  const TResStringRec ansi{nullptr, reinterpret_cast<std::uintptr_t>(sjis)};
  const TResStringRec marked{nullptr, reinterpret_cast<std::uintptr_t>(utf8)};
  // Without the three mark bytes the text is read in the default code page; with them, as in the
  // next check, it is UTF-8 and the mark is left out of the result.
  EXPECT_EQ(ResourceStringAsWide(&ansi), u"日本");
  EXPECT_EQ(ResourceStringAsWide(&marked), u"été");
  EXPECT_EQ(ResourceStringAsWide(nullptr), u"");
}
