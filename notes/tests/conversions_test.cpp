// Errors, text and time conversions, item values and summary buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "notes/conversions.h"
#include "notes/errors.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/values.h"
#include "platform/text/cp932.h"
#include "tests/api_fixture.h"

using namespace parvane::notes;
using parvane::classlib::EncodeDate;
using parvane::classlib::EncodeTime;
using parvane::text::cp932;
namespace api = parvane::notesapi;

namespace {

std::string raw(WORD type, const std::string& value) { return api::rawValue(type, value); }

// The size is passed explicitly because raw values contain NULs, and so that a value cut with
// substr is judged by its shortened length.
Variant valueOf(const std::string& rawValue) { return ItemValueToVariant(rawValue.data(), rawValue.size()); }

}  // namespace

// The code is the low word without its top two bits: 0x4225 and 0x8225 both reduce to 0x225, while
// 0x3FFE lies within the remaining fourteen bits and comes through whole. The message shows it as
// four hexadecimal digits.
TEST(CheckNotesStatus, StatusesBecomeExceptionsWithTheErrorNumber) {
  EXPECT_NO_THROW(CheckNotesStatus(0));
  EXPECT_NO_THROW(CheckNotesStatus(0x10000));  // only the low 16 bits count
  std::string deleted = NotesErrorText(0x225);
  ASSERT_FALSE(deleted.empty());
  struct Case {
    std::uint32_t status;
    std::int32_t code;
    std::string message;
  } cases[] = {
      {0x4225, 0x225, "Error $0225:" + deleted},  // a flag bit besides the code
      {0x8225, 0x225, "Error $0225:" + deleted},
      {0x0225, 0x225, "Error $0225:" + deleted},
      {0x3FFE, 0x3FFE, "Error $3FFE:General Notes Error"},  // Notes has no text for it
      {0x002A, 0x2A, "Error $002A:General Notes Error"},
  };
  for (const auto& c : cases) {
    try {
      CheckNotesStatus(c.status);
      ADD_FAILURE() << c.status << " raised nothing";
    } catch (const ELotusNotes& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.status;
      EXPECT_EQ(e.message(), c.message) << c.status;
    }
  }
}

TEST(Exceptions, UserCancelAndFormulaCompileMessages) {
  ELnUserCancel cancel;
  EXPECT_EQ(cancel.ErrorCode(), -1);
  EXPECT_EQ(cancel.message(), "User cancelled Notes session");
  EXPECT_NE(dynamic_cast<const ELotusNotes*>(&cancel), nullptr);

  // The last two arguments are the position of the compile error: offset 7 and length 3 end the
  // message as "(at 7:3)".
  ELnFormulaCompile e(0x320, "Error $0320:x", ERR_FORMULA_SYNTAX, 7, 3);
  std::string text = NotesErrorText(ERR_FORMULA_SYNTAX);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(e.CompileErrorText(), text);
  EXPECT_EQ(e.message(), "Error $0320:x: " + text + " (at 7:3)");
  EXPECT_EQ(e.CompileErrorOffset(), 7);
  EXPECT_EQ(e.CompileErrorLength(), 3);
  EXPECT_EQ(ELotusNotes("plain").ErrorCode(), 0);
}

