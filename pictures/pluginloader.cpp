/*
 * Loads picture plug-ins from shared libraries and moves pictures between their C records and
 * TLinearBitmap. AddPlugin checks a library's exports and appends them to a table; loading and
 * saving search that table by extension and call the plug-in's function. Result codes become
 * exceptions through RaisePluginError. A loaded record is copied into the bitmap and then released
 * by the plug-in, while a record for saving only borrows the bitmap's memory.
 */
#include "pictures/pluginloader.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "pictures/colorspace.h"

namespace parvane::pictures {

namespace {

[[noreturn]] void inconsistentRecord() { throw ELinearBitmap(std::string("Inconsistent plug-in image record")); }

// The extension as the plug-in receives it: at most 260 characters and a NUL.
struct ExtensionBuffer {
  // text is zeroed before this body runs and copy adds no NUL, so the untouched 261st byte ends
  // even a 300-character extension.
  explicit ExtensionBuffer(const std::string& ext) { ext.copy(text, 260); }
  char text[261] = {};
};

}  // namespace

// Returns only for code 0. Codes 2 to 5 have fixed texts and ignore format; code 7 with "Error in
// bitmap data: %d" raises "Error in bitmap data: 7".
void RaisePluginError(int code, const std::string& format) {
  switch (code) {
    case 0: return;
    case 2: throw Exception(std::string("Unable to open file"));
    case 3: throw Exception(std::string("Error in bitmap data"));
    case 4: throw Exception(std::string("Unsupported pixel format"));
    case 5: throw Exception(std::string("Unable to close file"));
    default: break;
  }
  // Only the code is put into the text, so a format from anywhere is safe.
  std::string text = format.empty() ? "Process failed: %d" : format;
  const std::size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(code));
  throw Exception(text);
}

void PluginToBitmap(TLinearBitmap& bitmap, const PluginImage& image) {
  // 0x13 means three separate planes; 0x21 counts as one plane whose samples take two bytes.
  const int planes = image.Format & 15;
  if (planes == 0) throw ELinearBitmap(std::string("Unsupported bitmap format"));
  const bool separate = (image.Format & 0xF0) == 0x10;
  const bool gray16 = image.Format == PluginGray16;
  if (image.Width <= 0 || image.Height <= 0 || !image.Pixels) inconsistentRecord();
  // The bytes one row of the record must hold.
  const std::int64_t rowBytes = separate ? image.Width : std::int64_t{image.Width} * (gray16 ? 2 : planes);
  // Rows may be padded but not short: a PluginBGR24 picture 5 pixels wide needs 15 bytes, so 16
  // passes and 14 raises. Negative values fail here too.
  if (image.BytesPerLine < rowBytes) inconsistentRecord();
  const auto* pixels = static_cast<const std::uint8_t*>(image.Pixels);
  // Planes are stacked by rows: with Height 10, row 2 of plane 1 is row 12 of the record.
  auto sourceRow = [&](int plane, int y) {
    return pixels + (static_cast<std::size_t>(plane) * image.Height + y) * static_cast<std::size_t>(image.BytesPerLine);
  };
  auto copyRows = [&](TLinearBitmap& target) {
    for (int y = 0; y < image.Height; ++y) std::memcpy(target.ScanLine(y), sourceRow(0, y), rowBytes);
  };

  if (planes == 1) {
    bitmap.New(image.Width, image.Height, gray16 ? pf16bit : pf8bit);
    copyRows(bitmap);
    // New keeps a palette that already exists, so it has to be overwritten even when the record
    // brings none.
    if (!gray16)
      std::memcpy(bitmap.Palette(), image.Palette ? static_cast<const std::uint8_t*>(image.Palette) : GrayPalette().data(),
                  768);
    return;
  }
  bitmap.New(image.Width, image.Height, pf24bit);
  // Two planes fill only bytes 0 and 1 of each pixel, and New leaves old pixels alone when size
  // and format are unchanged; without this the third byte could be stale.
  if (planes == 2) bitmap.Fill(0);
  if (image.Format == PluginBGR24) {
    copyRows(bitmap);
  } else if (image.Format == PluginBGRX32) {
    // The rows are copied at four bytes per pixel into a temporary bitmap, converted there, and
    // handed over without another copy.
    TLinearBitmap wide;
    wide.New(image.Width, image.Height, pf32bit);
    copyRows(wide);
    ConvertToPixelFormat(wide, pf24bit);
    bitmap.TakeOver(wide);
  } else if (separate) {
    // Planes packed one after the other, Width x Height bytes each.
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(planes) * image.Width * image.Height);
    // InterleavePlanes expects planes without row padding, so BytesPerLine is dropped here.
    for (int plane = 0; plane < planes; ++plane)
      for (int y = 0; y < image.Height; ++y)
        std::memcpy(packed.data() + (static_cast<std::size_t>(plane) * image.Height + y) * image.Width,
                    sourceRow(plane, y), image.Width);
    InterleavePlanes(bitmap, packed.data(), planes);
  } else {
    // Reached by packed codes such as 0x02, after New has already been applied to the bitmap.
    throw ELinearBitmap(std::string("Unsupported pixel format"));
  }
}

