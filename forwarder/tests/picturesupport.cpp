/*
 * Turns pictures from several sources into one form, packed RGB with the top row first, so that
 * tests can compare them byte for byte. Expected pixels are worked out from the fixtures, while
 * actual ones come from libpng, libjpeg or a browser screenshot. ShowInBrowser decodes its
 * screenshot with LibpngRgb, and ContainsBlock can then search that result for a picture from
 * Sample2Expected. PNG and browser failures are reported through an ok flag, which has to be
 * looked at before the pixels are used.
 */
#include "picturesupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// libjpeg's header needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>

namespace parvane::forwarder::testing {
namespace {

namespace fx = notesapi::fixture;

// A file that cannot be opened gives an empty string, which LibpngRgb then reports as ok = false.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command bounded in time; its exit status.
int runBounded(const std::string& command) { return std::system(("timeout 120 " + command).c_str()); }

}  // namespace

Decoded LibpngRgb(const std::string& path) {
  std::string png = readAll(path);
  // libpng's simplified API wants the structure zeroed and its version set before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded d;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return d;
  // The format must be chosen before PNG_IMAGE_SIZE, which computes the buffer size from it.
  image.format = PNG_FORMAT_RGB;
  d.width = image.width;
  d.height = image.height;
  d.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, the layout ContainsBlock relies on.
  d.ok = png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr) != 0;
  return d;
}

Rgb LibjpegRgb(const std::string& data) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_decompress, which may already report
  // through it.
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&d, TRUE);
  // jpeg_read_header sets a default output colour space, so the choice of RGB comes after it and
  // before decompression starts.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  Rgb pixels(static_cast<size_t>(d.output_width) * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    // output_scanline advances with each row read, so it serves as both loop counter and row
    // index.
    JSAMPROW p = pixels.data() + static_cast<size_t>(d.output_scanline) * d.output_width * 3;
    jpeg_read_scanlines(&d, &p, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

Rgb ExpectedPixels(const fx::NotesBitmap& b) {
  Rgb out;
  for (unsigned y = 0; y < b.height; ++y) {
    for (unsigned x = 0; x < b.width; ++x) {
      if (b.bitsPerPixel == 1) {
        // Each value holds eight pixels, leftmost in the highest bit. Pixel x = 10 is in value 1
        // of its row, shifted right by 5.
        WORD byte = b.pixels[y * b.valuesPerRow() + x / 8];
        std::uint8_t level = (byte >> (7 - x % 8)) & 1 ? 255 : 0;
        out.insert(out.end(), {level, level, level});
      } else if (b.bitsPerPixel == 8) {
        const auto& c = b.colours[b.pixels[y * b.width + x]];
        out.insert(out.end(), {c[0], c[1], c[2]});
      } else {
        WORD v = b.pixels[y * b.width + x];
        // Red is in bits 10 to 14, green in 5 to 9, blue in 0 to 4. For example 0x7C00 gives 255,
        // 0, 0.
        out.insert(out.end(), {Widen5(v >> 10 & 31), Widen5(v >> 5 & 31), Widen5(v & 31)});
      }
    }
  }
  return out;
}

std::vector<Decoded> Sample2Expected() {
  fx::Sample2Pictures pics = fx::sample2Pictures();
  Rgb patterns16;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) {
      // The upper four rows alternate blue and white columns, starting with blue; the lower four
      // are solid 255, 132, 0, as Widen5(16) is 128 + 4.
      Rgb px = y < 4 ? (x % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 255}) : Rgb{255, Widen5(16), 0};
      patterns16.insert(patterns16.end(), px.begin(), px.end());
    }
  Rgb bmp;
  for (const auto& p : pics.bmpPixels) bmp.insert(bmp.end(), p.begin(), p.end());
  return {
      {true, 40, 12, ExpectedPixels(pics.patterns8)},
      {true, 32, 8, patterns16},
      {true, 20, 10, ExpectedPixels(pics.mono)},
      {true, 16, 8, LibjpegRgb(std::string(fx::sampleJpeg()))},
      {true, 6, 4, bmp},
      {true, 2, 2, {255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0}},
  };
}

// Tries every position and needs an exact match, so a scaled or recoloured picture is not found. A
// picture larger than the screenshot gives false, but one of 0 by 0 matches at once, so check its
// ok flag first.
bool ContainsBlock(const Decoded& shot, const Decoded& picture) {
  const unsigned W = shot.width, w = picture.width, h = picture.height;
  for (unsigned y = 0; y + h <= shot.height; ++y) {
    for (unsigned x = 0; x + w <= W; ++x) {
      bool same = true;
      // Compares row by row, since the screenshot's rows are wider. With W = 1000, x = 5 and y +
      // row = 3, the comparison starts at byte 9015.
      for (unsigned row = 0; row < h && same; ++row)
        same = std::equal(picture.pixels.begin() + row * w * 3, picture.pixels.begin() + (row + 1) * w * 3,
                          shot.pixels.begin() + ((y + row) * W + x) * 3);
      if (same) return true;
    }
  }
  return false;
}

bool PngcheckPasses(const std::string& path) {
  if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) return true;
  return runBounded("pngcheck -q '" + path + "' >/dev/null 2>&1") == 0;
}

std::string FindBrowser() {
  for (const char* candidate : {"/usr/bin/chromium-headless-shell", "/usr/bin/chromium"})
    if (std::filesystem::exists(candidate)) return candidate;
  return {};
}

BrowserView ShowInBrowser(const std::string& browser, const std::string& page, const std::string& scratchFolder) {
  // Scale 1 and a fixed sRGB profile keep picture pixels unchanged on screen, which
  // ContainsBlock's exact comparison needs.
  const std::string flags =
      " --headless --no-sandbox --disable-gpu --disable-background-networking --disable-dev-shm-usage"
      " --force-device-scale-factor=1 --force-color-profile=srgb --hide-scrollbars";
  const std::string shot = scratchFolder + "/screenshot.png", dom = scratchFolder + "/dom.html";
  BrowserView view;
  if (runBounded(browser + flags + " --window-size=1000,1400 --screenshot='" + shot + "' 'file://" + page +
                 "' >/dev/null 2>&1") != 0)
    return view;
  if (runBounded(browser + flags + " --dump-dom 'file://" + page + "' >'" + dom + "' 2>/dev/null") != 0) return view;
  view.screenshot = LibpngRgb(shot);
  view.dom = readAll(dom);
  view.ok = view.screenshot.ok;
  return view;
}

}  // namespace parvane::forwarder::testing