// Each NUL turns into CR LF, the last one included, so a buffer that ends in NUL gives text that
// ends in a line break. Two NULs in a row leave an empty line between them.
TEST(MultiStrings, TextFromNulSeparatedPieces) {
  struct Case {
    std::string buffer;
    std::string text;
  } cases[] = {
      {std::string("a\0b\0", 4), "a\r\nb\r\n"},
      {std::string("a\0b", 3), "a\r\nb"},
      {"", ""},
      {std::string("\0", 1), "\r\n"},
      {"abc", "abc"},  // no NUL at all: never read past the length
      {std::string("a\0\0b", 4), "a\r\n\r\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(MultiStringToText(c.buffer), c.text);
  // Only `length` bytes are looked at, whatever follows.
  const char unterminated[] = {'x', 'y', 'z'};
  EXPECT_EQ(MultiStringToText(unterminated, 2), "xy");
}

// Every line is ended by a NUL, and text with breaks gets one more NUL to close the list: "x", CR
// LF, "y" becomes x, NUL, y, NUL, NUL, which is 5 bytes. A trailing break adds an empty last line,
// so "x", CR LF gives x and three NULs.
TEST(MultiStrings, TextToPieces) {
  struct Case {
    std::string text;
    std::string buffer;
    bool breaks;
  } cases[] = {
      {"x", std::string("x\0", 2), false},
      {"x\r\ny", std::string("x\0y\0\0", 5), true},
      {"x\r\n", std::string("x\0\0\0", 4), true},
      {"", std::string("\0", 1), false},
      {"a\nb", std::string("ab\0", 3), false},  // LF alone is dropped
  };
  for (const auto& c : cases) {
    MultiString m = TextToMultiString(c.text);
    EXPECT_EQ(m.buffer, c.buffer) << c.text;
    EXPECT_EQ(m.size, c.buffer.size()) << c.text;
    EXPECT_EQ(m.hasBreaks, c.breaks) << c.text;
  }
}

// Innards[1] is printed before Innards[0], file before note, and each is padded to eight digits,
// so 0x89EF appears as 000089EF and the length is fixed.
TEST(Identifiers, UnidAsHexadecimal) {
  UNID u{};
  u.File.Innards[1] = 0x0123ABCD;
  u.File.Innards[0] = 0x89EF;
  u.Note.Innards[1] = 0xFFFFFFFF;
  u.Note.Innards[0] = 0x1;
  EXPECT_EQ(UNIDToHex(u, true), "0123ABCD:000089EF-FFFFFFFF:00000001");
  EXPECT_EQ(UNIDToHex(u, false), "0123ABCD000089EFFFFFFFFF00000001");
  EXPECT_EQ(UNIDToHex(UNID{}, true).size(), 35u);
}

// A FONTID packs four bytes, from the lowest up: face, style, colour and size. Face 4, style 5,
// colour 0x12 and size 14 (0x0E) give 0x0E120504. A setter must clear its own byte first, or style
// 0 would leave the 5 in place.
TEST(Fonts, BitFieldsAndTesters) {
  FONTID id = 0;
  FontSetFaceId(id, 4);
  FontSetStyle(id, 0x05);
  FontSetColor(id, 0x12);
  FontSetSize(id, 14);
  EXPECT_EQ(id, 0x0E120504u);
  EXPECT_EQ(FontGetColor(id), 0x12);
  FontSetStyle(id, 0);
  EXPECT_EQ(id, 0x0E120004u);
  EXPECT_EQ(DefaultFontId(), 0x0A000001u);

  // The top four bits form one value, not four flags: 0x9000 contains the bits of both 0x1000 and
  // 0x8000. The testers must compare the whole group, since a single-bit test would report
  // embossed text as superscript and as shadow.
  struct Case {
    WORD low;
    bool super, sub, shadow, extrude;
  } cases[] = {
      {0x1000, true, false, false, false},
      {0x9000, false, false, false, false},  // emboss: neither superscript nor shadow
      {0xA000, false, false, false, true},  // nor is 0xA000 subscript
      {0x2000, false, true, false, false},
      {0x8000, false, false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FontIsSuperscript(c.low), c.super) << std::hex << c.low;
    EXPECT_EQ(FontIsSubscript(c.low), c.sub) << std::hex << c.low;
    EXPECT_EQ(FontIsShadow(c.low), c.shadow) << std::hex << c.low;
    EXPECT_EQ(FontIsExtrude(c.low), c.extrude) << std::hex << c.low;
  }
  EXPECT_TRUE(FontIsBold(0x0100));
  EXPECT_TRUE(FontIsItalic(0x0200));
  EXPECT_TRUE(FontIsUnderline(0x0400));
  EXPECT_TRUE(FontIsStrikeout(0x0800));
  EXPECT_FALSE(FontIsBold(0x00FF));  // the face byte is not an attribute
}

TEST(CharacterSets, RoundTripsWithoutCutting) {
  std::u16string wide = u"会議室ｶﾅ abc ";
  for (int i = 0; i < 8; ++i) wide += wide;  // long enough to overflow any fixed buffer
  Lmbcs l = WideToLMBCS(wide);
  EXPECT_EQ(LMBCSToWide(l), wide);
  std::string native = cp932(wide);
  EXPECT_EQ(LMBCSToNative(l), native);
  EXPECT_EQ(NativeToLMBCS(native), l);
  EXPECT_EQ(LMBCSToNative(Lmbcs()), "");
}

TEST(Times, TimeDateAndDateTime) {
  // Written in Tokyo, read as the writer saw it.
  TIMEDATE t = parvane::notesapi::fixture::timeDate(2024, 3, 1, 9, 30, 15, 540);
  EXPECT_DOUBLE_EQ(TIMEDATEToDateTime(t), EncodeDate(2024, 3, 1) + EncodeTime(9, 30, 15, 0));

  TDateTime x = EncodeDate(2023, 12, 31) + EncodeTime(23, 59, 58, 120);
  // The tolerance of 1e-9 day is about 0.09 ms, so losing one hundredth of a second would fail.
  // The 120 ms are 12 whole hundredths and survive the trip.
  EXPECT_NEAR(TIMEDATEToDateTime(DateTimeToTIMEDATE(x)), x, 1e-9);

  TIME dateOnly{};
  dateOnly.year = 2024, dateOnly.month = 2, dateOnly.day = 29;
  // Time fields of -1 mean that there is no time of day; the conversion then gives midnight of the
  // date.
  dateOnly.hour = dateOnly.minute = dateOnly.second = dateOnly.hundredth = -1;
  dateOnly.zone = 540;
  ASSERT_FALSE(TimeLocalToGM(&dateOnly));
  EXPECT_DOUBLE_EQ(TIMEDATEToDateTime(dateOnly.GM), EncodeDate(2024, 2, 29));

  // The date fields stay zero, and the result is a bare fraction of a day: 10:20 is 620 of 1440
  // minutes, about 0.4306.
  TIME timeOnly{};
  timeOnly.hour = 10, timeOnly.minute = 20, timeOnly.zone = 540;
  ASSERT_FALSE(TimeLocalToGM(&timeOnly));
  EXPECT_NEAR(TIMEDATEToDateTime(timeOnly.GM), EncodeTime(10, 20, 0, 0), 1e-9);

  TIMEDATE bad{};
  bad.Innards[0] = 0xFFFFFFF0;  // past the end of a day
  bad.Innards[1] = 2460000;
  EXPECT_EQ(TIMEDATEToDateTime(bad), 0);
}

// Null and Empty differ: Null stands for an empty list or a value too short for its type, Empty
// for a type that is not converted. Lists become arrays only from two entries on, so a caller must
// ask IsArray before indexing.
TEST(ItemValues, VariantsByType) {
  Variant v = valueOf(raw(TYPE_NUMBER, api::encodeNumber(2.5)));
  EXPECT_DOUBLE_EQ(v.AsDouble(), 2.5);

  EXPECT_TRUE(valueOf(raw(TYPE_NUMBER_RANGE, api::encodeNumberRange({}))).IsNull());
  v = valueOf(raw(TYPE_NUMBER_RANGE, api::encodeNumberRange({7})));
  EXPECT_FALSE(v.IsArray());  // one entry is a scalar
  EXPECT_DOUBLE_EQ(v.AsDouble(), 7);
  v = valueOf(raw(TYPE_NUMBER_RANGE, api::encodeNumberRange({1, 2, 3})));
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v.ArrayHighBound(), 2);
  EXPECT_DOUBLE_EQ(v[2].AsDouble(), 3);

  TIMEDATE t = parvane::notesapi::fixture::timeDate(2024, 3, 1, 9, 0, 0, 540);
  v = valueOf(raw(TYPE_TIME, api::encodeTime(t)));
  EXPECT_EQ(v.VarType(), parvane::classlib::varDate);
  EXPECT_DOUBLE_EQ(v.AsDateTime(), EncodeDate(2024, 3, 1) + EncodeTime(9, 0, 0, 0));
  v = valueOf(raw(TYPE_TIME_RANGE, api::encodeTimeRange({t, t})));
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v.ArrayHighBound(), 1);

  v = valueOf(raw(TYPE_TEXT, WideToLMBCS(u"一行目").bytes() + std::string("\0", 1) + "two"));
  EXPECT_EQ(v.AsString(), cp932(u"一行目\r\ntwo"));

  EXPECT_TRUE(valueOf(raw(TYPE_TEXT_LIST, api::encodeTextList({}))).IsNull());
  v = valueOf(raw(TYPE_TEXT_LIST, api::encodeTextList({WideToLMBCS(u"東京").bytes()})));
  EXPECT_FALSE(v.IsArray());
  EXPECT_EQ(v.AsString(), cp932(u"東京"));
  v = valueOf(raw(TYPE_TEXT_LIST, api::encodeTextList({"a", WideToLMBCS(u"大阪").bytes()})));
  ASSERT_TRUE(v.IsArray());
  EXPECT_EQ(v[1].AsWideString(), u"大阪");

  EXPECT_TRUE(valueOf(raw(TYPE_COMPOSITE, "xx")).IsEmpty());  // other types: Unassigned
  // Damaged values never read past their length.
  EXPECT_TRUE(valueOf(raw(TYPE_NUMBER, "1234")).IsNull());
  std::string range = raw(TYPE_NUMBER_RANGE, api::encodeNumberRange({1, 2, 3}));
  // One missing byte makes the whole range Null; the entries that are still complete are not
  // returned on their own.
  EXPECT_TRUE(valueOf(range.substr(0, range.size() - 1)).IsNull());
  std::string list = raw(TYPE_TEXT_LIST, api::encodeTextList({"abc", "def"}));
  EXPECT_TRUE(valueOf(list.substr(0, list.size() - 2)).IsNull());
  EXPECT_TRUE(ItemValueToVariant(nullptr, 0).IsNull());
}

