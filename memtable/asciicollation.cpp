#include "memtable/asciicollation.h"

#include <algorithm>
#include <array>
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

}  // namespace

// One pass over both texts notes the first difference at each level (primary
// weight, case, code unit) while it checks that every byte is printable ASCII.
std::optional<int> CompareAsciiByLocale(std::string_view a, std::string_view b, bool caseInsensitive) {
  const AsciiWeights& w = weights();
  const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
  const std::size_t n = std::min(a.size(), b.size());
  int primaryDiff = 0, caseDiff = 0, codeDiff = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = pa[i], cb = pb[i];
    const int wa = w.primary[ca], wb = w.primary[cb];
    if (wa == 0 || wb == 0) return std::nullopt;
    if (primaryDiff != 0 || ca == cb) continue;
    if (wa != wb) {
      primaryDiff = wa < wb ? -1 : 1;
    } else {
      if (caseDiff == 0) caseDiff = w.tertiary[ca] < w.tertiary[cb] ? -1 : 1;
      if (codeDiff == 0) codeDiff = ca < cb ? -1 : 1;
    }
  }
  const std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  for (char c : rest) {
    if (w.primary[static_cast<unsigned char>(c)] == 0) return std::nullopt;
  }
  // The shorter text first when one is a prefix of the other at the primary level.
  if (primaryDiff != 0) return primaryDiff;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Equal primaries: the texts differ only in the case of letters.
  if (caseInsensitive) return 0;
  return caseDiff != 0 ? caseDiff : codeDiff;
}

}  // namespace parvane::memtable
