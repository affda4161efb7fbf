/*
 * Turns an uncompressed BMP picture into Notes composite records and offers this as an import
 * filter built into the program. The entry point reads the picture, has bmpToCompositeRecords
 * convert it and writes the result to the file named in the import record. That file is opened
 * only once the conversion has succeeded, so a picture that is turned down leaves an existing
 * output untouched. The conversion checks sizes before it reads, expands the pixels to RGB from
 * the top row down, then stores them again with a colour table or as 16-bit values.
 */
#include "platform/notesapi/bmpimport.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "platform/notesapi/richtext.h"
#include "platform/notesapi/status.h"
#include "platform/os/paths.h"

namespace parvane::notesapi {
namespace {

constexpr size_t kMaxPixels = size_t{4096} * 4096;

// The caller makes sure that four bytes follow `at`. The top byte is widened to DWORD before the
// shift, so it is not shifted into the sign bit of an int.
DWORD le32(std::string_view b, size_t at) {
  return static_cast<DWORD>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
                            static_cast<unsigned char>(b[at + 2]) << 16 |
                            static_cast<DWORD>(static_cast<unsigned char>(b[at + 3])) << 24);
}
WORD le16(std::string_view b, size_t at) {
  return static_cast<WORD>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

STATUS importBmp(EDIT_IMPORT_RECORD* record, WORD, WORD, const char*, const char* pictureFile) {
  if (record == nullptr || pictureFile == nullptr) return ERR_INVALID_PARAMETER;
  std::ifstream in(os::resolvePath(pictureFile), std::ios::binary);
  if (!in) return ERR_NO_SUCH_FILE;
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string records;
  if (!bmpToCompositeRecords(bytes, records)) return ERR_NO_IMPORT_FILTER;
  // The name may fill all 100 bytes without a NUL, so its length is bounded by the field.
  std::string output(record->OutputFileName, strnlen(record->OutputFileName, sizeof record->OutputFileName));
  std::ofstream out(os::resolvePath(output), std::ios::binary | std::ios::trunc);
  out.write(records.data(), static_cast<std::streamsize>(records.size()));
  // Closing flushes the stream, so a write that fails only then still shows in the state tested
  // below.
  out.close();
  return out ? NOERROR : STATUS{ERR_IMPORT_FAILED};
}

// Only its address is used, as a module handle that no other object shares.
int builtinModuleTag;

}  // namespace

// Compares the file name without its folder and without anything from the first dot on, ignoring
// case: "lib/nbmpimp.so" matches NBMPIMP.
bool isBuiltinImportLibrary(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (size_t dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  std::string_view builtin = BMP_IMPORT_LIBRARY;
  if (name.size() != builtin.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != builtin[i]) return false;
  return true;
}

HMODULE builtinImportModule() { return &builtinModuleTag; }
void* builtinImportEntryPoint() { return reinterpret_cast<void*>(&importBmp); }

bool bmpToCompositeRecords(std::string_view b, std::string& records) {
  // BITMAPFILEHEADER (14) and BITMAPINFOHEADER (40 or larger).
  if (b.size() < 54 || b.substr(0, 2) != "BM") return false;
  DWORD dataOffset = le32(b, 10), headerSize = le32(b, 14);
  if (headerSize < 40 || headerSize > b.size() - 14) return false;
  long width = static_cast<int32_t>(le32(b, 18)), height = static_cast<int32_t>(le32(b, 22));
  WORD bits = le16(b, 28);
  DWORD compression = le32(b, 30), used = le32(b, 46);
  bool topDown = height < 0;
  if (topDown) height = -height;
  if (le16(b, 26) != 1 || compression != 0 || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  // Pictures in mail are small; a bound keeps a hostile header from asking
  // for gigabytes.
  if (static_cast<size_t>(width) * static_cast<size_t>(height) > kMaxPixels) return false;
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, rounded up to 3 words or 12
  // bytes.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // Dividing the bytes left by the stride avoids a product that could overflow.
  if (dataOffset > b.size() || (b.size() - dataOffset) / stride < static_cast<size_t>(height)) return false;
  std::vector<std::array<BYTE, 3>> palette;
  if (bits <= 8) {
    size_t colours = used != 0 ? used : size_t{1} << bits;
    if (colours > (size_t{1} << bits)) return false;
    size_t at = 14 + headerSize;
    // The colour table must end before the pixels begin. Its entries are four bytes in the order
    // blue, green, red, unused.
    if (at > dataOffset || (dataOffset - at) / 4 < colours) return false;
    for (size_t i = 0; i < colours; ++i, at += 4)
      palette.push_back({static_cast<BYTE>(b[at + 2]), static_cast<BYTE>(b[at + 1]), static_cast<BYTE>(b[at])});
  }
  // Every pixel as RGB, top row first.
  std::vector<std::array<BYTE, 3>> rgb;
  rgb.reserve(static_cast<size_t>(width) * height);
  for (long y = 0; y < height; ++y) {
    size_t row = dataOffset + stride * static_cast<size_t>(topDown ? y : height - 1 - y);
    for (long x = 0; x < width; ++x) {
      if (bits <= 8) {
        size_t bit = static_cast<size_t>(x) * bits;
        unsigned byte = static_cast<unsigned char>(b[row + bit / 8]);
        // The leftmost pixel sits in the highest bits. With 4 bits, pixel 0 is shifted by 4 and
        // pixel 1 by 0.
        unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= palette.size()) return false;
        rgb.push_back(palette[index]);
      } else {
        size_t at = row + static_cast<size_t>(x) * (bits / 8);
        rgb.push_back({static_cast<BYTE>(b[at + 2]), static_cast<BYTE>(b[at + 1]), static_cast<BYTE>(b[at])});
      }
    }
  }
  // Up to 256 colours: 8 bits with a colour table; more: 16 bits (5 per channel).
  fixture::NotesBitmap bitmap;
  bitmap.width = static_cast<WORD>(width);
  bitmap.height = static_cast<WORD>(height);
  std::map<std::array<BYTE, 3>, WORD> index;
  for (const auto& c : rgb) {
    // Stops at 257 colours, enough to know that a table of 256 will not do.
    if (index.size() > 256) break;
    index.emplace(c, 0);
  }
  if (index.size() <= 256) {
    bitmap.bitsPerPixel = 8;
    // The indices are given out in the map's sorted order, and each matches the colour's place in
    // the table.
    for (auto& [colour, i] : index) {
      i = static_cast<WORD>(bitmap.colours.size());
      bitmap.colours.push_back(colour);
    }
    for (const auto& c : rgb) bitmap.pixels.push_back(index[c]);
  } else {
    bitmap.bitsPerPixel = 16;
    for (const auto& c : rgb) bitmap.pixels.push_back(static_cast<WORD>((c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3));
  }
  fixture::RichText rt;
  try {
    rt.bitmap(bitmap);
  } catch (const std::length_error&) {
    return false;  // rows too wide for a segment
  }
  records = rt.records();
  return true;
}

}  // namespace parvane::notesapi