namespace {

// A summary buffer as a search hands it out.
std::string summaryBuffer(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string table(4 + 4 * items.size(), '\0');
  std::string data;
  for (std::size_t i = 0; i < items.size(); ++i) {
    WORD nl = static_cast<WORD>(items[i].first.size()), vl = static_cast<WORD>(items[i].second.size());
    std::memcpy(&table[4 + 4 * i], &nl, 2);
    std::memcpy(&table[6 + 4 * i], &vl, 2);
    data += items[i].first + items[i].second;
  }
  // The total includes the table, and being a word it limits a buffer built here to 65535 bytes.
  WORD total = static_cast<WORD>(table.size() + data.size()), count = static_cast<WORD>(items.size());
  std::memcpy(&table[0], &total, 2);
  std::memcpy(&table[2], &count, 2);
  return table + data;
}

}  // namespace

TEST(SummaryBuffers, WalkedIntoNameValueLines) {
  std::string buffer = summaryBuffer({
      {"Subject", raw(TYPE_TEXT, WideToLMBCS(u"件名").bytes())},
      {"Size", raw(TYPE_NUMBER, api::encodeNumber(42))},
      {"Tags", raw(TYPE_TEXT_LIST, api::encodeTextList({"a", "b"}))},
      {"Body", raw(TYPE_COMPOSITE, "zz")},
  });
  std::string lines;
  WalkSummaryBuffer(buffer.data(), AppendSummaryLine, &lines);
  // Lines begin with CR LF instead of ending with it, each list entry is followed by a semicolon,
  // and the composite value leaves nothing after the equals sign.
  EXPECT_EQ(lines, "\r\nSubject=" + cp932(u"件名") + "\r\nSize=42\r\nTags=a;b;\r\nBody=");

  // A table whose total length ends inside the second item stops after the first.
  WORD cut = static_cast<WORD>(4 + 8 + 7 + raw(TYPE_TEXT, WideToLMBCS(u"件名").bytes()).size() + 3);
  std::string shortened = summaryBuffer({{"Subject", raw(TYPE_TEXT, WideToLMBCS(u"件名").bytes())},
                                         {"Size", raw(TYPE_NUMBER, api::encodeNumber(42))}});
  // Only the total is overwritten. The count still says 2, so the walker has to respect both.
  std::memcpy(&shortened[0], &cut, 2);
  lines.clear();
  WalkSummaryBuffer(shortened.data(), AppendSummaryLine, &lines);
  EXPECT_EQ(lines, "\r\nSubject=" + cp932(u"件名"));
}

