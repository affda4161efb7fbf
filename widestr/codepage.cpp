/*
 * Routes each conversion by code page number: CP932, UTF-7 and UTF-8 go to their own codecs, and
 * the other numbers go to an ICU converter opened for that one call and closed when it ends.
 * WideTextFromCodePage and WideTextToCodePage switch on the same cases, so a code page given its
 * own codec in one needs it in the other too, or text may not survive the round trip.
 */
#include "widestr/codepage.h"

#include <unicode/ucnv.h>

#include <memory>

#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "widestr/utf7.h"

namespace parvane::widestr {
namespace {

// Closes the ICU handle on each way out of a conversion, early returns included; unique_ptr does
// not call it for a null handle.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

UConverter* tryOpen(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) return nullptr;
  return c;
}

// The converter of a Windows code page number. The numbers whose converter ICU
// knows under another name are listed; the rest are tried as "windows-N"
// (ANSI pages), then as "ibm-N" (OEM and EBCDIC pages).
Converter openCodePage(uint32_t codePage) {
  struct Named {
    uint32_t codePage;
    const char* name;
  };
  static constexpr Named named[] = {
      {20127, "US-ASCII"},    {20866, "KOI8-R"},       {21866, "KOI8-U"},      {20932, "EUC-JP"},
      {51932, "EUC-JP"},      {51949, "EUC-KR"},       {50220, "ISO-2022-JP"}, {50221, "ISO-2022-JP"},
      {50222, "ISO-2022-JP"}, {50225, "ISO-2022-KR"},  {54936, "GB18030"},     {10000, "macintosh"},
      {936, "windows-936"},   {949, "windows-949"},    {950, "windows-950"},   {874, "windows-874"},
      {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},   {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},
      {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},   {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},
      {28599, "ISO-8859-9"},  {28603, "ISO-8859-13"},  {28605, "ISO-8859-15"},
  };
  // A listed number is final: if its converter cannot be opened the result is null, and the
  // prefixed names are not tried. An unlisted 437 is tried as "windows-437" and reaches "ibm-437"
  // only when that fails.
  for (const Named& n : named) {
    if (n.codePage == codePage) return Converter(tryOpen(n.name));
  }
  if (UConverter* c = tryOpen("windows-" + std::to_string(codePage))) return Converter(c);
  return Converter(tryOpen("ibm-" + std::to_string(codePage)));
}

// Both directions measure first and convert second, so no guess of the output size can fall short.
std::u16string decodeWithConverter(std::string_view s, uint32_t codePage) {
  Converter conv = openCodePage(codePage);
  if (!conv || s.empty()) return {};
  const auto length = static_cast<int32_t>(s.size());
  UErrorCode status = U_ZERO_ERROR;
  const int32_t needed = ucnv_toUChars(conv.get(), nullptr, 0, s.data(), length, &status);
  // Measuring without a buffer normally ends in the overflow status, which U_FAILURE counts as a
  // failure, so it has to be let through here.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::u16string out(static_cast<size_t>(needed), u'\0');
  // ICU functions do nothing when handed a failure status, so the overflow must be cleared before
  // the real conversion. The buffer has no room for a terminating NUL, which ICU reports only as a
  // warning.
  status = U_ZERO_ERROR;
  ucnv_toUChars(conv.get(), out.data(), needed, s.data(), length, &status);
  return U_FAILURE(status) ? std::u16string() : out;
}

std::string encodeWithConverter(std::u16string_view w, uint32_t codePage) {
  Converter conv = openCodePage(codePage);
  if (!conv || w.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  // Set before measuring, because the substitute's length counts towards the size. The status is
  // cleared afterwards, so a converter that refuses a one-byte substitute still converts, with its
  // own.
  ucnv_setSubstChars(conv.get(), "?", 1, &status);
  const auto length = static_cast<int32_t>(w.size());
  status = U_ZERO_ERROR;
  const int32_t needed = ucnv_fromUChars(conv.get(), nullptr, 0, w.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  ucnv_fromUChars(conv.get(), out.data(), needed, w.data(), length, &status);
  return U_FAILURE(status) ? std::string() : out;
}

}  // namespace

uint32_t LayerDefaultCodePage() { return CP_ACP; }

std::u16string WideTextFromCodePage(std::string_view s, uint32_t codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_SHIFT_JIS:
      return text::cp932ToUtf16(s);
    case CP_UTF7:
      return WideTextFromUtf7(s);
    case CP_UTF8:
      return WideTextFromUtf8(s);
    default:
      return decodeWithConverter(s, codePage);
  }
}

std::string WideTextToCodePage(std::u16string_view w, uint32_t codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_SHIFT_JIS:
      return text::utf16ToCp932(w);
    case CP_UTF7:
      return WideTextToUtf7(w);
    case CP_UTF8:
      return WideTextToUtf8(w);
    default:
      return encodeWithConverter(w, codePage);
  }
}

std::string WideTextToUtf8(std::u16string_view w) { return text::utf16ToUtf8(w); }
std::u16string WideTextFromUtf8(std::string_view s) { return text::utf8ToUtf16(s); }

void SwapUtf16ByteOrder(std::u16string& text) {
  for (char16_t& c : text) {
    if (c == u'\0') break;
    // The shift is done in int and the cast drops the bits above 16: 0x3042 gives 0x304200 | 0x30,
    // cut to 0x4230.
    c = static_cast<char16_t>((c << 8) | (c >> 8));
  }
}

}  // namespace parvane::widestr
