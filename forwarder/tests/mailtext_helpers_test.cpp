// The conversions of the mail text, case by case.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>

#include "forwarder/encoders.h"
#include "forwarder/headers.h"
#include "forwarder/mailtext.h"
#include "forwarder/rfcdate.h"
#include "mailtext/base64.h"
#include "mailtext/pzconv.h"
#include "notes/richtext.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "tests/filesupport.h"

using namespace parvane::forwarder;
using parvane::text::cp932;

namespace {

std::string U8(std::u16string_view s) { return parvane::text::utf16ToUtf8(s); }

// Sets TZ for one test and restores it.
class ZoneGuard {
 public:
  // The old value is copied before setenv, which may invalidate the pointer from getenv. A flag of
  // its own tells an unset TZ from an empty one, and tzset makes the C library read the new value.
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

parvane::os::TimePoint utc(int y, unsigned m, unsigned d, int h) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{h};
}

}  // namespace

TEST(RfcDate, NamesAndZones) {
  EXPECT_EQ(RfcDayName(1), "Sun");
  EXPECT_EQ(RfcDayName(7), "Sat");
  EXPECT_EQ(RfcMonthName(1), "Jan");
  EXPECT_EQ(RfcMonthName(12), "Dec");
  // Numbers outside 1 to 7 and 1 to 12 give an empty name instead of reading past a table.
  for (int bad : {0, 8, -1}) EXPECT_EQ(RfcDayName(bad), "") << bad;
  for (int bad : {0, 13}) EXPECT_EQ(RfcMonthName(bad), "") << bad;

  // The same time serves all cases, so the zone printed comes from the first argument alone. That
  // argument is hours and minutes as one decimal number with the sign reversed: -530 prints as
  // "+0530" and 500 as "-0500".
  const ZonedTime t{2024, 4, 1, 9, 5, 7, 0};
  struct {
    int zone;
    const char* text;
  } cases[] = {{-900, "Mon, 1 Apr 2024 09:05:07 +0900"},
               {0, "Mon, 1 Apr 2024 09:05:07 +0000"},
               {500, "Mon, 1 Apr 2024 09:05:07 -0500"},
               {-530, "Mon, 1 Apr 2024 09:05:07 +0530"}};
  for (const auto& c : cases) EXPECT_EQ(FormatRfcDate(c.zone, t), c.text);

  // Minutes east of UTC become that reversed number, with hours and minutes split: 330 is 5 h 30
  // min and gives -530, -570 gives 930, 345 gives -545.
  struct {
    int offset, zone;
  } offsets[] = {{540, -900}, {330, -530}, {-240, 400}, {0, 0}, {-570, 930}, {345, -545}};
  for (const auto& o : offsets) EXPECT_EQ(RfcZoneOfOffset(o.offset), o.zone) << o.offset;
}

TEST(RfcDate, LocalOffsetIsTakenAtTheInstant) {
  struct {
    const char* zone;
    parvane::os::TimePoint at;
    const char* suffix;
  } cases[] = {
      {"Asia/Kolkata", utc(2024, 1, 15, 12), " +0530"},
      {"UTC", utc(2024, 1, 15, 12), " +0000"},
      {"America/New_York", utc(2024, 7, 15, 12), " -0400"},  // daylight saving
      {"America/New_York", utc(2024, 1, 15, 12), " -0500"},
      {"Asia/Tokyo", utc(2024, 3, 31, 20), " +0900"},
  };
  for (const auto& c : cases) {
    // Lives for one round of the loop, so TZ is restored before the next zone is set.
    ZoneGuard zone(c.zone);
    const std::string text = FormatLocalRfcDate(c.at);
    // The last six characters are the blank, the sign and four digits. New York appears twice
    // because its offset must follow the date being formatted and not the day the test runs.
    EXPECT_EQ(text.substr(text.size() - 6), c.suffix) << c.zone << ": " << text;
  }
  ZoneGuard tokyo("Asia/Tokyo");
  // 20:00 UTC plus nine hours is 05:00 on the next day, so day name, day and month all have to
  // come from local time.
  EXPECT_EQ(FormatLocalRfcDate(utc(2024, 3, 31, 20)), "Mon, 1 Apr 2024 05:00:00 +0900");
}

TEST(RfcDate, NotesTimeKeepsItsOwnOffset) {
  TIME t{};
  t.year = 2024;
  t.month = 7;
  t.day = 1;
  t.hour = 8;
  t.minute = 30;
  t.second = 0;
  // Minutes east of UTC without daylight saving; dst adds an hour. -300 + 60 is -240, which prints
  // as "-0400", while the clock time 08:30 stays as it was stored.
  t.zone = -300;
  t.dst = 1;
  auto zoned = ZonedTimeOf(t);
  ASSERT_TRUE(zoned);
  EXPECT_EQ(FormatRfcDate(RfcZoneOfOffset(zoned->offsetMinutes), *zoned), "Mon, 1 Jul 2024 08:30:00 -0400");
  t.zone = 540;
  t.dst = 0;
  zoned = ZonedTimeOf(t);
  EXPECT_EQ(FormatRfcDate(RfcZoneOfOffset(zoned->offsetMinutes), *zoned), "Mon, 1 Jul 2024 08:30:00 +0900");

  // A TIME of zeros holds no valid date, and one with -1 in its clock fields holds a date only;
  // neither gives a zoned time.
  TIME missing{};
  EXPECT_FALSE(ZonedTimeOf(missing));
  TIME dateOnly = t;
  dateOnly.hour = dateOnly.minute = dateOnly.second = -1;
  EXPECT_FALSE(ZonedTimeOf(dateOnly));
}