// ---- Items written into a note ----------------------------------------------------

namespace {

// Items are appended to an open note and read back through the same handle, without saving it. The
// note is closed before the database it belongs to.
class AppendTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    data().createDatabase("d.nsf", u"D");
    ASSERT_EQ(NSFDbOpen("d.nsf", &db_), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
  }
  void TearDown() override {
    NSFNoteClose(note_);
    NSFDbClose(db_);
    DataFolderTest::TearDown();
  }
  // The values (without type word) of every item of the name, in order.
  std::vector<std::string> values(const char* name) {
    std::vector<std::string> out;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    STATUS s = NSFItemInfo(note_, name, static_cast<WORD>(std::strlen(name)), &item, &type, &value, &length);
    while (s == NOERROR) {
      auto p = static_cast<const char*>(OSLockBlock(value));
      // The length includes the two-byte type word, hence the offset and the subtraction. The
      // bytes are copied while the block is locked, because the pointer is not valid after the
      // unlock.
      out.emplace_back(p + 2, length - 2);
      OSUnlockBlock(value);
      s = NSFItemInfoNext(note_, item, name, static_cast<WORD>(std::strlen(name)), &item, &type, &value, &length);
    }
    return out;
  }
  DBHANDLE db_ = NULLHANDLE;
  NOTEHANDLE note_ = NULLHANDLE;
};

}  // namespace

