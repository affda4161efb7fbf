/*
 * Converts between CP932 bytes and UTF-16 by table lookup. The first conversion that needs the
 * tables builds them, asking iconv for the meaning of each code and then inverting the result;
 * later calls only read them. The append functions do the work by growing the output to its
 * largest possible size, filling it and cutting it back, and the other conversions are built on
 * them. Input that has no mapping is replaced by a default character, so a conversion does not
 * report it.
 */
#include "platform/text/cp932.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/text/utf.h"

namespace parvane::text {
namespace {

constexpr char16_t kDefaultWide = 0x30FB;  // the code page's default character
constexpr char kDefaultNarrow = '?';

// The tables are built once from the C library's CP932 converter and then
// patched with the Windows-specific choices listed in cp932.h. Lookups are
// plain array reads: 64K entries each way, indexed by the 16-bit code.
struct Tables {
  std::array<char16_t, 256> single{};     // 0 for lead bytes
  std::array<bool, 256> lead{};
  std::vector<char16_t> pair;              // (lead << 8 | trail) -> UTF-16, 0 = unassigned
  std::vector<uint16_t> encode;            // UTF-16 -> code; < 0x100 single byte, 0 = none (but U+0000)

  // The order matters: decode tables first, then the fixed overrides, and only then the encode
  // table, which is derived from both.
  Tables() : pair(65536, 0), encode(65536, 0) {
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("the C library has no CP932 converter (gconv module missing)");
    }
    auto decodeOne = [&](const unsigned char* in, size_t n) -> char16_t {
      // Resets the converter, so that a rejected code leaves no state behind for the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      char inbuf[2];
      std::memcpy(inbuf, in, n);
      char outbuf[8];
      char* ip = inbuf;
      char* op = outbuf;
      size_t il = n, ol = sizeof outbuf;
      // Accepts a code only if all its input was used and it gave exactly one UTF-16 unit;
      // everything else counts as unassigned.
      if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || op - outbuf != 2) {
        return 0;
      }
      return static_cast<char16_t>(static_cast<unsigned char>(outbuf[0]) |
                                   (static_cast<unsigned char>(outbuf[1]) << 8));
    };

    for (int b = 0; b < 256; ++b) {
      lead[b] = isCp932LeadByte(static_cast<unsigned char>(b));
      if (lead[b]) continue;
      unsigned char c = static_cast<unsigned char>(b);
      // Byte 0 is not looked up, because 0 is both its right value and the mark for no mapping.
      single[b] = b == 0 ? 0 : decodeOne(&c, 1);
    }
    // Set after the loop, so these replace whatever the converter returned.
    single[0x80] = 0x0080;
    single[0xA0] = 0xF8F0;
    single[0xFD] = 0xF8F1;
    single[0xFE] = 0xF8F2;
    single[0xFF] = 0xF8F3;
    for (int l = 0x81; l <= 0xFC; ++l) {
      if (!lead[l]) continue;
      for (int t = 0x40; t <= 0xFC; ++t) {
        if (t == 0x7F) continue;
        unsigned char in[2] = {static_cast<unsigned char>(l), static_cast<unsigned char>(t)};
        pair[(l << 8) | t] = decodeOne(in, 2);
      }
    }
    iconv_close(cd);

    // Encoding: the first code met in this order wins.
    auto claim = [&](char16_t u, uint16_t code) {
      // A filled entry is not overwritten, so the calls below must run from the most to the least
      // preferred code.
      if (u != 0 && encode[u] == 0) encode[u] = code;
    };
    for (int b = 1; b < 256; ++b) {
      if (!lead[b] && single[b] != 0) claim(single[b], static_cast<uint16_t>(b));
    }
    const std::vector<std::pair<int, int>> leadOrder = {
        {0x81, 0x84}, {0x88, 0x9F}, {0xE0, 0xEA},  // JIS X 0208
        {0x87, 0x87},                              // NEC row 13
        {0xFA, 0xFC},                              // IBM extensions
        {0xED, 0xEE},                              // NEC-selected IBM extensions
        {0x85, 0x86}, {0xEB, 0xEC}, {0xEF, 0xF9},  // the rest (user-defined area)
    };
    for (auto [from, to] : leadOrder) {
      for (int l = from; l <= to; ++l) {
        for (int t = 0x40; t <= 0xFC; ++t) {
          // The slot for trail byte 7F was left at 0 above and is skipped by the test below.
          char16_t u = pair[(l << 8) | t];
          if (u != 0) claim(u, static_cast<uint16_t>((l << 8) | t));
        }
      }
    }
    // Windows' best-fit mappings for characters that have no code of their own.
    const std::pair<char16_t, uint16_t> bestFit[] = {
        {0x00A5, 0x5C},   {0x203E, 0x7E},   {0x00A2, 0x8191}, {0x00A3, 0x8192},
        {0x00AC, 0x81CA}, {0x2016, 0x8161}, {0x2212, 0x817C}, {0x301C, 0x8160},
        {0x2014, 0x815C},
    };
    // Claimed last, so a best-fit code is used only where no real one exists: U+00A5 becomes 0x5C
    // if nothing has taken it before.
    for (auto [u, code] : bestFit) claim(u, code);
  }
};

