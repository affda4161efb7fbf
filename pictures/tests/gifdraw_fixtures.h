/*
 * Turns a list of frames into GIF bytes, loads them into a TGIFImage and reads bitmaps back as
 * short strings, so a test can state what was drawn as text. animatedGif makes the bytes loadGif
 * takes, greyCanvas gives a bitmap to draw on, and lettersOf reads one back through letterOf. The
 * letters depend on the table that Builder::header writes, so the two must change together.
 */
#pragma once
// Animated GIFs described frame by frame, and canvases read back as letters:
// '0'..'3' the global colours of giftest::Builder's 2-bit table, 'g' the grey
// a canvas starts with, 'w' white, '?' anything else.
#include <memory>
#include <string>
#include <vector>

#include "pictures/gifmodel.h"
#include "pictures/tests/gif_fixtures.h"
#include "platform/classlib/bitmap.h"
#include "platform/classlib/stream.h"

namespace giftest {

// pixels holds width * height indices, row by row, each from 0 to 3 because animatedGif writes
// 2-bit data.
struct FrameSpec {
  int left, top, width, height;
  std::vector<uint8_t> pixels;
  int disposal = 1;
  int delay = 0;          // hundredths
  int transparent = -1;   // transparent index, -1 for none
  int loops = -1;         // loop extension's count, -1 for none
};

inline std::string animatedGif(int screenWidth, int screenHeight, const std::vector<FrameSpec>& frames) {
  Builder b;
  b.header(screenWidth, screenHeight, 2);
  for (const FrameSpec& f : frames) {
    // The loop extension goes before its own frame's control block, and a count of 0 is still
    // written. The length 16 is 3 + 11 + 2 bytes.
    if (f.loops >= 0) b.raw(std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16) + le16(f.loops) + std::string(1, '\0'));
    std::string control("\x21\xF9\x04", 3);
    // Disposal sits above the two lowest bits: disposal 2 with transparency gives 2 << 2 | 1 = 9.
    control.push_back(static_cast<char>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
    control += le16(f.delay);
    control.push_back(static_cast<char>(f.transparent >= 0 ? f.transparent : 0));
    control.push_back('\0');
    b.raw(control).descriptor(f.left, f.top, f.width, f.height).image(f.pixels, 2);
  }
  return b.trailer().out;
}

inline std::unique_ptr<parvane::pictures::TGIFImage> loadGif(const std::string& bytes) {
  auto image = std::make_unique<parvane::pictures::TGIFImage>();
  parvane::classlib::TMemoryStream stream;
  stream.WriteBuffer(bytes);
  stream.SetPosition(0);
  image->LoadFromStream(stream);
  return image;
}

// Differs from white and from the four table colours, so an untouched pixel cannot pass for a
// drawn one.
constexpr parvane::classlib::TColor kGrey = parvane::classlib::RGB(128, 128, 128);

inline std::unique_ptr<parvane::classlib::TBitmap> greyCanvas(int width, int height) {
  auto bitmap = std::make_unique<parvane::classlib::TBitmap>();
  bitmap->SetSize(width, height);
  bitmap->Canvas().Brush.Color = kGrey;
  bitmap->Canvas().FillRect(parvane::classlib::Rect(0, 0, width, height));
  return bitmap;
}

inline char letterOf(parvane::classlib::TColor c) {
  using parvane::classlib::RGB;
  // These products repeat the table in Builder::header: RGB(20, 40, 60) reads as '2'.
  for (int i = 0; i < 4; ++i)
    if (c == RGB(static_cast<uint8_t>(i * 10), static_cast<uint8_t>(i * 20), static_cast<uint8_t>(i * 30)))
      return static_cast<char>('0' + i);
  if (c == kGrey) return 'g';
  if (c == parvane::classlib::clWhite) return 'w';
  return '?';
}

// The bitmap's pixels as letters, rows separated by '/'.
inline std::string lettersOf(const parvane::classlib::TBitmap& bitmap) {
  std::string out;
  for (int y = 0; y < bitmap.Height(); ++y) {
    // The slash comes before each row but the first, so a 2 x 2 canvas reads like "01/gg" with
    // nothing after it.
    if (y) out += '/';
    for (int x = 0; x < bitmap.Width(); ++x) out += letterOf(bitmap.GetPixel(x, y));
  }
  return out;
}

}  // namespace giftest