TEST_F(AppendTest, LongValuesBecomeSeveralValidItems) {
  // 130001 bytes of plain text: 65000, 65000 and 1.
  std::string text(130001, 'a');
  AppendItemValue(note_, ITEM_SUMMARY, Lmbcs("T"), TYPE_TEXT, text);
  auto parts = values("T");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].size(), 65000u);
  EXPECT_EQ(parts[1].size(), 65000u);
  EXPECT_EQ(parts[2].size(), 1u);

  // Japanese text (three bytes a character) is cut between characters.
  std::u16string wide(30000, u'漢');
  // The value has 1 + 3 * 30000 = 90001 bytes. A cut at byte 65000 would split a character, since
  // one ends at 1 + 3 * 21666 = 64999.
  Lmbcs l = WideToLMBCS(u"x" + wide);
  AppendItemValue(note_, 0, Lmbcs("J"), TYPE_TEXT, l.bytes());
  parts = values("J");
  ASSERT_GE(parts.size(), 2u);
  std::u16string joined;
  for (const auto& p : parts) {
    EXPECT_LE(p.size(), kItemValueLimit);
    std::u16string w = LMBCSToWide(Lmbcs(p));
    EXPECT_EQ(WideToLMBCS(w).bytes(), p);  // each piece is whole characters
    joined += w;
  }
  EXPECT_EQ(joined, u"x" + wide);

  // A text list is cut between entries.
  std::vector<std::string> entries(300, std::string(500, 'e'));
  // The entries hold 150000 bytes of text, too much for two items. Each item needs its own entry
  // count, so every piece must decode as a list by itself.
  AppendItemValue(note_, 0, Lmbcs("L"), TYPE_TEXT_LIST, api::encodeTextList(entries));
  parts = values("L");
  ASSERT_EQ(parts.size(), 3u);
  std::size_t count = 0;
  for (const auto& p : parts) {
    auto decoded = api::decodeTextList(p);
    ASSERT_TRUE(decoded.has_value());
    count += decoded->size();
  }
  EXPECT_EQ(count, 300u);

  // Rich text is cut at record starts: 20 records of 4000 bytes.
  std::string records;
  for (int i = 0; i < 20; ++i) {
    std::string r(4000, 'r');
    // The 0xFF says that a 16-bit length follows: 4000 is 0x0FA0, stored low byte first as A0 0F,
    // and it includes these four header bytes.
    r[0] = char(0x85), r[1] = char(0xFF), r[2] = char(4000 & 0xFF), r[3] = char(4000 >> 8);
    records += r;
  }
  AppendItemValue(note_, 0, Lmbcs("R"), TYPE_COMPOSITE, records);
  parts = values("R");
  ASSERT_EQ(parts.size(), 2u);
  // Sixteen records make 64000 bytes; a seventeenth would bring 68000, so the last four go to the
  // second item.
  EXPECT_EQ(parts[0].size(), 64000u);
  EXPECT_EQ(static_cast<unsigned char>(parts[1][1]), 0xFF);

  // A short value is one item, written exactly.
  AppendItemValue(note_, 0, Lmbcs("S"), TYPE_TEXT, "short");
  EXPECT_EQ(values("S"), std::vector<std::string>{"short"});
  EXPECT_TRUE(ItemIsPresent(note_, Lmbcs("S")));
  EXPECT_FALSE(ItemIsPresent(note_, Lmbcs("Nope")));
}

// Quotes and backslashes each get a backslash in front. The scan must step over double-byte
// characters whole: 表 is 0x95 0x5C in CP932, and doubling its second byte would damage the text,
// while the real quote after it still needs its escape.
TEST(Formulas, TextsAreQuotedWithEscapes) {
  struct Case {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"c:\\dir", "\"c:\\\\dir\""},
      {"", "\"\""},
      // The trail byte of 表 is a backslash: it stays as it is.
      {cp932(u"表\""), "\"" + cp932(u"表") + "\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormulaQuote(c.text), c.quoted) << c.text;
}
