#pragma once
// The published arithmetic between Shift_JIS double-byte codes and JIS X 0208
// row/cell pairs, and the fold of CP932's extensions onto codes that have a
// JIS X 0208 pair.
#include <cstdint>

namespace parvane::mailtext {

struct JisPair {
  unsigned char first;
  unsigned char second;
};

// Shift_JIS lead/trail to the JIS pair (no range check: the arithmetic alone).
constexpr JisPair SjisPairToJis(unsigned char lead, unsigned char trail) {
  const unsigned row = (lead <= 0x9F ? 2u * (lead - 0x70u) : 2u * (lead - 0xB0u)) & 0xFFu;
  if (trail > 0x9E) return {static_cast<unsigned char>(row), static_cast<unsigned char>(trail - 0x7E)};
  return {static_cast<unsigned char>(row - 1),
          static_cast<unsigned char>(trail > 0x7E ? trail - 0x20 : trail - 0x1F)};
}

// JIS pair (both bytes 0x21..0x7E) to the Shift_JIS code, lead << 8 | trail.
constexpr std::uint16_t JisPairToSjisCode(unsigned char j1, unsigned char j2) {
  const unsigned odd = (j1 & 1u) ? j1 : j1 - 1u;
  const unsigned lead = (odd - 33u) / 2u + (j1 < 95 ? 129u : 193u);
  const unsigned trail = (j1 & 1u) == 0 ? j2 + 126u : (j2 >= 96 ? j2 + 32u : j2 + 31u);
  return static_cast<std::uint16_t>((lead << 8) | (trail & 0xFFu));
}

constexpr bool isJisByte(unsigned char b) { return b >= 0x21 && b <= 0x7E; }

// The geta mark 〓, written for characters that have no JIS X 0208 pair.
inline constexpr std::uint16_t kGetaSjis = 0x81AC;

// The fold of foldToJisRepertoire for the leads 0xF0..0xFC.
std::uint16_t foldExtensionCode(unsigned char lead, unsigned char trail);

// A CP932 double-byte code as the code whose JIS pair mail may carry. JIS X 0208
// codes (leads 0x81..0x84, 0x88..0x9F, 0xE0..0xEA), NEC row 13 (0x87), the
// NEC-selected IBM extensions (0xED..0xEE) and the unassigned leads 0x85, 0x86,
// 0xEB, 0xEC, 0xEF are kept as they are: their pairs are 7-bit. An IBM extension
// (0xFA..0xFC) becomes the same character's code in JIS X 0208, NEC row 13 or the
// NEC-selected block, in this order; user-defined characters (0xF0..0xF9) and
// unassigned IBM codes become 〓.
inline std::uint16_t foldToJisRepertoire(unsigned char lead, unsigned char trail) {
  if (lead < 0xF0) return static_cast<std::uint16_t>((lead << 8) | trail);
  return foldExtensionCode(lead, trail);
}

// True when text labelled Shift_JIS or ISO-2022-JP carries the character as
// those standards define them, so that any strict decoder reads it back: ASCII
// but the ESC that would start an ISO-2022-JP escape sequence, JIS X 0201
// katakana, or a JIS X 0208 character (rows 1-8 and 16-84) that CP932 writes
// under that code and reads back as the same character. CP932's NEC row 13,
// its IBM extensions, user-defined characters and everything CP932 cannot
// hold (or holds only by a best-fit stand-in) are not carried.
bool InJisRepertoire(char16_t c);

}  // namespace parvane::mailtext
