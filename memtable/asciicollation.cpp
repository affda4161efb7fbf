#include "memtable/asciicollation.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/text/collation.h"

namespace parvane::memtable {

namespace {

constexpr unsigned char kFirst = 0x20, kLast = 0x7E;

struct AsciiWeights {
  std::array<unsigned char, 128> primary{};   // 0: not printable ASCII
  std::array<unsigned char, 128> tertiary{};  // the case rank within a primary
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

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<int> CompareAsciiByLocale(std::string_view a, std::string_view b, bool caseInsensitive) {
  const AsciiWeights& w = weights();
  auto printable = [&](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [&](char c) {
      return static_cast<unsigned char>(c) < 128 && w.primary[static_cast<unsigned char>(c)] != 0;
    });
  };
  if (!printable(a) || !printable(b)) return std::nullopt;
  // Primary weights first, the shorter text first when one is a prefix of the other.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int d = w.primary[static_cast<unsigned char>(a[i])] - w.primary[static_cast<unsigned char>(b[i])];
    if (d != 0) return sign(d);
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (caseInsensitive) {
    for (std::size_t i = 0; i < n; ++i) {
      const int d = static_cast<unsigned char>(foldAscii(a[i])) - static_cast<unsigned char>(foldAscii(b[i]));
      if (d != 0) return sign(d);
    }
    return 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const int d = w.tertiary[static_cast<unsigned char>(a[i])] - w.tertiary[static_cast<unsigned char>(b[i])];
    if (d != 0) return sign(d);
  }
  return sign(a.compare(b));
}

}  // namespace parvane::memtable