// An escaped character becomes "x" and two upper-case hex digits, so ":" (0x3A) turns into "x3A".
// Working on characters matters because 表 is 0x95 0x5C in CP932, and a bytewise pass would take
// its second byte for a backslash. A character CP932 lacks counts as "?", hence "x3F". A plain "x"
// is left alone, so the result cannot be turned back with certainty.
TEST(MailTextHelpers, EscapeFileNameWorksOnCharacters) {
  struct {
    std::u16string in, out;
  } cases[] = {
      {u"a:b.txt", u"ax3Ab.txt"},
      {u"表.txt", u"表.txt"},          // trail byte 0x5C
      {u"ソフト|1", u"ソフトx7C1"},    // trail byte 0x5C, then a real bar
      {u"能力.doc", u"能力.doc"},
      {u"a\tb\x01", u"ax09bx01"},
      {u"\\/:,;*?<>|\"", u"x5Cx2Fx3Ax2Cx3Bx2Ax3Fx3Cx3Ex7Cx22"},
      {u"絵\U0001F600.png", u"絵x3F.png"},  // not in CP932
      {u"plain name.bin", u"plain name.bin"},
      {std::u16string(u"a\0b.txt", 7), u"ax00b.txt"},  // a NUL never reaches the mail
  };
  for (const auto& c : cases) EXPECT_EQ(U8(EscapeFileName(c.in)), U8(c.out)) << U8(c.in);
}

