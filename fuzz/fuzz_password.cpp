// Stored password texts of arbitrary bytes: unscrambling never fails, and a
// password that comes out scrambles and unscrambles to itself again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/password.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parvane::settings;
  const std::string stored(reinterpret_cast<const char*>(data), size);
  const std::string plain = DecodePassword(stored);
  const int width = static_cast<int>(plain.size());
  for (int salt : {0, 1, 0x4FFF}) {
    if (DecodePassword(EncodePassword(plain, width, [salt](int limit) { return salt % limit; })) != plain) std::abort();
  }
  return 0;
}
