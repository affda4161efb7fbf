#include <gtest/gtest.h>

#include <string>

#include "platform/classlib/stream.h"
#include "widestr/charset.h"

using namespace parvane;
using namespace parvane::widestr;
using classlib::TMemoryStream;

namespace {

struct Detected {
  TStreamCharSet charSet;
  int64_t position;
};

Detected detect(const std::string& bytes, Utf8ContentCheck check, int64_t start = 0) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes);
  stream.SetPosition(start);
  const TStreamCharSet charSet = DetectStreamCharSet(stream, check);
  return {charSet, stream.Position()};
}

const std::string kSjisKana = "\x82\xA0\x82\xA2\x83\x41";  // あいア in Shift_JIS
const std::string kUtf8Kana = "\xE3\x81\x82\xE3\x81\x84";  // あい in UTF-8

}  // namespace

TEST(DetectStreamCharSet, MarksDecideInBothPrograms) {
  for (auto check : {Utf8ContentCheck::IsUTF8, Utf8ContentCheck::StreamHasUTF8}) {
    Detected d = detect("\xFF\xFE" "A\0", check);
    EXPECT_EQ(d.charSet, scsUtf16LE);
    EXPECT_EQ(d.position, 2);
    d = detect("\xFE\xFF\0A", check);
    EXPECT_EQ(d.charSet, scsUtf16BE);
    EXPECT_EQ(d.position, 2);
    d = detect("\xEF\xBB\xBF" "A", check);
    EXPECT_EQ(d.charSet, scsUtf8);
    EXPECT_EQ(d.position, 3);
    d = detect("x\xFF\xFE", check, 1);  // a mark at the position counts
    EXPECT_EQ(d.charSet, scsUtf16LE);
    EXPECT_EQ(d.position, 3);
    EXPECT_EQ(detect("", check).charSet, scsAnsi);
    EXPECT_EQ(detect("\xFF", check).charSet, scsAnsi);
    EXPECT_EQ(detect("\xEF\xBB", check).charSet, scsAnsi);  // too short for a mark
    EXPECT_EQ(detect("plain ASCII\r\n", check).charSet, scsAnsi);
    EXPECT_EQ(detect("Shift_JIS " + kSjisKana, check).charSet, scsAnsi);
    EXPECT_EQ(detect("UTF-8 " + kUtf8Kana, check).charSet, scsUtf8);
  }
}

TEST(DetectStreamCharSet, PositionWithoutAMarkDiffersByProgram) {
  const std::string text = "ab " + kUtf8Kana;
  Detected main = detect(text, Utf8ContentCheck::IsUTF8, 1);
  EXPECT_EQ(main.charSet, scsUtf8);
  EXPECT_EQ(main.position, 1);  // left where it was
  Detected config = detect(text, Utf8ContentCheck::StreamHasUTF8, 1);
  EXPECT_EQ(config.charSet, scsUtf8);
  EXPECT_EQ(config.position, 0);  // rewound to the start of the stream
  EXPECT_EQ(detect("abc", Utf8ContentCheck::StreamHasUTF8, 3).position, 3);  // nothing read
}

TEST(Utf8ContentChecks, Cases) {
  struct Case {
    const char* what;
    std::string bytes;
    bool main;    // IsUTF8
    bool config;  // StreamHasUTF8
  } cases[] = {
      {"empty", "", false, false},
      {"ASCII only", "abc", false, false},
      {"mark alone", "\xEF\xBB\xBF", true, true},
      {"two-byte", "caf\xC3\xA9", true, true},
      {"three-byte", kUtf8Kana, true, true},
      {"four-byte", "\xF0\x9F\x98\x80", true, true},
      {"encoded surrogate", "\xED\xA0\x80", true, false},
      {"ED below the surrogates", "\xED\x9F\xBF", true, true},
      {"overlong two-byte", "\xC0\xAF", false, false},
      {"overlong three-byte", "\xE0\x9F\xBF", false, false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, false},
      {"F5 lead", "\xF5\x80\x80\x80", false, false},
      {"lone continuation", "a\x80", false, false},
      {"too many continuations", "\xC3\xA9\xA9", false, false},
      {"cut by the end of the text", "ok \xE3\x81", false, false},
      {"malformed after a good sequence", kUtf8Kana + "\xFF", false, true},
      {"Shift_JIS kana", kSjisKana, false, false},
      {"Shift_JIS kanji", "\x88\x9F", false, false},
      {"Shift_JIS with an E0 lead", "\xE0\x40", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUTF8(c.bytes), c.main) << c.what;
    EXPECT_EQ(StreamHasUTF8(c.bytes), c.config) << c.what;
  }
}

TEST(Utf8ContentChecks, StreamPositions) {
  TMemoryStream stream;
  stream.WriteBuffer("ab" + kUtf8Kana);
  stream.SetPosition(2);
  EXPECT_TRUE(IsUTF8(stream));
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_TRUE(StreamHasUTF8(stream));
  EXPECT_EQ(stream.Position(), 0);
}

// The 16 MiB scan limit: a malformed byte inside it decides, one beyond it does
// not, and a character cut by the limit (not by the end of the file) is read to
// its end rather than taken for malformed.
TEST(Utf8ContentChecks, SixteenMebibyteBoundary) {
  const size_t limit = kIsUtf8ScanLimit;
  auto withAt = [&](size_t at, const std::string& piece, size_t total) {
    std::string bytes(total, 'a');
    bytes.replace(at, piece.size(), piece);
    return bytes;
  };
  const std::string kana = "\xE3\x81\x82";
  const std::string early = withAt(10, kana, limit + 100);
  EXPECT_TRUE(IsUTF8(early));
  EXPECT_FALSE(IsUTF8(withAt(limit - 1, "\xFF", limit + 100).replace(10, 3, kana)));
  EXPECT_TRUE(IsUTF8(withAt(limit + 5, "\xFF", limit + 100).replace(10, 3, kana)));
  for (size_t cut = 1; cut <= 2; ++cut) {
    const std::string across = withAt(limit - cut, kana, limit + 100);
    EXPECT_TRUE(IsUTF8(across)) << cut;
    EXPECT_FALSE(IsUTF8(across.substr(0, limit))) << cut;  // the file really ends there
    // A sequence across the limit is still checked in full.
    std::string broken = across;
    broken[limit - cut + 2] = 'a';
    EXPECT_FALSE(IsUTF8(broken)) << cut;
  }
  const std::string emoji = "\xF0\x9F\x98\x80";
  EXPECT_TRUE(IsUTF8(withAt(limit - 1, emoji, limit + 3)));
  // Through a stream, which reads only the limit and the look-ahead.
  TMemoryStream stream;
  stream.WriteBuffer(withAt(limit - 2, kana, limit + 1000));
  stream.SetPosition(0);
  EXPECT_EQ(DetectStreamCharSet(stream), scsUtf8);
  EXPECT_EQ(stream.Position(), 0);
  // The configuration program's 1 MiB limit is read past in the same way.
  const std::string configAcross = withAt(kStreamHasUtf8ScanLimit - 1, kana, kStreamHasUtf8ScanLimit + 10);
  EXPECT_TRUE(StreamHasUTF8(configAcross));
  EXPECT_FALSE(StreamHasUTF8(withAt(kStreamHasUtf8ScanLimit, kana, kStreamHasUtf8ScanLimit + 10)));
}
