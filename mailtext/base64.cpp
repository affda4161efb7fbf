#include "mailtext/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace parvane::mailtext {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned kNotInAlphabet = 64;

constexpr std::array<unsigned char, 256> makeValues() {
  std::array<unsigned char, 256> v{};
  for (auto& x : v) x = kNotInAlphabet;
  for (unsigned i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  return v;
}
constexpr std::array<unsigned char, 256> kValues = makeValues();

// Two output characters per 12 input bits: one table read gives both.
struct PairTable {
  std::array<std::uint16_t, 4096> pair{};
  constexpr PairTable() {
    for (unsigned i = 0; i < 4096; ++i) {
      pair[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(kAlphabet[i >> 6]) |
                                           (static_cast<unsigned char>(kAlphabet[i & 63]) << 8));
    }
  }
};
constexpr PairTable kPairs;

inline unsigned value(char c) { return kValues[static_cast<unsigned char>(c)]; }

}  // namespace

char* encodeBase64To(char* out, const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    const std::uint16_t hi = kPairs.pair[v >> 12];
    const std::uint16_t lo = kPairs.pair[v & 0xFFF];
    if constexpr (std::endian::native == std::endian::little) {
      // One store of the four characters.
      const std::uint32_t quad = hi | static_cast<std::uint32_t>(lo) << 16;
      std::memcpy(out, &quad, 4);
    } else {
      out[0] = static_cast<char>(hi & 0xFF);
      out[1] = static_cast<char>(hi >> 8);
      out[2] = static_cast<char>(lo & 0xFF);
      out[3] = static_cast<char>(lo >> 8);
    }
    out += 4;
  }
  if (n - i == 1) {
    const unsigned v = p[i] << 16;
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = '=';
    out[3] = '=';
    out += 4;
  } else if (n - i == 2) {
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8);
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = '=';
    out += 4;
  }
  return out;
}

void appendBase64(std::string& out, std::string_view bytes) {
  const size_t start = out.size();
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  encodeBase64To(out.data() + start, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::size_t base64LinesSize(std::size_t n, std::size_t perLine) {
  if (n == 0) return 0;
  const std::size_t full = n / perLine, rest = n % perLine;
  const std::size_t lines = full + (rest > 0 ? 1 : 0);
  return full * ((perLine + 2) / 3 * 4) + (rest + 2) / 3 * 4 + 2 * (lines - 1);
}

char* encodeBase64LinesTo(char* out, const unsigned char* bytes, std::size_t n, std::size_t perLine) {
  for (std::size_t i = 0; i < n; i += perLine) {
    if (i > 0) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
    out = encodeBase64To(out, bytes + i, std::min(perLine, n - i));
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  appendBase64(out, bytes);
  return out;
}

std::string base64DecodeGroups(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i + 4 <= text.size(); i += 4) {
    const unsigned a = value(text[i]) & 63, b = value(text[i + 1]) & 63;
    const unsigned c = value(text[i + 2]), d = value(text[i + 3]);
    out.push_back(static_cast<char>((a << 2) | (b >> 4)));
    if (c == kNotInAlphabet) continue;
    out.push_back(static_cast<char>(((b & 15) << 4) | (c >> 2)));
    if (d == kNotInAlphabet) continue;
    out.push_back(static_cast<char>(((c & 3) << 6) | d));
  }
  return out;
}

void Base64StreamDecoder::feed(std::string_view text, std::string& out) {
  for (char ch : text) {
    const unsigned v = value(ch);
    if (v == kNotInAlphabet) continue;
    quad_[held_++] = v;
    if (held_ == 4) {
      out.push_back(static_cast<char>((quad_[0] << 2) | (quad_[1] >> 4)));
      out.push_back(static_cast<char>(((quad_[1] & 15) << 4) | (quad_[2] >> 2)));
      out.push_back(static_cast<char>(((quad_[2] & 3) << 6) | quad_[3]));
      held_ = 0;
    }
  }
}

void Base64StreamDecoder::finish(std::string& out) {
  if (held_ >= 2) out.push_back(static_cast<char>((quad_[0] << 2) | (quad_[1] >> 4)));
  if (held_ == 3) out.push_back(static_cast<char>(((quad_[1] & 15) << 4) | (quad_[2] >> 2)));
  held_ = 0;
}

std::string DecodeBase64Text(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  Base64StreamDecoder decoder;
  decoder.feed(text, out);
  decoder.finish(out);
  return out;
}

}  // namespace parvane::mailtext
