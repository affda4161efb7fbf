#pragma once
// The locale order of texts made only of printable ASCII characters, without
// a trip through the collator. Most keys of the tables (Notes names, note
// IDs, addresses, file paths) are such texts, and the indexes compare them
// many times per search.
//
// Every printable ASCII character is one collation element with a primary
// weight of its own, except that a letter shares it with its other case; the
// case decides only when all primaries are equal, and then the code units
// decide. The weights are taken once from the shared collator itself (by
// sorting the 95 characters), so the order is the collator's by construction;
// the tests hold the two side by side on random texts.
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace parvane::memtable {

// Negative, 0 or positive as the locale collation orders the two texts, or
// nullopt when a text holds anything but printable ASCII. caseInsensitive
// compares as the case-insensitive collation does (case folded first).
std::optional<int> CompareAsciiByLocale(std::string_view a, std::string_view b, bool caseInsensitive);

// The primary weights of a text's first sixteen characters, seven bits each,
// zero past its end. Where the prefixes of two texts differ, they order as
// the locale collation orders the texts, case-sensitive or not: the first
// differing weight is the texts' first primary difference, or the end of the
// shorter text where it is a primary prefix of the other. Equal prefixes tell
// nothing. An index keeps one beside each entry, so that most comparisons of
// a search read no record.
struct AsciiKeyPrefix {
  std::uint64_t high = 0, low = 0;
  auto operator<=>(const AsciiKeyPrefix&) const = default;
};

// nullopt when the text holds anything but printable ASCII.
std::optional<AsciiKeyPrefix> AsciiPrimaryPrefix(std::string_view text);

}  // namespace parvane::memtable
