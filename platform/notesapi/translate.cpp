// OSTranslate: LMBCS to and from the native code page (CP932) and UTF-16.
//
// A result that does not fit the output buffer is cut at a character boundary,
// never inside a double-byte character, an LMBCS group sequence or a
// surrogate pair, so the shortened text still converts cleanly.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "platform/notesapi/notesapi.h"
#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace {

using parvane::text::Lmbcs;

std::u16string utf16FromBytes(const char* in, DWORD length) {
  std::u16string text(length / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    auto lo = static_cast<unsigned char>(in[2 * i]);
    auto hi = static_cast<unsigned char>(in[2 * i + 1]);
    text[i] = static_cast<char16_t>(lo | (hi << 8));
  }
  return text;
}

std::string utf16ToBytes(std::u16string_view text) {
  std::string out(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return out;
}

// Longest prefix of `text` (whole characters) whose encoding fits `limit` bytes.
std::string encodeFitting(std::u16string_view text, size_t limit,
                          const std::function<std::string(std::u16string_view)>& encode) {
  std::string all = encode(text);
  if (all.size() <= limit) return all;
  // Encoded sizes grow with the prefix: search the longest prefix that fits.
  size_t lo = 0, hi = text.size();
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (mid < text.size() && parvane::text::isLowSurrogate(text[mid])) --mid;  // keep pairs whole
    if (mid <= lo) {
      hi = lo;
      break;
    }
    if (encode(text.substr(0, mid)).size() <= limit) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return encode(text.substr(0, lo));
}

std::string encodeLmbcs(std::u16string_view t) { return parvane::text::utf16ToLmbcs(t).bytes(); }
std::string encodeNative(std::u16string_view t) { return parvane::text::utf16ToCp932(t); }
std::string encodeUtf16(std::u16string_view t) { return utf16ToBytes(t); }

}  // namespace

extern "C" DWORD OSTranslate(WORD mode, const char* in, DWORD inLength, char* out, DWORD outLength) {
  if (out == nullptr || outLength == 0) return 0;
  if (in == nullptr) inLength = 0;
  std::string_view input(in == nullptr ? "" : in, inLength);
  std::u16string text;
  std::function<std::string(std::u16string_view)> encode;
  switch (mode) {
    case OS_TRANSLATE_NATIVE_TO_LMBCS:
      text = parvane::text::cp932ToUtf16(input);
      encode = encodeLmbcs;
      break;
    case OS_TRANSLATE_LMBCS_TO_NATIVE:
      text = parvane::text::lmbcsToUtf16(Lmbcs(std::string(input)));
      encode = encodeNative;
      break;
    case OS_TRANSLATE_LMBCS_TO_UNICODE:
      text = parvane::text::lmbcsToUtf16(Lmbcs(std::string(input)));
      encode = encodeUtf16;
      break;
    case OS_TRANSLATE_UNICODE_TO_LMBCS:
      text = utf16FromBytes(input.data(), inLength);
      encode = encodeLmbcs;
      break;
    default:
      return 0;
  }
  std::string result = encodeFitting(text, outLength, encode);
  std::memcpy(out, result.data(), result.size());
  // A NUL after the text when there is room, for callers that read C strings.
  if (result.size() < outLength) out[result.size()] = '\0';
  if (mode == OS_TRANSLATE_LMBCS_TO_UNICODE && result.size() + 1 < outLength) out[result.size() + 1] = '\0';
  return static_cast<DWORD>(result.size());
}
