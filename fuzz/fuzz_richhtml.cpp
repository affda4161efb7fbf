// Composite records of received mail through the HTML renderer, and every
// picture they collect through SavePicture: records are walked as the
// rich-text item walks them, each handed over as an exact-size copy so that a
// read past its end is caught. Only the renderer's two assertion states and
// the class library's exceptions (a picture that cannot be converted) may
// escape; nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "forwarder/richhtml.h"
#include "platform/notesapi/compositerecords.h"
#include "platform/os/tempfiles.h"

namespace {

const std::string& folder() {
  static const std::string path = parvane::os::createTempFolder("fuzzrich");
  return path;
}

// Pictures whose decoded size would make one run slow are left out; the
// size limit itself is unit-tested.
bool smallEnough(const parvane::forwarder::TNGraphic& g) {
  auto* bitmap = dynamic_cast<const parvane::forwarder::TNBitmapBMP*>(g.Data.get());
  return bitmap == nullptr || std::uint64_t{bitmap->Width} * bitmap->Height <= (1u << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parvane::forwarder;
  std::string_view records(reinterpret_cast<const char*>(data), size);
  TNRichText renderer;
  try {
    for (size_t pos = 0; pos < records.size();) {
      auto r = parvane::notesapi::recordAt(records, pos);
      if (!r) break;
      std::string copy(records.substr(r->offset, r->length));
      renderer.AddCDRecord(nullptr, copy.data(), r->signature, r->length);
      pos = r->offset + r->length + (r->length & 1);
    }
  } catch (const EAssertionFailed&) {
  }
  renderer.Finish();
  for (auto& graphic : renderer.Graphics()) {
    if (!smallEnough(*graphic)) continue;
    try {
      std::filesystem::remove(SavePicture(*graphic, folder()));
    } catch (const parvane::classlib::Exception&) {
    }
  }
  return 0;
}
