// Every CP932 code of JIS X 0208 (rows 1-8 and 16-84) converted by TPzConv and
// by independent converters (ICU and the C library's iconv), which go through
// Unicode. The codes where they differ are exactly the ones where CP932 maps a
// JIS X 0208 code to another Unicode character than the JIS mapping does.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "mailtext/jisrules.h"
#include "mailtext/mimetext.h"
#include "mailtext/pzconv.h"
#include "platform/text/cp932.h"

using namespace parvane::mailtext;
namespace text = parvane::text;

namespace {

// A Unicode-to-charset converter of ICU, opened once, stopping at unmappable text.
class IcuEncoder {
 public:
  explicit IcuEncoder(const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    cnv_ = ucnv_open(charset, &status);
    if (U_SUCCESS(status)) ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  ~IcuEncoder() { ucnv_close(cnv_); }
  std::string operator()(std::u16string_view u) const {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(cnv_);
    char buf[64];
    int32_t n = ucnv_fromUChars(cnv_, buf, sizeof buf, reinterpret_cast<const UChar*>(u.data()),
                                static_cast<int32_t>(u.size()), &status);
    return U_FAILURE(status) ? "<unmappable>" : std::string(buf, static_cast<size_t>(n));
  }

 private:
  UConverter* cnv_ = nullptr;
};

// Charset bytes to Unicode with ICU.
std::u16string icuDecode(const char* charset, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(charset, &status);
  std::u16string out(bytes.size() + 8, u'\0');
  const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(cnv);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(n) : 0);
  return out;
}

// The same with the C library's iconv.
class IconvEncoder {
 public:
  explicit IconvEncoder(const char* charset) : cd_(iconv_open(charset, "UTF-16LE")) {}
  ~IconvEncoder() { iconv_close(cd_); }
  std::string operator()(std::u16string_view u) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string in;
    for (char16_t c : u) {
      in.push_back(static_cast<char>(c & 0xFF));
      in.push_back(static_cast<char>(c >> 8));
    }
    char out[64];
    char* ip = in.data();
    char* op = out;
    size_t il = in.size(), ol = sizeof out;
    size_t r = iconv(cd_, &ip, &il, &op, &ol);
    if (r != static_cast<size_t>(-1)) r = iconv(cd_, nullptr, nullptr, &op, &ol);  // closing escape
    return r == static_cast<size_t>(-1) ? "<unmappable>" : std::string(out, static_cast<size_t>(op - out));
  }

 private:
  iconv_t cd_;
};

// Charset bytes to Unicode with the C library's iconv, strictly: nothing when
// any byte sequence is not a character of the charset.
class IconvDecoder {
 public:
  explicit IconvDecoder(const char* charset) : cd_(iconv_open("UTF-16LE", charset)) {}
  ~IconvDecoder() { iconv_close(cd_); }
  std::optional<std::u16string> operator()(std::string in) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[256];
    char* ip = in.data();
    char* op = out;
    size_t il = in.size(), ol = sizeof out;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return std::nullopt;
    std::u16string u;
    for (char* p = out; p + 1 < op; p += 2)
      u += static_cast<char16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
    return u;
  }

 private:
  iconv_t cd_;
};

struct Code {
  int lead, trail;
  std::string sjis() const { return {static_cast<char>(lead), static_cast<char>(trail)}; }
};

// Every assigned double-byte code of CP932 in the JIS X 0208 blocks.
std::vector<Code> jisX0208Codes() {
  std::vector<Code> codes;
  const std::pair<int, int> blocks[] = {{0x81, 0x84}, {0x88, 0x9F}, {0xE0, 0xEA}};
  for (auto [from, to] : blocks) {
    for (int lead = from; lead <= to; ++lead) {
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        Code c{lead, trail};
        std::u16string u = text::cp932ToUtf16(c.sjis());
        if (u != u"\u30FB" || c.sjis() == "\x81\x45") codes.push_back(c);
      }
    }
  }
  return codes;
}

std::string hexOf(std::string_view s) {
  std::string h;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    h += buf;
  }
  return h;
}

}  // namespace

