// The picture of an attachment's hot spot: a generic document icon with the
// file's name below it in a small built-in bitmap font, as an 8-bit BMP.
#include <algorithm>
#include <cctype>
#include <string>

#include "notes/richtext.h"
#include "platform/classlib/bitmap.h"
#include "platform/classlib/canvas.h"
#include "platform/classlib/stream.h"
#include "platform/os/paths.h"

namespace parvane::notes {
namespace {

using classlib::TColor;

constexpr int kIconSize = 32;
// Each glyph string holds 3 * 5 = 15 characters and drawText indexes all of them, so a new glyph
// must have exactly that length. kAdvance is the glyph width plus one blank column between
// letters.
constexpr int kGlyphWidth = 3, kGlyphHeight = 5, kAdvance = 4;

// 3 x 5 glyphs, rows top to bottom; lower case is drawn as upper case and any
// other character as a hollow box.
const char* glyph(char c) {
  // The cast keeps bytes from 0x80 up from reaching toupper as negative numbers, which it does not
  // accept.
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'A': return ".#.#.#####.##.#";
    case 'B': return "##.#.###.#.###.";
    case 'C': return ".###..#..#...##";
    case 'D': return "##.#.##.##.###.";
    case 'E': return "####..##.#..###";
    case 'F': return "####..##.#..#..";
    case 'G': return ".###..#.##.#.##";
    case 'H': return "#.##.#####.##.#";
    case 'I': return "###.#..#..#.###";
    case 'J': return "..#..#..##.#.#.";
    case 'K': return "#.##.###.#.##.#";
    case 'L': return "#..#..#..#..###";
    case 'M': return "#.########.##.#";
    case 'N': return "##.#.##.##.##.#";
    case 'O': case '0': return ".#.#.##.##.#.#.";
    case 'P': return "##.#.###.#..#..";
    case 'Q': return ".#.#.##.###..##";
    case 'R': return "##.#.###.#.##.#";
    case 'S': return ".###...#...###.";
    case 'T': return "###.#..#..#..#.";
    case 'U': return "#.##.##.##.####";
    case 'V': return "#.##.##.##.#.#.";
    case 'W': return "#.##.########.#";
    case 'X': return "#.##.#.#.#.##.#";
    case 'Y': return "#.##.#.#..#..#.";
    case 'Z': return "###..#.#.#..###";
    case '1': return ".#.##..#..#.###";
    case '2': return "##...#.#.#..###";
    case '3': return "##...#.#...###.";
    case '4': return "#.##.####..#..#";
    case '5': return "####..##...###.";
    case '6': return ".###..####.####";
    case '7': return "###..#.#..#..#.";
    case '8': return "####.#####.####";
    case '9': return "####.####..###.";
    case '.': return ".............#.";
    case '-': return "......###......";
    case '_': return "............###";
    case '(': return "..#.#..#..#...#";
    case ')': return "#...#..#..#.#..";
    case ' ': return "...............";
    default: return "####.##.##.####";
  }
}

// Sets just the '#' pixels and leaves the others alone, so the caller has to paint the background
// first.
void drawText(classlib::TBitmap& bitmap, int x, int y, const std::string& text, TColor color) {
  for (char c : text) {
    const char* g = glyph(c);
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int col = 0; col < kGlyphWidth; ++col) {
        // Glyphs are stored row by row: row 2, column 1 is character 7, which for 'A' is the
        // middle of its crossbar.
        std::size_t i = static_cast<std::size_t>(row * kGlyphWidth + col);
        if (g[i] == '#') bitmap.SetPixel(x + col, y + row, color);
      }
    x += kAdvance;
  }
}

void drawIcon(classlib::TBitmap& bitmap, int x0, int y0) {
  // A white page with a folded top-right corner and a few grey text lines.
  const int left = x0 + 6, right = x0 + 25, top = y0 + 2, bottom = y0 + 29, fold = 7;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      // True for the pixels beyond the slanted edge of the fold. With x0 = 0 the fold starts at
      // column 18, so the top row leaves out columns 19 to 25 and the row three below it columns
      // 22 to 25.
      bool outside = (x > right - fold) && (y < top + fold) && (x - (right - fold)) > (y - top);
      if (outside) continue;
      // The last test is the slanted edge itself, where the distance from the fold's start equals
      // the distance from the top.
      bool edge = x == left || x == right || y == top || y == bottom || (x - (right - fold)) == (y - top);
      bitmap.SetPixel(x, y, edge ? classlib::clBlack : classlib::clWhite);
    }
  // The two straight sides of the turned-down flap; with the slanted edge they close its triangle.
  // They come after the page fill, which would otherwise paint them white.
  for (int y = top; y <= top + fold; ++y) bitmap.SetPixel(right - fold, y, classlib::clBlack);
  for (int x = right - fold; x <= right; ++x) bitmap.SetPixel(x, top + fold, classlib::clBlack);
  for (int line = 0; line < 5; ++line)
    for (int x = left + 3; x <= right - 3; ++x) bitmap.SetPixel(x, top + 11 + line * 3, classlib::RGB(128, 128, 128));
}

}  // namespace

std::string FileIconBitmap(const std::string& path) {
  if (!os::fileExists(path)) return {};
  std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Characters beyond ASCII are drawn one box per character.
  std::string shown;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are dropped; its first byte becomes
  // 0x7F, for which glyph has no case and returns the box. "é.txt" is drawn as one box and ".txt".
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      shown.push_back(name[i]);
    } else if ((b & 0xC0) != 0x80) {
      shown.push_back('\x7F');
    }
  }
  // The last letter needs no gap after it: 12 characters take 47 pixels and widen the picture,
  // while 5 take 19 and leave the icon's 32 to decide.
  int textWidth = shown.empty() ? 0 : static_cast<int>(shown.size()) * kAdvance - 1;
  int w = std::max(kIconSize, textWidth);
  classlib::TBitmap bitmap;
  bitmap.SetPixelFormat(classlib::pf8bit);
  bitmap.SetSize(w + 4, kIconSize + kGlyphHeight + 4);
  bitmap.Canvas().Brush.Color = classlib::clWhite;
  bitmap.Canvas().FillRect(classlib::Rect(0, 0, w + 4, kIconSize + kGlyphHeight + 4));
  // The icon is centred over a long name, inside a margin of 2 pixels. Its cell ends at row 33, so
  // the text can start at row 34.
  drawIcon(bitmap, (w - kIconSize) / 2 + 2, 2);
  drawText(bitmap, 2, kIconSize + 2, shown, classlib::clBlack);
  classlib::TMemoryStream stream;
  bitmap.SaveToStream(stream);
  return std::string(stream.View());
}

}  // namespace parvane::notes
