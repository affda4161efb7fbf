// Composite (rich-text) values from arbitrary bytes: the walker must reject
// damaged records with a status and never hand out a record that reaches past
// the value; conversion to text must do the same. The bytes are also fed to
// the BMP import filter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/notesapi/bmpimport.h"
#include "platform/notesapi/memory.h"
#include "platform/notesapi/notesapi.h"

namespace {

STATUS touch(const char* record, WORD, DWORD length, void* context) {
  // Reads every byte the walker claims belongs to the record.
  unsigned sum = 0;
  for (DWORD i = 0; i < length; ++i) sum += static_cast<unsigned char>(record[i]);
  *static_cast<unsigned*>(context) += sum;
  return NOERROR;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so reading one byte too far is caught.
  DHANDLE h = parvane::notesapi::allocBlock(std::string(reinterpret_cast<const char*>(data), size));
  unsigned sum = 0;
  EnumCompositeBuffer(BLOCKID{h, 0}, static_cast<DWORD>(size), touch, &sum);
  // Also with a claimed length past the end of the value.
  EnumCompositeBuffer(BLOCKID{h, 0}, static_cast<DWORD>(size + 7), touch, &sum);
  DHANDLE text = NULLHANDLE;
  if (ConvertItemToText(BLOCKID{h, 0}, static_cast<DWORD>(size), "\r\n", 0xFFFF, &text, nullptr, 0) == NOERROR)
    OSMemFree(text);
  OSMemFree(h);
  // The same bytes as a picture for the built-in BMP import filter; what it
  // makes must walk cleanly.
  std::string records;
  if (parvane::notesapi::bmpToCompositeRecords(std::string_view(reinterpret_cast<const char*>(data), size), records)) {
    std::string value = std::string("\x01\x00", 2) + records;
    DHANDLE out = parvane::notesapi::allocBlock(value);
    if (EnumCompositeBuffer(BLOCKID{out, 0}, static_cast<DWORD>(value.size()), touch, &sum) != NOERROR) __builtin_trap();
    OSMemFree(out);
  }
  return 0;
}
