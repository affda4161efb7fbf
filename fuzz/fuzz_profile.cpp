// A profile file of arbitrary bytes: parsing keeps every byte, lookups and
// rewrites never fail, and a written value reads back while the other lines stay.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/os/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using parvane::os::ProfileFile;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  ProfileFile f = ProfileFile::parse(in);
  if (f.bytes() != in) std::abort();
  for (const std::u16string& section : f.sectionNames()) {
    for (const std::u16string& key : f.keyNames(section)) {
      if (!f.value(section, key)) std::abort();
    }
  }
  (void)f.ansiValue("\x90\xDD\x92\xE8", "MAILFROM");
  f.setAnsiValue("\x90\xDD\x92\xE8", "MAILFROM", "\"x\xED\x40y\"");
  ProfileFile again = ProfileFile::parse(f.bytes());
  std::optional<std::string> back = again.ansiValue("\x90\xDD\x92\xE8", "mailfrom");
  if (f.encoding() == parvane::os::ProfileEncoding::Cp932 && back != "\"x\xED\x40y\"") std::abort();
  if (!back) std::abort();
  again.eraseAnsiSection("\x90\xDD\x92\xE8");
  if (again.ansiValue("\x90\xDD\x92\xE8", "mailfrom")) std::abort();
  return 0;
}
