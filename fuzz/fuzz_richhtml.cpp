// Composite records of received mail through the HTML renderer, and every
// picture they collect through SavePicture: records are walked as the
// rich-text item walks them, each handed over as an exact-size copy so that a
// read past its end is caught. Only the renderer's two assertion states and
// the class library's exceptions (a picture that cannot be converted) may
// escape; nothing may crash or leak.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

constexpr std::uint64_t kPixelBudget = 1u << 20;

unsigned word(const std::string& s, size_t at, bool bigEndian) {
  if (at + 2 > s.size()) return 0;
  auto b0 = static_cast<unsigned char>(s[at]), b1 = static_cast<unsigned char>(s[at + 1]);
  return bigEndian ? b0 << 8 | b1 : b1 << 8 | b0;
}

// The size a picture file states: GIF's screen and frames, BMP's header,
// JPEG's frame.
std::uint64_t statedPixels(const std::string& file, const std::string& extension) {
  // The loader is chosen by the extension, whatever the signature says.
  if (extension == ".gif") {
    // The screen grown by every byte that could start a frame (a frame may
    // reach past the screen).
    std::uint64_t width = word(file, 6, false), height = word(file, 8, false);
    for (size_t i = 10; i + 9 <= file.size(); ++i) {
      if (file[i] != ',') continue;
      width = std::max<std::uint64_t>(width, word(file, i + 1, false) + word(file, i + 5, false));
      height = std::max<std::uint64_t>(height, word(file, i + 3, false) + word(file, i + 7, false));
    }
    return width * height;
  }
  if (extension == ".bmp") {
    // 32-bit width and height; a negative height is a top-down picture.
    auto dword = [&](size_t at) {
      return static_cast<std::int32_t>(word(file, at, false) | word(file, at + 2, false) << 16);
    };
    return static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(dword(18)))) *
           static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(dword(22))));
  }
  std::uint64_t largest = 0;
  for (size_t i = 0; i + 9 < file.size(); ++i) {
    auto m = static_cast<unsigned char>(file[i + 1]);
    if (static_cast<unsigned char>(file[i]) == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
      largest = std::max<std::uint64_t>(largest, std::uint64_t{word(file, i + 5, true)} * word(file, i + 7, true));
  }
  return largest;
}

// Pictures whose decoded size would make one run slow are left out (the
// picture loaders have fuzz targets of their own, and the Notes bitmap size
// limit is unit-tested).
bool smallEnough(const parvane::forwarder::TNGraphic& g) {
  using namespace parvane::forwarder;
  if (auto* bitmap = dynamic_cast<const TNBitmapBMP*>(g.Data.get()))
    return std::uint64_t{bitmap->Width} * bitmap->Height <= kPixelBudget;
  if (auto* image = dynamic_cast<const TNBitmapIMG*>(g.Data.get())) {
    parvane::classlib::TMemoryStream file;
    image->WriteToStream(file);
    return statedPixels(std::string(file.View()), image->Extension()) <= kPixelBudget;
  }
  return true;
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
