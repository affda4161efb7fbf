// UTF-7 decoding of arbitrary bytes either raises "Invalid UTF7" or gives a text
// that encodes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "widestr/utf7.h"

using namespace parvane::widestr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text;
  try {
    text = WideTextFromUtf7(bytes);
  } catch (const EUniGeneralError&) {
    return 0;
  }
  const std::string encoded = WideTextToUtf7(text);
  if (encoded.size() > text.size() * 7) std::abort();
  if (WideTextFromUtf7(encoded) != text) std::abort();
  return 0;
}
