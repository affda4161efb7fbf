#include "mailtext/jisrules.h"

#include <array>
#include <string>
#include <unordered_map>

#include "platform/text/cp932.h"

namespace parvane::mailtext {
namespace {

std::u16string decodePair(int lead, int trail) {
  const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  return text::cp932ToUtf16(std::string_view(bytes, 2));
}

// IBM extension code -> the preferred code of the same character, built once
// by searching the blocks that have JIS pairs in order of preference.
class IbmFold {
 public:
  IbmFold() {
    std::unordered_map<char16_t, std::uint16_t> preferred;
    const std::pair<int, int> blocks[] = {{0x81, 0x84}, {0x88, 0x9F}, {0xE0, 0xEA},
                                          {0x87, 0x87}, {0xED, 0xEE}};
    for (auto [from, to] : blocks) {
      for (int lead = from; lead <= to; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
          if (trail == 0x7F) continue;
          std::u16string u = decodePair(lead, trail);
          if (u.size() == 1 && u[0] != 0x30FB) preferred.emplace(u[0], static_cast<std::uint16_t>((lead << 8) | trail));
        }
      }
    }
    for (int lead = 0xFA; lead <= 0xFC; ++lead) {
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        std::u16string u = decodePair(lead, trail);
        auto found = u.size() == 1 && u[0] != 0x30FB ? preferred.find(u[0]) : preferred.end();
        fold_[(lead - 0xFA) * 256 + trail] = found != preferred.end() ? found->second : kGetaSjis;
      }
    }
  }
  std::uint16_t operator()(unsigned char lead, unsigned char trail) const {
    const std::uint16_t f = fold_[(lead - 0xFA) * 256 + trail];
    return f != 0 ? f : kGetaSjis;
  }

 private:
  std::uint16_t fold_[3 * 256] = {};
};

// One bit per UTF-16 unit, set for the characters InJisRepertoire accepts;
// built once from the code table itself.
class JisRepertoire {
 public:
  JisRepertoire() {
    for (char16_t c = 0; c < 0x80; ++c) {
      if (c != 0x1B) set(c);
    }
    for (int code = 0xA1; code <= 0xDF; ++code) keepRoundTrip(std::string(1, static_cast<char>(code)));
    const std::pair<int, int> leads[] = {{0x81, 0x84}, {0x88, 0x9F}, {0xE0, 0xEA}};
    for (auto [from, to] : leads) {
      for (int lead = from; lead <= to; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
          if (trail == 0x7F) continue;
          // Leads 0x81-0x84 hold rows 1-8, 0x88-0x9F rows 15-62 (row 15, the
          // lower half of 0x88, is not in the standard), 0xE0-0xEA rows 63-84.
          if (lead == 0x88 && trail <= 0x9E) continue;
          const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
          keepRoundTrip(std::string(bytes, 2));
        }
      }
    }
  }
  bool operator()(char16_t c) const { return (bits_[c >> 6] >> (c & 63)) & 1u; }

 private:
  void set(char16_t c) { bits_[c >> 6] |= std::uint64_t{1} << (c & 63); }
  void keepRoundTrip(const std::string& code) {
    const std::u16string u = text::cp932ToUtf16(code);
    if (u.size() == 1 && text::utf16ToCp932(u) == code) set(u[0]);
  }

  std::array<std::uint64_t, 1024> bits_{};
};

}  // namespace

bool InJisRepertoire(char16_t c) {
  static const JisRepertoire repertoire;
  return repertoire(c);
}

std::uint16_t foldExtensionCode(unsigned char lead, unsigned char trail) {
  if (lead >= 0xFA) {
    static const IbmFold fold;
    return fold(lead, trail);
  }
  return kGetaSjis;
}

}  // namespace parvane::mailtext