const Tables& tables() {
  // Built once even if several threads arrive together. If the constructor throws, the next call
  // tries again.
  static const Tables t;
  return t;
}

inline bool allAscii8(const unsigned char* p) {
  uint64_t w;
  // Copied instead of cast, since p need not be aligned for a 64-bit read. The mask then tests the
  // top bit of all eight bytes at once.
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ULL) == 0;
}

}  // namespace

void appendCp932AsUtf16(std::u16string& out, std::string_view bytes) {
  const Tables& t = tables();
  const size_t start = out.size();
  // A byte gives at most one UTF-16 unit, so this is large enough; the last line cuts off the
  // excess.
  out.resize(start + bytes.size());
  char16_t* o = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // p stands at the start of a character here. That matters because a trail byte can look like
    // ASCII, such as the 5C in 95 5C.
    if (end - p >= 8 && allAscii8(p)) {
      for (int i = 0; i < 8; ++i) o[i] = p[i];
      o += 8;
      p += 8;
      continue;
    }
    unsigned char b = *p;
    if (b < 0x80) {
      *o++ = b;
      ++p;
    } else if (!t.lead[b]) {
      *o++ = t.single[b];
      ++p;
    } else if (end - p >= 2 && isCp932TrailByte(p[1])) {
      // The bytes 90 DD, for example, read entry 0x90DD, which holds U+8A2D.
      char16_t u = t.pair[(b << 8) | p[1]];
      *o++ = u != 0 ? u : kDefaultWide;
      p += 2;
    } else {
      *o++ = kDefaultWide;
      // Only the lead byte is used up, so in 81 0A the line feed survives behind the default
      // character.
      ++p;
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

std::u16string cp932ToUtf16(std::string_view bytes) {
  std::u16string out;
  appendCp932AsUtf16(out, bytes);
  return out;
}

void appendUtf16AsCp932(std::string& out, std::u16string_view text) {
  const Tables& t = tables();
  const size_t start = out.size();
  // A UTF-16 unit gives at most two bytes.
  out.resize(start + text.size() * 2);
  char* o = out.data() + start;
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  while (p < end) {
    char16_t c = *p++;
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    // c keeps the high surrogate, which has no code, so the pair ends up as a single default
    // character.
    if (isHighSurrogate(c) && p < end && isLowSurrogate(*p)) ++p;  // one "?" per character
    // U+0000 was handled as ASCII above, so 0 can only mean no code here. U+8A2D gives 0x90DD and
    // is written as 90, then DD.
    uint16_t code = t.encode[c];
    if (code == 0) {
      *o++ = kDefaultNarrow;
    } else if (code < 0x100) {
      *o++ = static_cast<char>(code);
    } else {
      *o++ = static_cast<char>(code >> 8);
      *o++ = static_cast<char>(code & 0xFF);
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

std::string utf16ToCp932(std::u16string_view text) {
  std::string out;
  appendUtf16AsCp932(out, text);
  return out;
}

bool cp932CanEncode(char16_t c) {
  // U+0000 is tested first because its table entry is 0, the same as for a character without a
  // code.
  return c == 0 || (!isHighSurrogate(c) && !isLowSurrogate(c) && tables().encode[c] != 0);
}

// Both directions go through UTF-16, so anything CP932 cannot express is already replaced in that
// step.
std::string cp932ToUtf8(std::string_view bytes) { return utf16ToUtf8(cp932ToUtf16(bytes)); }
std::string utf8ToCp932(std::string_view utf8) { return utf16ToCp932(utf8ToUtf16(utf8)); }

}  // namespace parvane::text
