#pragma once
// String resources as UTF-16. Linux programs carry no resource section, so a
// module's strings live in a string table of our own, laid out as resource
// compilers lay them out: block (id div 16) + 1 holds the strings id div 16 x
// 16 .. + 15, each a 16-bit length followed by that many UTF-16 code units.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace parvane::widestr {

class TStringTable {
 public:
  // Puts text under id (replacing what it held); an id of 65536 or more is
  // refused with ERangeError, as string tables number their strings in 16 bits.
  void Add(std::uint32_t id, std::u16string_view text);
  // Block blockId (1-based) as its code units, or null when it is missing.
  const std::vector<char16_t>* FindBlock(std::uint32_t blockId) const;

 private:
  std::map<std::uint32_t, std::vector<char16_t>> blocks_;
};

// A module handle: the module's string table (null: a module without one).
using HMODULE = const TStringTable*;

// Entry id of the module's table. An id whose high 16 bits are all ones is
// negated first. Without a buffer, or with max <= 0, the entry's length;
// otherwise min(max - 1, length) characters and a NUL are copied and their
// count answered. A missing block or module answers 0.
int LoadStringFromTable(HMODULE module, std::uint32_t id, char16_t* buffer, int max);
// The platform's string loader: the module's own table.
int WideLoadString(HMODULE module, std::uint32_t id, char16_t* buffer, int max);

// A reference to a resource string: an identifier below 65536 names a string
// of the module's table; a larger one is the address of an ANSI text.
struct TResStringRec {
  HMODULE Module = nullptr;
  std::uintptr_t Identifier = 0;
};

// Null gives the empty text. A table string is loaded (at most 4096
// characters); an ANSI text that is longer than 3 bytes and begins EF BB BF is
// decoded from UTF-8 after those bytes, any other is widened from the default
// code page.
std::u16string ResourceStringAsWide(const TResStringRec* ref);

}  // namespace parvane::widestr
