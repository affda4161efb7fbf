#include "memtable/asciicollation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/text/collation.h"

namespace parvane::memtable {

namespace {

constexpr unsigned char kFirst = 0x20, kLast = 0x7E;

struct AsciiWeights {
  std::array<unsigned char, 256> primary{};   // by byte; 0: not printable ASCII
  std::array<unsigned char, 256> tertiary{};  // the case rank within a primary
};

AsciiWeights buildWeights() {
  const text::Collator& caseless = text::localeCollator(text::CaseRule::Insensitive);
  const text::Collator& exact = text::localeCollator(text::CaseRule::Sensitive);
  std::array<char16_t, kLast - kFirst + 1> chars{};
  for (int c = kFirst; c <= kLast; ++c) chars[c - kFirst] = static_cast<char16_t>(c);
  auto view = [](const char16_t& c) { return std::u16string_view(&c, 1); };
  std::sort(chars.begin(), chars.end(), [&](const char16_t& x, const char16_t& y) {
    return exact.compare(view(x), view(y)) < 0;
  });
  AsciiWeights w;
  unsigned char rank = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // Characters that only the case tells apart share a primary weight.
    const bool samePrimary = i > 0 && caseless.compare(view(chars[i - 1]), view(chars[i])) == 0;
    if (!samePrimary) ++rank;
    w.primary[chars[i]] = rank;
    w.tertiary[chars[i]] = samePrimary ? static_cast<unsigned char>(w.tertiary[chars[i - 1]] + 1) : 0;
  }
  return w;
}

const AsciiWeights& weights() {
  static const AsciiWeights w = buildWeights();
  return w;
}

// True when every byte is printable ASCII (0x20..0x7E, the bytes that have a
// weight). Written without an early exit so that the compiler can test many
// bytes at once.
bool allPrintableAscii(std::string_view s) {
  unsigned char outside = 0;
  for (char c : s) outside |= static_cast<unsigned char>(static_cast<unsigned char>(c - kFirst) > kLast - kFirst);
  return outside == 0;
}

// The index of the first of the n bytes where a and b differ, or n; eight
// bytes at a time.
std::size_t firstDifference(const unsigned char* a, const unsigned char* b, std::size_t n) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

// Both texts are checked to be printable ASCII first; then the walk starts at
// the first byte where they differ and stops at the first primary difference,
// noting on the way the first difference of case and of code unit.
std::optional<int> CompareAsciiByLocale(std::string_view a, std::string_view b, bool caseInsensitive) {
  if (!allPrintableAscii(a) || !allPrintableAscii(b)) return std::nullopt;
  const AsciiWeights& w = weights();
  const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
  const std::size_t n = std::min(a.size(), b.size());
  int caseDiff = 0, codeDiff = 0;
  for (std::size_t i = firstDifference(pa, pb, n); i < n; ++i) {
    const unsigned char ca = pa[i], cb = pb[i];
    if (ca == cb) continue;
    const int wa = w.primary[ca], wb = w.primary[cb];
    if (wa != wb) return wa < wb ? -1 : 1;
    if (caseDiff == 0) caseDiff = w.tertiary[ca] < w.tertiary[cb] ? -1 : 1;
    if (codeDiff == 0) codeDiff = ca < cb ? -1 : 1;
  }
  // The shorter text first when one is a prefix of the other at the primary level.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Equal primaries: the texts differ only in the case of letters.
  if (caseInsensitive) return 0;
  return caseDiff != 0 ? caseDiff : codeDiff;
}

std::optional<AsciiKeyPrefix> AsciiPrimaryPrefix(std::string_view text) {
  if (!allPrintableAscii(text)) return std::nullopt;
  const AsciiWeights& w = weights();
  auto pack = [&](std::size_t from) {
    std::uint64_t packed = 0;
    for (std::size_t i = from; i < from + 8; ++i) {
      packed = (packed << 7) | (i < text.size() ? w.primary[static_cast<unsigned char>(text[i])] : 0u);
    }
    return packed;
  };
  return AsciiKeyPrefix{pack(0), pack(8)};
}

}  // namespace parvane::memtable