TEST(JisReference, EveryJisX0208CodeMatchesIndependentConverters) {
  const TPzConv conv;
  const auto codes = jisX0208Codes();
  ASSERT_EQ(codes.size(), 6879u);  // 6879 characters of JIS X 0208 (rows 1-8, 16-84)
  const IcuEncoder icuJis("ISO-2022-JP"), icuEuc("EUC-JP");
  const IconvEncoder iconvJis("ISO-2022-JP"), iconvEuc("EUC-JP");
  std::map<std::string, std::set<std::string>> differing;  // converter -> SJIS codes
  for (const Code& c : codes) {
    const std::string sjis = c.sjis();
    const std::u16string u = text::cp932ToUtf16(sjis);
    const std::string jis = conv.SjisToJis(sjis);
    const std::string euc = conv.SjisToEuc(sjis);
    ASSERT_EQ(conv.JisToSjis(jis), sjis);
    ASSERT_EQ(conv.EucToSjis(euc), sjis);
    if (jis != icuJis(u)) differing["ICU ISO-2022-JP"].insert(hexOf(sjis));
    if (euc != icuEuc(u)) differing["ICU EUC-JP"].insert(hexOf(sjis));
    if (jis != iconvJis(u)) differing["iconv ISO-2022-JP"].insert(hexOf(sjis));
    if (euc != iconvEuc(u)) differing["iconv EUC-JP"].insert(hexOf(sjis));
    // The body-line conversion writes the same run, closed by ESC ( J.
    std::string body = SjisToIso2022jp(sjis);
    ASSERT_EQ(body.substr(body.size() - 3), "\x1B(J");
    body.replace(body.size() - 1, 1, "B");
    if (body != icuJis(u)) differing["ICU ISO-2022-JP (body lines)"].insert(hexOf(sjis));
    // And the independent decoders read our output back as the character we meant.
    if (icuDecode("ISO-2022-JP", jis) != u) differing["ICU decoding our ISO-2022-JP"].insert(hexOf(sjis));
    if (icuDecode("EUC-JP", euc) != u) differing["ICU decoding our EUC-JP"].insert(hexOf(sjis));
  }
  // ICU follows CP932's Unicode mapping and agrees everywhere. The C library's
  // converters use the JIS mapping, where these six codes are other Unicode
  // characters than CP932 gives them (～ U+FF5E for U+301C, ∥ U+2225 for U+2016,
  // － U+FF0D for U+2212, ￠ ￡ ￢ U+FFE0..U+FFE2 for U+00A2, U+00A3, U+00AC), so
  // going through Unicode they have no JIS code there (or, for EUC-JP ～, a JIS X
  // 0212 one). TPzConv converts codes, not characters, and is right for all six.
  const std::set<std::string> cp932Variants = {"8160", "8161", "817C", "8191", "8192", "81CA"};
  EXPECT_EQ(differing["ICU ISO-2022-JP"], std::set<std::string>{});
  EXPECT_EQ(differing["ICU EUC-JP"], std::set<std::string>{});
  EXPECT_EQ(differing["ICU ISO-2022-JP (body lines)"], std::set<std::string>{});
  EXPECT_EQ(differing["iconv ISO-2022-JP"], cp932Variants);
  EXPECT_EQ(differing["iconv EUC-JP"], cp932Variants);
  EXPECT_EQ(differing["ICU decoding our ISO-2022-JP"], std::set<std::string>{});
  EXPECT_EQ(differing["ICU decoding our EUC-JP"], std::set<std::string>{});
}

// The repertoire that text labelled Shift_JIS or ISO-2022-JP may hold, judged
// over every UTF-16 unit by the C library's strict converters and ICU's: a
// character is inside exactly when CP932 holds it and the strict decoders read
// our bytes of it back (Shift_JIS, and ISO-2022-JP from both of our
// converters). NEC row 13, the IBM extensions, user-defined characters and a
// bare ESC stay outside.
TEST(JisReference, TheJisRepertoireIsWhatStrictDecodersRead) {
  const IconvDecoder sjisDecoder("SHIFT_JIS"), jisDecoder("ISO-2022-JP");
  const TPzConv conv;
  std::size_t inside = 0;
  std::vector<std::string> wrong;
  for (char32_t code = 0; code <= 0xFFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const auto c = static_cast<char16_t>(code);
    const std::u16string one(1, c);
    const std::string sjis = text::utf16ToCp932(one);
    const std::string jis = SjisToIso2022jp(sjis);
    const bool readsBack = text::cp932ToUtf16(sjis) == one && sjisDecoder(sjis).has_value() &&
                           jisDecoder(jis).has_value() && jisDecoder(conv.SjisToJis(sjis)).has_value() &&
                           !icuDecode("ISO-2022-JP", jis).empty();
    if (InJisRepertoire(c) != readsBack) wrong.push_back(hexOf(sjis) + (readsBack ? " read back" : " not read back"));
    if (InJisRepertoire(c)) ++inside;
  }
  EXPECT_EQ(wrong, std::vector<std::string>{});
  // ASCII without ESC, 63 half-width katakana, JIS X 0208's 6879 characters.
  EXPECT_EQ(inside, 127u + 63u + 6879u);
}
