#include "mailtext/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PARVANE_BASE64_VECTOR 1
#else
#define PARVANE_BASE64_VECTOR 0
#endif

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

// Every group of three bytes, then the filled last group: the portable
// encoder, and the end of each line for the vector ones.
inline char* encodeGroups(char* out, const unsigned char* p, std::size_t n) {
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

template <class Encode>
inline char* encodeLines(char* out, const unsigned char* bytes, std::size_t n, std::size_t perLine, Encode encode) {
  for (std::size_t i = 0; i < n; i += perLine) {
    if (i > 0) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
    out = encode(out, bytes + i, std::min(perLine, n - i));
  }
  return out;
}

#if PARVANE_BASE64_VECTOR
// The 32 characters of the 24 bytes at p with AVX2, reading those bytes
// alone: the low 128-bit lane is loaded from p (its bytes 0..11 used), the
// high one from p + 8 (its bytes 4..15, that is p[12..23]).
__attribute__((target("avx2"))) inline void encodeAvx2Step(char* out, const unsigned char* p) {
  // Within each lane, 32-bit word k holds the bytes of group k in the order
  // 1, 0, 2, 1: its 24 bits with room to shift each 6-bit index into a byte.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
  // Index to character: an offset chosen by the index's range
  // (A-Z, a-z, 0-9, "+", "/").
  const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                           'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  const __m256i in = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), spread);
  // The four 6-bit indices of each word, one per byte.
  const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)),
                                        _mm256_set1_epi32(0x04000040));
  const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)),
                                        _mm256_set1_epi32(0x01000010));
  const __m256i indices = _mm256_or_si256(ac, bd);
  // 0..25 pick offset 13, 26..51 offset 0, 52..63 offsets 1..12.
  __m256i range = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
  range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices),
                                                  _mm256_set1_epi8(13)));
  const __m256i chars = _mm256_add_epi8(indices, _mm256_shuffle_epi8(offsets, range));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
}

// Steps of 24 bytes; whole groups left after them are encoded by one more
// step over the last 24 bytes of whole groups, which writes some characters
// of the step before again (the same ones). A line of 57 bytes is three steps.
__attribute__((target("avx2"))) char* encodeAvx2(char* out, const unsigned char* p, std::size_t n) {
  if (n < 24) return encodeGroups(out, p, n);
  const std::size_t whole = n - n % 3;
  for (std::size_t i = 0; i + 24 <= whole; i += 24) encodeAvx2Step(out + i / 3 * 4, p + i);
  if (whole % 24 != 0) encodeAvx2Step(out + (whole - 24) / 3 * 4, p + whole - 24);
  return encodeGroups(out + whole / 3 * 4, p + whole, n - whole);
}

__attribute__((target("avx2"))) char* encodeLinesAvx2(char* out, const unsigned char* bytes, std::size_t n,
                                                        std::size_t perLine) {
  return encodeLines(out, bytes, n, perLine, encodeAvx2);
}

#define PARVANE_AVX512_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

// The 64 characters of the 48 bytes at p with AVX-512 VBMI (a masked load
// reads those bytes alone): the bytes of each group are spread over a 32-bit
// word as in encodeAvx2Step, one multishift takes the four 6-bit indices at their
// bit offsets, and a byte permutation looks them up in the alphabet. The
// masked forms (with every lane set) spare GCC's warning about the unmasked
// forms' undefined fill.
PARVANE_AVX512_TARGET inline void encodeAvx512Step(char* out, const unsigned char* p, __m512i spread,
                                                      __m512i alphabet) {
  constexpr __mmask64 kAll = ~__mmask64{0};
  const __m512i in = _mm512_maskz_loadu_epi8(kAll >> 16, p);
  const __m512i groups = _mm512_maskz_permutexvar_epi8(kAll, spread, in);
  const __m512i indices = _mm512_maskz_multishift_epi64_epi8(kAll, _mm512_set1_epi64(0x3036242a1016040a), groups);
  _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi8(kAll, indices, alphabet));
}

// As encodeAvx2, in steps of 48 bytes: a line of 57 bytes is two steps.
PARVANE_AVX512_TARGET char* encodeAvx512(char* out, const unsigned char* p, std::size_t n) {
  if (n < 48) return encodeAvx2(out, p, n);
  const __m512i spread = _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                                           0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                                           0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
  const __m512i alphabet = _mm512_loadu_si512(kAlphabet);
  const std::size_t whole = n - n % 3;
  for (std::size_t i = 0; i + 48 <= whole; i += 48) encodeAvx512Step(out + i / 3 * 4, p + i, spread, alphabet);
  if (whole % 48 != 0) encodeAvx512Step(out + (whole - 48) / 3 * 4, p + whole - 48, spread, alphabet);
  return encodeGroups(out + whole / 3 * 4, p + whole, n - whole);
}

PARVANE_AVX512_TARGET char* encodeLinesAvx512(char* out, const unsigned char* bytes, std::size_t n,
                                                 std::size_t perLine) {
  return encodeLines(out, bytes, n, perLine, encodeAvx512);
}
#endif

// The widest encoder the processor runs, found once.
detail::Base64Encoder chosenEncoder() {
  using detail::Base64Encoder;
  static const Base64Encoder chosen = detail::base64EncoderRuns(Base64Encoder::Avx512) ? Base64Encoder::Avx512
                                      : detail::base64EncoderRuns(Base64Encoder::Avx2) ? Base64Encoder::Avx2
                                                                                        : Base64Encoder::Portable;
  return chosen;
}

}  // namespace

namespace detail {

bool base64EncoderRuns(Base64Encoder encoder) {
#if PARVANE_BASE64_VECTOR
  switch (encoder) {
    case Base64Encoder::Portable: return true;
    case Base64Encoder::Avx2: return __builtin_cpu_supports("avx2");
    case Base64Encoder::Avx512:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
  }
#endif
  return encoder == Base64Encoder::Portable;
}

char* encodeBase64LinesWith(Base64Encoder encoder, char* out, const unsigned char* bytes, std::size_t n,
                            std::size_t perLine) {
#if PARVANE_BASE64_VECTOR
  if (encoder == Base64Encoder::Avx512) return encodeLinesAvx512(out, bytes, n, perLine);
  if (encoder == Base64Encoder::Avx2) return encodeLinesAvx2(out, bytes, n, perLine);
#endif
  return encodeLines(out, bytes, n, perLine, encodeGroups);
}

}  // namespace detail

char* encodeBase64To(char* out, const unsigned char* p, std::size_t n) {
  // All in one line: no line breaks.
  return detail::encodeBase64LinesWith(chosenEncoder(), out, p, n, std::max<std::size_t>(n, 1));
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
  return detail::encodeBase64LinesWith(chosenEncoder(), out, bytes, n, perLine);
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