// Pixels and Palette point into the bitmap, so the record is valid only while the bitmap keeps its
// memory. Only pf8bit and pf24bit are accepted.
void BitmapToPlugin(TLinearBitmap& bitmap, PluginImage& image) {
  image = PluginImage{};
  switch (bitmap.PixelFormat()) {
    case pf8bit: image.Format = PluginGray8; break;
    case pf24bit: image.Format = PluginBGR24; break;
    default: throw ELinearBitmap(std::string("Unsupported pixel format"));
  }
  image.Width = bitmap.Width();
  image.Height = bitmap.Height();
  image.BytesPerLine = bitmap.BytesPerLine();
  image.Pixels = bitmap.Map();
  image.Palette = bitmap.Palette();
}

TImageDLLLoader::TImageDLLLoader() : table_(sizeof(PluginEntry), &block_) {}

// Entries hold pointers obtained from their libraries, so a library stays open as long as its
// entry.
TImageDLLLoader::~TImageDLLLoader() {
  for (int i = 0; i < table_.Count(); ++i)
    if (entries()[i].Library) dlclose(entries()[i].Library);
}

void TImageDLLLoader::AddPlugin(const std::string& path) {
  // Without a slash, dlopen would search the system's library directories; a full path names one
  // file.
  if (path.empty() || path.front() != '/') throw Exception("A plug-in is loaded only by its full path: " + path);
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // plug-in's symbols from serving libraries loaded afterwards.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) throw Exception("Unable to load plug-in " + path + ": " + dlerror());
  PluginExports exports{};
  try {
    auto start = reinterpret_cast<PictureFilterPluginFunction>(dlsym(library, PICTURE_PLUGIN_ENTRY));
    if (!start) throw Exception("Not a picture plug-in: " + path);
    if (start(&exports) != PICTURE_PLUGIN_VERSION) throw Exception("Unsupported plug-in version: " + path);
    // A filter without its function, or nothing to offer, is no usable plug-in.
    const bool loads = exports.LoadFilter && exports.Load, saves = exports.SaveFilter && exports.Save;
    // A function without a filter passes if the other pair is complete; findEntry then never
    // returns the plug-in for that direction.
    if ((exports.LoadFilter && !exports.Load) || (exports.SaveFilter && !exports.Save) || (!loads && !saves))
      throw Exception("Inconsistent plug-in exports: " + path);
  } catch (...) {
    dlclose(library);
    throw;
  }
  const int at = table_.Count();
  table_.SetCount(at + 1);
  // block_ is read after SetCount because the table holds its address and can change it while
  // growing.
  static_cast<PluginEntry*>(block_)[at] = {library,      exports.LoadFilter, exports.SaveFilter,
                                           exports.Load, exports.Save,       exports.Release};
}