// Every attachment gets a name a reader can save it under: one made from its
// number when its own is empty or names no file.
TEST(MailTextHelpers, AttachmentFileNames) {
  // A name made only of dots and blanks, the ideographic space included, is replaced by "ATT" and
  // the number in five digits. Path characters are escaped instead, so "../x" stays the
  // attachment's own name, but as a single file name without a slash.
  struct {
    std::u16string in;
    int number;
    std::u16string out;
    bool generated;
  } cases[] = {
      {u"report.pdf", 1, u"report.pdf", false},
      {u"", 1, u"ATT00001", true},
      {u"", 12, u"ATT00012", true},
      {u"..", 3, u"ATT00003", true},
      {u" . \u3000", 4, u"ATT00004", true},
      {u"../x", 5, u"..x2Fx", false},
      {u"/", 6, u"x2F", false},
      {std::u16string(u"\0", 1), 7, u"x00", false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of what is expected, so a call that leaves the flag untouched fails
    // in either case.
    bool generated = !c.generated;
    EXPECT_EQ(U8(AttachmentFileName(c.in, c.number, &generated)), U8(c.out)) << U8(c.in);
    EXPECT_EQ(generated, c.generated) << U8(c.in);
  }
}

// A half-width kana and its sound mark become one full-width letter; everything else stays
// half-width, so ﾃﾞｰﾀ gives デｰﾀ. A mark without a partner stays: ｱ has no voiced form, and a
// leading mark has nothing before it. Type 1, UTF-8, returns the text as it came.
TEST(MailTextHelpers, JoinVoicedKana) {
  struct {
    std::u16string in, out;
  } cases[] = {
      {u"ｶﾞｷﾞｸﾞｹﾞｺﾞ", u"ガギグゲゴ"}, {u"ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", u"パピプペポ"}, {u"ｳﾞｧ", u"ヴｧ"},
      {u"ｱﾞ", u"ｱﾞ"},                 {u"ﾃﾞｰﾀ", u"デｰﾀ"},           {u"ﾞｶ", u"ﾞｶ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U8(JoinVoicedKana(c.in, 0)), U8(c.out)) << U8(c.in);
    EXPECT_EQ(U8(JoinVoicedKana(c.in, 1)), U8(c.in));
  }
}

// The part in angle brackets wins, then a word holding "@"; a text with neither comes back
// trimmed.
TEST(MailTextHelpers, AddressTexts) {
  struct {
    std::u16string in, out;
  } extracts[] = {{u"山田 太郎 <taro@acme.example>", u"taro@acme.example"},
                  {u"taro@acme.example", u"taro@acme.example"},
                  {u"  Taro Yamada  ", u"Taro Yamada"},
                  {u"Taro taro@x.example", u"taro@x.example"}};
  for (const auto& c : extracts) EXPECT_EQ(U8(ExtractMailAddress(c.in)), U8(c.out));

  // With true, each comma is followed by CR LF and a blank, which makes the list a folded header
  // value; semicolons count as separators too.
  EXPECT_EQ(U8(FormatAddressLines(u"a@b.example, c@d.example;e@f.example", true)),
            "a@b.example,\r\n c@d.example,\r\n e@f.example");
  EXPECT_EQ(U8(FormatAddressLines(u"a@b.example, c@d.example", false)), "a@b.example, c@d.example");
}

TEST(MailTextHelpers, MessageIds) {
  UNID unid{};
  unid.File.Innards[0] = 1;
  unid.File.Innards[1] = 0xABCDEF02;
  unid.Note.Innards[0] = 3;
  unid.Note.Innards[1] = 4;
  // The second word of each pair comes before the first, each as eight upper-case hex digits: File
  // {1, ABCDEF02} gives "ABCDEF02.00000001".
  EXPECT_EQ(MakeMessageId(unid, "acme.example"), "OFABCDEF02.00000001-ON00000004.00000003@acme.example");

  // An id needs its brackets, exactly one "@" with text before it, and ASCII without blanks or
  // doubled dots; a domain literal in square brackets is allowed.
  struct {
    const char* id;
    bool valid;
  } ids[] = {{"<a@b>", true},         {"<OF1.2-ON3.4@acme.example>", true}, {"<a.b@[10.0.0.1]>", true},
             {"a@b", false},          {"<a b@c>", false},                    {"<@b>", false},
             {"<a@b", false},         {"<a..b@c>", false},                   {"<\xE6\x97\xA5@c>", false},
             {"<a@b@c>", false}};
  for (const auto& c : ids) EXPECT_EQ(IsMsgId(c.id), c.valid) << c.id;
  // "<c d@e>" is dropped for its blank and the loose word is skipped, while a folded line between
  // ids counts as plain white space.
  EXPECT_EQ(MsgIdsOf("<a@b> junk <c d@e>\t<e@f>\r\n <g@h>"),
            (std::vector<std::string>{"<a@b>", "<e@f>", "<g@h>"}));
  EXPECT_EQ(MsgIdHeader("References", {"<a@b>", "<c@d>"}), "References: <a@b> <c@d>");

  parvane::notes::LinkDef link;
  link.ServerHint = "CN=Mail01/O=Acme";
  link.Link.File.Innards[0] = 0x11;
  link.Link.File.Innards[1] = 0x22;
  link.Link.View.File.Innards[0] = 0x33;
  link.Link.View.File.Innards[1] = 0x44;
  link.Link.Note = unid;
  // Of the server name only the common name is used. Then come the database and view ids and the
  // note's id, each pair again with its second word first.
  EXPECT_EQ(DocLinkNotesUrl(link),
            "Notes://Mail01/0000002200000011/0000004400000033/ABCDEF02000000010000000400000003");
}

// The repair of Shift_JIS characters written as "=10" + two bytes into
// quoted-printable UTF-8.
TEST(MailTextHelpers, RepairQuotedPrintable) {
  // The repair works only below a header that declares quoted-printable, so the cases need this
  // head to be touched at all.
  const std::string head = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  // 0x88 0x9F is 亜 in Shift_JIS, and its UTF-8 form is E4 BA 9C. Across a soft line break the
  // first new byte goes where the first old one stood and the rest follow after the break, so the
  // line structure survives. An incomplete sequence stays as it is, and a last line without an end
  // gets CR LF. After a boundary line a new part begins, and the encoding declared before no
  // longer applies.
  struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"escapes", head + "=10=88=9F\r\n", head + "=E4=BA=9C\r\n"},
      {"literal bytes", head + "x=10\x88\x9Fy\r\n", head + "x=E4=BA=9Cy\r\n"},
      {"across a soft line break", head + "abc=10=88=\r\n=9Fdef\r\n", head + "abc=E4=\r\n=BA=9Cdef\r\n"},
      {"two in a line", head + "=10=88=9F-=10=88=9F\r\n", head + "=E4=BA=9C-=E4=BA=9C\r\n"},
      {"cut short by the text's end", head + "x=10=88", head + "x=10=88\r\n"},
      {"cut short by a broken escape", head + "x=10=8", head + "x=10=8\r\n"},
      {"a soft break at the very end", head + "x=10=88=", head + "x=10=88=\r\n"},
      // Its own result holds "=10" again: the scan goes on after it.
      {"resumes after what it inserted", head + "=10=10=10\r\n", head + "=10=10\r\n"},
      {"not quoted-printable", "Content-Type: text/plain; charset=UTF-8\r\n\r\n=10=88=9F\r\n",
       "Content-Type: text/plain; charset=UTF-8\r\n\r\n=10=88=9F\r\n"},
      {"a boundary ends the part", head + "--=_b\r\n=10=88=9F\r\n", head + "--=_b\r\n=10=88=9F\r\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RepairQuotedPrintable(c.in), c.out) << c.name;
}

TEST(MailTextHelpers, BodyEncodings) {
  parvane::settings::ParvaneSettings s;
  // Works on the shared settings, so a switch set outside, such as Sj2jMode, stays in force until
  // it is set back.
  auto encode = [&](int type, bool convert, std::u16string_view text) {
    s.EncodeType = type;
    s.BodyEncode = convert;
    return EncodeBodyText(text, "plain", s);
  };
  const std::string iso = "Content-Type: text/plain; charset=\"iso-2022-jp\"";

  EncodedText e = encode(1, true, u"日本語\nです");
  EXPECT_EQ(e.headerLines,
            (std::vector<std::string>{"Content-Type: text/plain; charset=\"UTF-8\"", "Content-Transfer-Encoding: base64"}));
  // The LF of the input has become CR LF before the Base64 encoding, as mail text requires.
  EXPECT_EQ(parvane::mailtext::DecodeBase64Text(e.text), U8(u"日本語\r\nです"));

  // A lone CR, a lone LF and CR LF all count as one line end. ISO-2022-JP is 7-bit, so no transfer
  // encoding is declared.
  e = encode(0, true, u"abc\rdef\n.\r\n");
  EXPECT_EQ(e.headerLines, std::vector<std::string>{iso});
  EXPECT_EQ(e.text, "abc\r\ndef\r\n.\r\n");  // no dot doubling here

  e = encode(0, true, u"日本ｶﾞ");
  EXPECT_EQ(e.headerLines, std::vector<std::string>{iso});
  // ISO-2022-JP has no half-width kana, so ｶﾞ is widened to ガ before the conversion.
  EXPECT_EQ(e.text, SjisLineToJis(cp932(u"日本ガ"), false));
  // Selects the other converter, with the same widening before it.
  s.Sj2jMode = true;
  e = encode(0, true, u"日本ｶﾞ");
  EXPECT_EQ(e.text, parvane::mailtext::TPzConv().SjisToJis(cp932(u"日本ガ")));
  s.Sj2jMode = false;

  // Body conversion off: Shift_JIS, labelled and sent as what it is.
  e = encode(0, false, u"日本");
  EXPECT_EQ(e.headerLines, (std::vector<std::string>{"Content-Type: text/plain; charset=\"Shift_JIS\"",
                                                      "Content-Transfer-Encoding: base64"}));
  EXPECT_EQ(parvane::mailtext::DecodeBase64Text(e.text), cp932(u"日本"));
  // ASCII bytes are the same in both charsets, so even with the conversion off the text keeps the
  // ISO-2022-JP label and travels unencoded.
  e = encode(0, false, u"ascii only");
  EXPECT_EQ(e.headerLines, std::vector<std::string>{iso});
  EXPECT_EQ(e.text, "ascii only");

  // A line past 998 octets may not travel as text.
  const std::u16string longLine(1200, u'x');
  e = encode(0, true, longLine);
  EXPECT_EQ(e.headerLines.back(), "Content-Transfer-Encoding: base64");
  // The decoded text equals the input, so the long line was neither cut nor given a line end.
  EXPECT_EQ(parvane::mailtext::DecodeBase64Text(e.text), std::string(1200, 'x'));

  // 3,000 Japanese characters in UTF-8: Base64 lines of 76 characters.
  std::u16string many;
  // Cycles through 80 hiragana from あ on. There is no line break, so in ISO-2022-JP the text is
  // one line of about 6,000 octets, and type 0 has to use Base64 as well.
  for (int i = 0; i < 3000; ++i) many += static_cast<char16_t>(u'あ' + i % 80);
  for (int type : {0, 1}) {
    e = encode(type, true, many);
    for (std::string_view line : SplitTextLines(std::string_view(e.text))) ASSERT_LE(line.size(), 76u) << type;
  }
}

namespace {

// The bytes of a text part decoded strictly by the C library's iconv under
// the part's own label: nothing when any byte is not a character of it.
std::optional<std::string> iconvStrict(const std::string& charset, std::string in) {
  const iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // A label the library does not know fails the case just as bad bytes do.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Four bytes for each input byte are enough, since a single byte of half-width kana grows to
  // three in UTF-8. A full buffer would otherwise look like a refused text.
  std::string out(in.size() * 4 + 16, '\0');
  char* ip = in.data();
  char* op = out.data();
  std::size_t il = in.size(), ol = out.size();
  // iconv reports invalid and incomplete input as -1; il must also reach 0, so that all of the
  // input was read.
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && il == 0;
  iconv_close(cd);
  if (!ok) return std::nullopt;
  // ol is the room left over, and the difference is what was written.
  out.resize(out.size() - ol);
  return out;
}

std::string hexOf(std::string_view bytes) {
  static const char* const digits = "0123456789abcdef";
  std::string out;
  // Unsigned, because a byte from 0x80 up held in a signed char would give a negative index.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

// Every body text goes out under a charset that holds all of it: a text that
// Shift_JIS or ISO-2022-JP cannot carry (CP932's NEC and IBM extensions,
// characters CP932 lacks or holds only by a best-fit stand-in) is sent as
// UTF-8, whole, instead of being labelled with a charset a strict reader
// refuses or losing characters to "?". Judged by strict iconv and Python's
// strict codecs under the part's own label.
TEST(MailTextHelpers, BodyTextGoesUnderACharsetThatCarriesIt) {
  // Kana in half width show the difference between the charsets: Shift_JIS keeps ｶﾞｲﾄﾞ as it is,
  // while ISO-2022-JP must widen it, so only that case fills in reads. An escape character in the
  // text rules ISO-2022-JP out, since it would be read as a charset switch.
  struct Case {
    const char* name;
    std::u16string text;
    bool bodyEncode;
    std::string charset;   // the label expected
    std::u16string reads;  // what a strict reader gets, lines apart by CR LF; empty: the text
  } cases[] = {
      {"NEC row 13", u"丸数字①と単位㍉", true, "UTF-8", {}},
      {"NEC row 13, Shift_JIS chosen", u"丸数字①と単位㍉", false, "UTF-8", {}},
      {"NEC special ㈱", u"㈱山田商事\r\n御中", true, "UTF-8", {}},
      {"IBM extension 髙", u"髙橋様", false, "UTF-8", {}},
      {"IBM small roman numerals", u"ⅰⅱⅲ", true, "UTF-8", {}},
      {"outside the BMP", u"𠮷野家", true, "UTF-8", {}},
      {"another script", u"한국어와 日本語", false, "UTF-8", {}},
      {"best-fit only: yen sign", u"価格は¥100", true, "UTF-8", {}},
      {"escape in the text", u"colour \x1b[0m", true, "UTF-8", {}},
      {"JIS X 0208 only", u"普通の日本語です。\r\nＡＢＣ", true, "iso-2022-jp", {}},
      {"JIS X 0208 only, Shift_JIS chosen", u"普通の日本語です。\r\nＡＢＣ", false, "Shift_JIS", {}},
      {"row 84", u"凜と熙", true, "iso-2022-jp", {}},
      {"half-width kana widened", u"ｶﾞｲﾄﾞ", true, "iso-2022-jp", u"ガイド"},
      {"half-width kana kept", u"ｶﾞｲﾄﾞ", false, "Shift_JIS", {}},
      {"ASCII", u"plain text", false, "iso-2022-jp", {}},
  };
  parvane::settings::ParvaneSettings s;
  s.EncodeType = 0;
  std::vector<std::string> pythonArgs;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    s.BodyEncode = c.bodyEncode;
    const EncodedText e = EncodeBodyText(c.text, "plain", s);
    // front() on an empty list is undefined, so the test stops here instead.
    ASSERT_FALSE(e.headerLines.empty()) << c.name;
    EXPECT_EQ(e.headerLines.front(), "Content-Type: text/plain; charset=\"" + c.charset + "\"") << c.name;
    // The transfer encoding stands in the second header line if there is one; without it the text
    // is already the bytes as sent.
    const bool base64 = e.headerLines.size() > 1 && e.headerLines[1] == "Content-Transfer-Encoding: base64";
    const std::string bytes = base64 ? parvane::mailtext::DecodeBase64Text(e.text) : e.text;
    const std::string want = U8(c.reads.empty() ? c.text : c.reads);
    EXPECT_EQ(iconvStrict(c.charset, bytes), std::optional<std::string>(want)) << c.name;
    // Hex keeps the arguments plain ASCII, free of NUL bytes and of a second colon, which the
    // script's split could not handle.
    pythonArgs.push_back(c.charset + ":" + hexOf(bytes));
    expected.push_back(hexOf(want));
  }
  // One process checks all cases and prints one line for each argument. A refusal prints a line
  // too, so output and cases stay in step.
  const std::string out = parvane::forwarder::testing::RunPython(
      "import sys\n"
      "for arg in sys.argv[1:]:\n"
      "    charset, data = arg.split(':')\n"
      "    try:\n"
      "        print(bytes.fromhex(data).decode(charset, 'strict').encode('utf-8').hex())\n"
      "    except (LookupError, UnicodeDecodeError) as e:\n"
      "        print('refused', e)\n",
      pythonArgs);
  std::istringstream lines(out);
  for (const Case& c : cases) {
    std::string line;
    std::getline(lines, line);
    // The distance of c from the start of the array is its index.
    EXPECT_EQ(line, expected[static_cast<std::size_t>(&c - cases)]) << "Python: " << c.name;
  }
}

TEST(HeaderText, EncodedWordsAreWholeAndShort) {
  const parvane::mailtext::TPzConv conv;
  // A text whose one word fits keeps exactly the code converter's word.
  EXPECT_EQ(EncodedWords(u"週報", 0), std::vector<std::string>{conv.EncodeMimeHeader(cp932(u"週報"))});
  EXPECT_EQ(EncodedWords(u"週報", 1), std::vector<std::string>{"=?UTF-8?B?" + parvane::mailtext::base64Encode(U8(u"週報")) + "?="});

  // A word's text as UTF-8, B or Q, ISO-2022-JP or UTF-8.
  auto decode = [&](const std::string& w) {
    // A word is "=?charset?B?payload?=", and the search starts at 2 to skip the opening "=?". In
    // "=?UTF-8?B?QQ==?=", 16 characters long, q1 is 7 and q2 is 9, so the payload starts at 10 and
    // has 16 - 9 - 3 = 4 characters.
    const std::size_t q1 = w.find('?', 2), q2 = w.find('?', q1 + 1);
    const std::string charset = w.substr(2, q1 - 2);
    const std::string payload = w.substr(q2 + 1, w.size() - q2 - 3);
    std::string bytes;
    if (w[q1 + 1] == 'B') {
      bytes = parvane::mailtext::DecodeBase64Text(payload);
    } else {
      for (std::size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '=') {
          // "=" and two hex digits make one byte; the loop's own step passes the third character.
          // An underscore stands for a blank.
          bytes += static_cast<char>(std::stoi(payload.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          bytes += payload[i] == '_' ? ' ' : payload[i];
        }
      }
    }
    if (charset == "ISO-2022-JP") {
      // The last escape sequence must be the one back to ASCII, because each word is decoded from
      // a fresh start. No escape at all means the word was ASCII throughout.
      const std::size_t escape = bytes.rfind('\x1b');
      if (escape != std::string::npos) {
        EXPECT_EQ(bytes.substr(escape, 3), "\x1b(B") << "each word ends in ASCII";
      }
      return parvane::text::cp932ToUtf8(conv.JisToSjis(bytes));
    }
    EXPECT_EQ(charset, "UTF-8");
    return bytes;
  };
  // Some readers join adjacent B words of one charset before decoding: no B
  // word but the last may end in "=" filling unless a Q word follows it.
  auto joinable = [](const std::vector<std::string>& words) {
    // Written as i + 1 so that an empty list does not make size() - 1 wrap round.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      const bool b = words[i].find("?B?") != std::string::npos;
      const bool nextB = words[i + 1].find("?B?") != std::string::npos;
      const bool sameCharset = words[i].substr(0, words[i].find("?", 2)) == words[i + 1].substr(0, words[i + 1].find("?", 2));
      // The closing "?=" takes two characters, so the payload's last one is the third from the
      // end.
      if (b && nextB && sameCharset && words[i][words[i].size() - 3] == '=') return false;
    }
    return true;
  };

  // Half-width pairs, two-byte characters and ASCII alternate, so words get cut at many kinds of
  // places. A cut between ﾊ and its mark, or inside 表, would spoil the joined text.
  std::u16string mixed;
  for (int i = 0; i < 60; ++i) mixed += i % 7 == 0 ? std::u16string(u"ﾊﾟ") : std::u16string(u"表ソA");
  // An empty expected means the text itself. 資料送付 and the blank take 13 bytes in UTF-8 and each 長
  // adds 3, so a first word holding them never has a multiple of 3 bytes; plain Base64 would end
  // it in "=", which joinable refuses.
  struct {
    const char* name;
    std::u16string text;
    int type;
    std::u16string expected;
  } cases[] = {
      {"ISO-2022-JP", mixed, 0, JoinVoicedKana(mixed, 0)},
      {"UTF-8", mixed, 1, mixed},
      {"UTF-8 that never fills whole groups", u"資料送付 " + std::u16string(60, u'長'), 1, u""},
      {"ISO-2022-JP", u"資料送付 " + std::u16string(60, u'長'), 0, u""},
      {"characters ISO-2022-JP cannot carry", u"丸数字①と\U00020BB7野家" + std::u16string(30, u'表'), 0, u""},
  };
  for (const auto& c : cases) {
    const auto words = EncodedWords(c.text, c.type);
    // The rules for cutting are only tested if the text does not fit into one word.
    ASSERT_GT(words.size(), 1u) << c.name;
    std::string joined;
    for (const std::string& w : words) {
      EXPECT_LE(w.size(), 75u) << w;
      // Joined without a blank, since readers drop white space between adjacent encoded words; a
      // blank of the text must sit inside a word.
      joined += decode(w);
    }
    EXPECT_EQ(joined, U8(c.expected.empty() ? c.text : c.expected)) << c.name;
    EXPECT_TRUE(joinable(words)) << c.name;
  }
}

TEST(HeaderText, UnstructuredValues) {
  // The first member is the encoding type; the second, when true, puts each address on a line of
  // its own.
  HeaderEncoding iso{0, false}, utf8{1, false};
  struct {
    const char* name;
    std::u16string value;
    HeaderEncoding enc;
    std::string line;
  } cases[] = {
      {"separators and blanks survive", u"A; B,  \"C\"", iso, "Subject: A; B,  \"C\""},
      {"UTF-8 encodes only the words that need it", u"A; 表", utf8,
       "Subject: A; =?UTF-8?B?" + parvane::mailtext::base64Encode(U8(u"表")) + "?="},
      {"an ASCII text needs no word", u"A; B", utf8, "Subject: A; B"},
      // A folded ASCII Subject keeps its TABs as blanks outside any word.
      {"ASCII with TABs stays raw", u"bug demonstration\tmore text", utf8, "Subject: bug demonstration\tmore text"},
      {"ISO-2022-JP keeps ASCII raw", u"A; B", iso, "Subject: A; B"},
      {"non-ASCII is encoded", u"週報", iso,
       "Subject: " + parvane::mailtext::TPzConv().EncodeMimeHeader(cp932(u"週報"))},
      {"half-width kana alone is no raw byte", u"ｱｲｳ", iso,
       "Subject: =?ISO-2022-JP?B?" +
           parvane::mailtext::base64Encode(parvane::mailtext::TPzConv().SjisToJis(cp932(u"ｱｲｳ"))) + "?="},
      {"line ends and controls", u"first\r\n\r\nsecond\x01\x1b third\n", iso, "Subject: first second third"},
      {"blanks around the value", u"  padded   \r\n   ", iso, "Subject: padded"},
      {"empty", u"", iso, "Subject: "},
      {"text that looks like an encoded word", u"=?UTF-8?B?QQ==?=", iso,
       "Subject: =?ISO-2022-JP?B?" + parvane::mailtext::base64Encode("=?UTF-8?B?QQ==?=") + "?="},
  };
  // Line ends and controls in a value shrink to single blanks, since a CR LF kept as it is would
  // end the field and let the rest pass for another header. A text that already looks like an
  // encoded word is encoded once more, so that readers show it literally instead of decoding it.
  for (const auto& c : cases) EXPECT_EQ(EncodeHeaderText("Subject", c.value, c.enc), c.line) << c.name;

  // White space between words stays outside the encoded words, in every text
  // field: a TAB before a Japanese word stays a TAB; between two encoded words
  // it goes inside as a blank, as readers drop white space there.
  for (const char* field : {"Subject", "X-Parvane-DatabaseTitle", "X-Parvane-Path"}) {
    for (const HeaderEncoding& enc : {iso, utf8}) {
      auto words = [&](std::u16string_view text) {
        std::string joined;
        for (const std::string& w : EncodedWords(text, enc.encodeType)) joined += (joined.empty() ? "" : " ") + w;
        return joined;
      };
      auto unfolded = [](std::string line) {
        // Takes out the CR LF alone; the white space after it belongs to the value.
        for (std::size_t at; (at = line.find("\r\n")) != std::string::npos;) line.erase(at, 2);
        return line;
      };
      const std::string name = std::string(field) + (enc.encodeType == 1 ? " UTF-8" : " ISO-2022-JP");
      EXPECT_EQ(EncodeHeaderText(field, u"Re: TEST\tテスト", enc), std::string(field) + ": Re: TEST\t" + words(u"テスト"))
          << name;
      // 報告 and ① both need encoding, so they share one run and the two TABs between them become
      // two blanks inside it. The TAB and the blanks around the ASCII word stay outside.
      EXPECT_EQ(unfolded(EncodeHeaderText(field, u"週報\tWeekly  報告\t\t①", enc)),
                std::string(field) + ": " + words(u"週報") + "\tWeekly  " + words(u"報告  ①"))
          << name;
    }
  }

  // Long texts are folded at blanks (raw) or between words (encoded).
  std::u16string words;
  // 40 pieces of six characters make 240, and the Japanese text below has 600, so each value must
  // fold.
  for (int i = 0; i < 40; ++i) words += u"word" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" ";
  std::u16string japanese;
  for (int i = 0; i < 100; ++i) japanese += u"日本語の件名";
  for (const auto& [value, enc] : {std::pair{words, iso}, std::pair{japanese, iso}, std::pair{japanese, utf8}}) {
    const std::string line = EncodeHeaderText("Subject", value, enc);
    for (std::string_view piece : SplitTextLines(std::string_view(line))) {
      // The first line holds at least one whole word after the field name; a
      // line with an encoded word keeps to 76 characters.
      EXPECT_LE(piece.size(), piece.find("=?") != std::string_view::npos ? 76u : 78u);
      EXPECT_NE(piece.find_first_not_of(' '), std::string_view::npos) << "no blank line in a header";
    }
    EXPECT_EQ(line.find("\r\n") == std::string::npos, false);
  }
  // A folded ASCII Subject with a run longer than a line stays raw under the
  // UTF-8 switch and folds at its own TABs, so unfolding gives it back.
  const std::u16string ones(140, u'1');
  // The 140 digits exceed the 78 characters aimed at but not the limit of 998, and they offer no
  // blank to fold at, so they stay whole on a line of their own.
  EXPECT_EQ(EncodeHeaderText("Subject", u"bug demonstration\t" + ones + u"\tmore text", utf8),
            "Subject: bug demonstration\r\n\t" + U8(ones) + "\r\n\tmore text");
  // A raw word that no fold could fit is encoded instead.
  const std::string unbreakable = EncodeHeaderText("Subject", std::u16string(1500, u'x'), iso);
  // 1,500 characters without a blank exceed 998. In Base64 "xxx" reads "eHh4", so finding no "xxx"
  // shows that the word was encoded.
  EXPECT_EQ(unbreakable.find("xxx"), std::string::npos);
  for (std::string_view piece : SplitTextLines(std::string_view(unbreakable))) EXPECT_LE(piece.size(), 76u);
}

TEST(HeaderText, AddressLists) {
  HeaderEncoding iso{0, false}, utf8{1, false}, perLine{0, true};
  // The same word is expected when a TAB stands between the two names, because inside an encoded
  // word the TAB becomes a blank.
  const std::string taroWord = parvane::mailtext::TPzConv().EncodeMimeHeader(cp932(u"山田 太郎"));
  struct {
    const char* name;
    std::u16string list;
    HeaderEncoding enc;
    std::string line;
  } cases[] = {
      {"encoded display name", u"山田 太郎 <taro@acme.example>", iso, "To: " + taroWord + " <taro@acme.example>"},
      {"UTF-8 display name", u"太郎 <taro@acme.example>", utf8,
       "To: =?UTF-8?B?" + parvane::mailtext::base64Encode(U8(u"太郎")) + "?= <taro@acme.example>"},
      {"quoted display name kept quoted", u"\"Suzuki, Jiro\" <jiro@acme.example>", iso,
       "To: \"Suzuki, Jiro\" <jiro@acme.example>"},
      {"specials get quotes", u"T. Yamada <t@acme.example>", iso, "To: \"T. Yamada\" <t@acme.example>"},
      {"ASCII name without specials", u"Taro Yamada <t@acme.example>", iso, "To: Taro Yamada <t@acme.example>"},
      {"bare addresses", u"a@b.example; c@d.example", iso, "To: a@b.example, c@d.example"},
      {"one per line", u"a@b.example, c@d.example", perLine, "To: a@b.example,\r\n c@d.example"},
      {"unconverted Notes name", u"CN=Saburo/O=Acme", iso, "To: CN=Saburo/O=Acme:;"},
      // An encoded word stands apart from the colon after it.
      {"Japanese Notes name", u"三郎/営業", iso,
       "To: " + parvane::mailtext::TPzConv().EncodeMimeHeader(cp932(u"三郎/営業")) + " :;"},
      {"address with non-ASCII is no addr-spec", u"太郎@例え.jp", iso,
       "To: " + parvane::mailtext::TPzConv().EncodeMimeHeader(cp932(u"太郎@例え.jp")) + " :;"},
      {"name and address without brackets", u"Taro taro@acme.example", iso, "To: Taro <taro@acme.example>"},
      {"addresses apart by blanks alone", u"tim@power.example concierge@power.example", iso,
       "To: tim@power.example, concierge@power.example"},
      {"TAB of a display name stays out of its word", u"\"Taro\t山田\" <t@acme.example>", utf8,
       "To: Taro =?UTF-8?B?" + parvane::mailtext::base64Encode(U8(u"山田")) + "?= <t@acme.example>"},
      {"TAB between Japanese words of a display name", u"\"山田\t太郎\" <t@acme.example>", iso,
       "To: " + taroWord + " <t@acme.example>"},
      {"comment names a bare address", u"bbb@ddd.com (John X. Doe)", iso, "To: \"John X. Doe\" <bbb@ddd.com>"},
      {"comma inside a comment", u"a@b.example (Doe, Jane), c@d.example", iso,
       "To: \"Doe, Jane\" <a@b.example>, c@d.example"},
      {"group with its members", u"A Group:Ed Jones <c@a.test>,joe@where.test;", iso,
       "To: A Group: Ed Jones <c@a.test>, joe@where.test;"},
      {"empty", u" , ", iso, "To: undisclosed-recipients:;"},
      {"display name that looks like an encoded word", u"=?x?B?QQ==?= <a@b.example>", iso,
       "To: =?ISO-2022-JP?B?" + parvane::mailtext::base64Encode("=?x?B?QQ==?=") + "?= <a@b.example>"},
  };
  // Each list passes through ParseAddressList and then AddressHeader. A name that is no address
  // becomes an empty group, "name:;", which keeps the field valid without inventing an address.
  // Commas inside quotes or a comment do not split the list, and a comment after a bare address
  // turns into its display name. A list without entries takes the last argument as its group name.
  for (const auto& c : cases)
    EXPECT_EQ(AddressHeader("To", ParseAddressList(c.list), c.enc, "undisclosed-recipients"), c.line) << c.name;

  // A long list folds after its commas.
  std::u16string many;
  // Each address is followed by a comma and a blank, the last one too; that trailing separator
  // must not count as a 31st entry.
  for (int i = 0; i < 30; ++i) many += u"user" + parvane::text::utf8ToUtf16(std::to_string(i)) + u"@example.com, ";
  const std::string line = AddressHeader("Cc", ParseAddressList(many), iso, "undisclosed-recipients");
  for (std::string_view piece : SplitTextLines(std::string_view(line))) EXPECT_LE(piece.size(), 78u);
  EXPECT_EQ(ParseAddressList(many).size(), 30u);
}
