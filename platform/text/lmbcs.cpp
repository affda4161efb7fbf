#include "platform/text/lmbcs.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/text/cp932.h"
#include "platform/text/icu_error.h"
#include "platform/text/utf.h"

namespace parvane::text {
namespace {

// One converter for the process, opened on first use, reset before each use
// and held under a lock for one conversion: ICU converters keep state and
// are not shareable between threads, and opening one (name lookup and set-up)
// costs far more than most conversions, which are a few item names or values
// at a time. (Not thread_local: this code is also linked into plug-ins that
// are loaded at run time, and LeakSanitizer cannot walk their dynamic TLS.)
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

template <typename Convert>
auto withLmbcsConverter(Convert&& convert) {
  static std::mutex mutex;
  static Converter converter;
  const std::lock_guard<std::mutex> lock(mutex);
  if (!converter) {
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open("LMBCS-1", &status));
    checkIcu(status, "LMBCS-1 converter");
    converter = std::move(c);
  }
  ucnv_reset(converter.get());
  return convert(converter.get());
}

// Printable ASCII is the same byte in LMBCS. Most texts that cross the
// Notes API (item names, addresses, numbers) are nothing else, and the ICU
// converter costs thousands of instructions per call even for those.
bool printableAscii(char16_t c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

Lmbcs utf16ToLmbcs(std::u16string_view text) {
  if (text.empty()) return Lmbcs();
  if (std::all_of(text.begin(), text.end(), printableAscii)) return Lmbcs(std::string(text.begin(), text.end()));
  return withLmbcsConverter([text](UConverter* c) {
    std::string out(text.size() * 3 + 8, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
      out.assign(static_cast<size_t>(n) + 1, '\0');
      n = ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()), text.data(),
                          static_cast<int32_t>(text.size()), &status);
    }
    if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
    checkIcu(status, "UTF-16 to LMBCS");
    out.resize(static_cast<size_t>(n));
    return Lmbcs(std::move(out));
  });
}

std::u16string lmbcsToUtf16(const Lmbcs& text) {
  const std::string& in = text.bytes();
  if (in.empty()) return {};
  if (std::all_of(in.begin(), in.end(), [](char c) { return printableAscii(static_cast<unsigned char>(c)); })) {
    return std::u16string(in.begin(), in.end());
  }
  return withLmbcsConverter([&in](UConverter* c) {
    std::u16string out(in.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c, out.data(), static_cast<int32_t>(out.size()), in.data(),
                              static_cast<int32_t>(in.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
      out.assign(static_cast<size_t>(n) + 1, u'\0');
      n = ucnv_toUChars(c, out.data(), static_cast<int32_t>(out.size()), in.data(),
                        static_cast<int32_t>(in.size()), &status);
    }
    if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
    checkIcu(status, "LMBCS to UTF-16");
    out.resize(static_cast<size_t>(n));
    return out;
  });
}

Lmbcs cp932ToLmbcs(std::string_view bytes) { return utf16ToLmbcs(cp932ToUtf16(bytes)); }
Lmbcs utf8ToLmbcs(std::string_view utf8) { return utf16ToLmbcs(utf8ToUtf16(utf8)); }
std::string lmbcsToCp932(const Lmbcs& text) { return utf16ToCp932(lmbcsToUtf16(text)); }

}  // namespace parvane::text