std::string TImageDLLLoader::joinedFilters(bool forSaving) const {
  std::string joined;
  for (int i = 0; i < table_.Count(); ++i) {
    const PluginEntry& e = entries()[i];
    const char* filter = forSaving ? e.SaveFilter : e.LoadFilter;
    const bool usable = forSaving ? e.Save != nullptr : e.Load != nullptr;
    if (!usable || !filter || !*filter) continue;
    // "A|*.A" and "B|*.B" become "A|*.A|B|*.B"; a filter that already ends in "|" gets no second
    // one.
    if (!joined.empty() && joined.back() != '|') joined += '|';
    joined += filter;
  }
  return joined;
}

std::string TImageDLLLoader::GetLoadFilter() { return joinedFilters(false); }
std::string TImageDLLLoader::GetSaveFilter() { return joinedFilters(true); }

// Both sides are upper-cased, so "abc" finds "*.abc" or "*.ABC". The plug-in added first wins, and
// null means that none matches.
const PluginEntry* TImageDLLLoader::findEntry(const std::string& ext, bool forSaving) const {
  if (ext.empty()) return nullptr;
  const std::string wanted = "*." + UpperCase(ext);
  for (int i = 0; i < table_.Count(); ++i) {
    const PluginEntry& e = entries()[i];
    const char* filter = forSaving ? e.SaveFilter : e.LoadFilter;
    const bool usable = forSaving ? e.Save != nullptr : e.Load != nullptr;
    if (usable && filter && UpperCase(filter).find(wanted) != std::string::npos) return &e;
  }
  return nullptr;
}

void TImageDLLLoader::LoadFromFile(const std::string& fileName, const std::string& ext, TLinearBitmap& bitmap) {
  const PluginEntry* e = findEntry(ext, false);
  if (!e) throw ELinearBitmap(std::string("Unsupported file format"));
  ExtensionBuffer extension(ext);
  PluginImage image{};
  // The plug-in frees what it loaded however the load ends.
  struct Release {
    const PluginEntry* entry;
    PluginImage* image;
    // Runs on every exit, including when Load reports an error or PluginToBitmap raises. The
    // bitmap holds its own copy of the pixels by the time a successful load ends.
    ~Release() {
      if (entry->Release) entry->Release(image);
    }
  } release{e, &image};
  RaisePluginError(e->Load(fileName.c_str(), extension.text, &image), "Error in bitmap data: %d");
  PluginToBitmap(bitmap, image);
  // Only 24-bit results hold colours to transform; gray and indexed pixels would be misread.
  if (bitmap.PixelFormat() == pf24bit) {
    if (ColorSpace == "YCbCr") ApplyColorMatrix(bitmap, YCbCrToRGB());
    if (ColorSpace == "Lab") ApplyPixelFunction(bitmap, LabToRGB);
  }
  const int planes = image.Format & 15;
  // Raised last, so a caller that catches it still has the picture: a record of four planes, 0x14,
  // leaves the first three in the bitmap.
  if (planes > 3)
    throw ELinearBitmap("The image contains " + std::to_string(planes) + " color planes, only 3 were loaded");
}

void TImageDLLLoader::SaveToFile(const std::string& fileName, const std::string& ext, TLinearBitmap& bitmap) {
  const PluginEntry* e = findEntry(ext, true);
  if (!e) throw ELinearBitmap(std::string("Unsupported file format"));
  PluginImage image;
  BitmapToPlugin(bitmap, image);
  ExtensionBuffer extension(ext);
  // Release is not called after a save, since the record's memory belongs to the bitmap.
  RaisePluginError(e->Save(fileName.c_str(), extension.text, &image), "Error writing image file: %d");
}

TImageDLLLoader& ImageDLLLoader() {
  // Created at the first call and destroyed at program exit, which closes the plug-in libraries.
  static TImageDLLLoader loader;
  return loader;
}

}  // namespace parvane::pictures
