// Decoding arbitrary bytes never fails, and what decodes from CP932 encodes back
// to bytes that decode to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text/cp932.h"
#include "platform/text/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::u16string wide = parvane::text::cp932ToUtf16(in);
  if (parvane::text::cp932ToUtf16(parvane::text::utf16ToCp932(wide)) != wide) std::abort();
  std::u16string fromUtf8 = parvane::text::utf8ToUtf16(in);
  if (parvane::text::utf8ToUtf16(parvane::text::utf16ToUtf8(fromUtf8)) != fromUtf8) std::abort();
  return 0;
}
