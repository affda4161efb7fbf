/*
 * Widens half-width katakana through a 63-entry table, built from CP932 on first use and constant
 * afterwards. A kana and its mark are joined by arithmetic on the table's code, and a result of 0
 * tells the text walk to widen the kana alone.
 */
#include "mailtext/kana.h"

#include <array>

#include "platform/text/cp932.h"

namespace parvane::mailtext {
namespace {

// The JIS X 0201 katakana 0xA1..0xDF in order, each as its JIS X 0208 form.
constexpr std::u16string_view kFullWidthKana =
    u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
    u"ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";

struct KanaTable {
  std::array<std::uint16_t, 63> code{};
  KanaTable() {
    static_assert(kFullWidthKana.size() == 63);
    for (size_t i = 0; i < code.size(); ++i) {
      std::string sjis = text::cp932(kFullWidthKana.substr(i, 1));
      // Packed lead byte first: ア is 83 41 and is stored as 0x8341.
      code[i] = static_cast<std::uint16_t>((static_cast<unsigned char>(sjis[0]) << 8) |
                                           static_cast<unsigned char>(sjis[1]));
    }
  }
};

const KanaTable& kanaTable() {
  static const KanaTable table;
  return table;
}

// ｶ..ﾄ and ﾊ..ﾎ take the voiced mark; ﾊ..ﾎ also the semi-voiced mark.
constexpr bool takesVoicedMark(unsigned char k) {
  return (k >= 0xB6 && k <= 0xC4) || (k >= 0xCA && k <= 0xCE) || k == 0xB3;
}
constexpr bool takesSemiVoicedMark(unsigned char k) { return k >= 0xCA && k <= 0xCE; }

void appendCode(std::string& out, std::uint16_t code) {
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

}  // namespace

bool containsHalfKana(std::string_view sjis) {
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    // Skipping the trail byte keeps the B1 of 88 B1 from counting as ｱ. After a lead byte at the
    // very end, i passes the size and the loop stops.
    if (text::isCp932LeadByte(b)) {
      ++i;
    } else if (isHalfKana(b)) {
      return true;
    }
  }
  return false;
}

std::uint16_t WidenHalfKana(unsigned char b) {
  return isHalfKana(b) ? kanaTable().code[b - 0xA1] : 0;
}

std::uint16_t JoinHalfKana(unsigned char k, unsigned char mark) {
  if (mark == kVoicedMark && takesVoicedMark(k)) {
    // Shift_JIS places the voiced form right after its base: ｶ widens to 0x834A and ｶﾞ to 0x834B.
    // ヴ lies apart from ウ (0x8345), whose next code is ェ, so it needs its own constant.
    return k == 0xB3 ? 0x8394 : static_cast<std::uint16_t>(WidenHalfKana(k) + 1);  // ｳﾞ -> ヴ
  }
  // The semi-voiced form follows the voiced one: ハ 0x836E, バ 0x836F, パ 0x8370.
  if (mark == kSemiVoicedMark && takesSemiVoicedMark(k)) return static_cast<std::uint16_t>(WidenHalfKana(k) + 2);
  return 0;
}

// Walks the text keeping double-byte characters whole, so that a trail byte in
// 0xA1..0xDF is never taken for a katakana byte.
std::string widenKanaText(std::string_view sjis, KanaWidening how) {
  std::string out;
  out.reserve(sjis.size() * 2);
  const size_t n = sjis.size();
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(sjis[i]);
    if (text::isCp932LeadByte(b)) {
      out.push_back(sjis[i]);
      // A lead byte that ends the text is copied alone.
      if (i + 1 < n) out.push_back(sjis[++i]);
      continue;
    }
    if (!isHalfKana(b)) {
      out.push_back(sjis[i]);
      continue;
    }
    std::uint16_t code = WidenHalfKana(b);
    // B6 DE becomes 83 4B when joined, but 83 4A 81 4A when separate. A mark that does not join,
    // as in ｱﾞ, stays for the next round and is widened there.
    if (how == KanaWidening::Joined && i + 1 < n) {
      if (const std::uint16_t joined = JoinHalfKana(b, static_cast<unsigned char>(sjis[i + 1]))) {
        code = joined;
        // Consumes the mark, which would otherwise be written a second time.
        ++i;
      }
    }
    appendCode(out, code);
  }
  return out;
}

}  // namespace parvane::mailtext
