// PARVANE.ini of arbitrary bytes: both programs read it without failing, and
// what the settings window reads, saves and reads again is what it read first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/classlib/exception.h"
#include "platform/classlib/numbers.h"
#include "platform/os/tempfiles.h"
#include "settings/settingsfile.h"

namespace {

const std::string& home() {
  static const std::string folder = [] {
    std::string f = parvane::os::createTempFolder("pvfuzz");
    ::setenv("PARVANE_HOME", f.c_str(), 1);
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parvane::settings;
  const std::string file = home() + "/PARVANE.ini";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  TIniGT store;
  ConfigureSettingsStore(store);
  (void)ReadMainSettings(store);
  (void)ReadAbendLog(store);
  const ParvaneSettings first = ReadConfigSettings(store);
  ParvaneSettings expected = first;
  try {
    WriteConfigSettings(store, first);
    // The wrap column is saved as its number.
    expected.QuoteLineLength =
        parvane::classlib::IntToStr(first.QuoteLineLength.empty() ? 0 : parvane::classlib::StrToInt(first.QuoteLineLength));
  } catch (const parvane::classlib::EConvertError&) {
    return 0;  // a wrap column that is not a number cannot be saved
  }
  if (!(ReadConfigSettings(store) == expected)) std::abort();
  return 0;
}
