#pragma once
// Independent judges of the renderer's pictures and pages: libpng and libjpeg
// decode pictures, pngcheck checks PNG files, and a headless browser shows a
// page as a person would see it (screenshot and DOM).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/notesapi/fixture_richtext.h"

namespace parvane::forwarder::testing {

using Rgb = std::vector<std::uint8_t>;  // 3 bytes a pixel, row after row

struct Decoded {
  bool ok = false;
  unsigned width = 0, height = 0;
  Rgb pixels;
};

// A PNG file as libpng reads it, in RGB.
Decoded LibpngRgb(const std::string& path);
// JPEG bytes as libjpeg decodes them, in RGB.
Rgb LibjpegRgb(const std::string& data);
// A 5-bit channel as the decoder widens it.
constexpr std::uint8_t Widen5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
// What a fixture Notes bitmap shows (1-bit: set bits white).
Rgb ExpectedPixels(const notesapi::fixture::NotesBitmap& b);
// The six pictures of the second sample Body, in order, as they must look.
std::vector<Decoded> Sample2Expected();

// Whether the picture's exact pixels stand anywhere in the screenshot.
bool ContainsBlock(const Decoded& shot, const Decoded& picture);
// pngcheck's verdict on a file; true when pngcheck is not installed.
bool PngcheckPasses(const std::string& path);

// The headless browser of the tests, or empty when none is installed.
std::string FindBrowser();
struct BrowserView {
  bool ok = false;
  Decoded screenshot;
  std::string dom;
};
// Opens the page (a local file) at 1000 x 1400 pixels, scale 1, sRGB.
BrowserView ShowInBrowser(const std::string& browser, const std::string& page, const std::string& scratchFolder);

}  // namespace parvane::forwarder::testing
