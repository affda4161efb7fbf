#include "widestr/utf7.h"

#include <array>

namespace parvane::widestr {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Utf7Tables {
  std::array<int8_t, 128> base64Value{};  // -1 outside the alphabet
  std::array<bool, 128> direct{};

  Utf7Tables() {
    base64Value.fill(-1);
    for (int i = 0; i < 64; ++i) base64Value[static_cast<unsigned char>(kBase64[i])] = static_cast<int8_t>(i);
    const std::string_view setD = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:?";
    const std::string_view setO = "!\"#$%&*;<=>@[]^_`{|}";
    const std::string_view whiteSpace = "\t\r\n ";
    for (std::string_view set : {setD, setO, whiteSpace}) {
      for (char c : set) direct[static_cast<unsigned char>(c)] = true;
    }
  }
  bool isBase64(unsigned c) const { return c < 128 && base64Value[c] >= 0; }
  bool isDirect(char16_t c) const { return c < 128 && direct[c]; }
};

const Utf7Tables& tables() {
  static const Utf7Tables t;
  return t;
}

// An output of fixed room, as the conversion's buffer; overrunning it is an internal error.
template <typename String>
class BoundedOutput {
 public:
  explicit BoundedOutput(size_t room) : room_(room) { out_.reserve(room); }
  void put(typename String::value_type c) {
    if (out_.size() == room_) throw EUniInternalError(std::string("Buffer overflow"));
    out_.push_back(c);
  }
  String take() { return std::move(out_); }

 private:
  size_t room_;
  String out_;
};

[[noreturn]] void invalid() { throw EUniGeneralError(std::string("Invalid UTF7")); }

}  // namespace

// Encoded characters are collected in a run that opens with "+": their 16 bits
// go into a bit buffer from which 6-bit groups are written as base64 characters,
// most significant first. A run closes before a directly written character (or
// at the end): the buffer is padded with zero bits to a whole group and flushed,
// and a "-" is written only where the next character could be read as base64.
std::string WideTextToUtf7(std::u16string_view w) {
  const Utf7Tables& t = tables();
  BoundedOutput<std::string> out(w.size() * 7);
  bool inRun = false;
  uint32_t bits = 0;
  int bitCount = 0;
  auto closeRun = [&] {
    if (bitCount > 0) out.put(kBase64[(bits << (6 - bitCount)) & 0x3F]);
    bits = 0;
    bitCount = 0;
    inRun = false;
  };
  for (char16_t c : w) {
    if (!inRun && c == u'+') {
      out.put('+');
      out.put('-');
    } else if (t.isDirect(c)) {
      if (inRun) {
        closeRun();
        if (t.isBase64(c) || c == u'-') out.put('-');
      }
      out.put(static_cast<char>(c));
    } else {
      if (!inRun) {
        out.put('+');
        inRun = true;
      }
      bits = (bits << 16) | c;
      bitCount += 16;
      while (bitCount >= 6) {
        bitCount -= 6;
        out.put(kBase64[(bits >> bitCount) & 0x3F]);
      }
      bits &= (1u << bitCount) - 1;
    }
  }
  if (inRun) closeRun();
  return out.take();
}

// Inside a run every base64 character adds 6 bits and every 16 bits make one
// character; the first other byte ends the run ("-" is dropped, "+-" is "+").
std::u16string WideTextFromUtf7(std::string_view s) {
  const Utf7Tables& t = tables();
  BoundedOutput<std::u16string> out(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 128) invalid();
    if (b != '+') {
      out.put(b);
      ++i;
      continue;
    }
    const size_t start = ++i;
    uint32_t bits = 0;
    int bitCount = 0;
    bool produced = false;
    while (i < s.size() && t.isBase64(static_cast<unsigned char>(s[i]))) {
      bits = (bits << 6) | static_cast<uint32_t>(t.base64Value[static_cast<unsigned char>(s[i])]);
      bitCount += 6;
      if (bitCount >= 16) {
        bitCount -= 16;
        out.put(static_cast<char16_t>(bits >> bitCount));
        bits &= (1u << bitCount) - 1;
        produced = true;
      }
      ++i;
    }
    const bool dash = i < s.size() && s[i] == '-';
    if (dash && i == start) {
      out.put(u'+');
      ++i;
      continue;
    }
    if (!produced || bits != 0) invalid();
    if (dash) ++i;
  }
  return out.take();
}

}  // namespace parvane::widestr
