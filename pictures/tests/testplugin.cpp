// A picture plug-in built only for the tests. Its files ("*.TPX", "*.TPE")
// hold a header of seven 32-bit little-endian numbers: the code a load
// answers, the format code, width, height, bytes per line, whether a palette
// follows, and the number of stored pixel rows; then the rows and the
// 768-byte palette. A load hands the record back exactly as the file
// describes it, so the tests can offer every format and every error code,
// and inconsistent records too. Saving writes the same layout; saving as
// "TPE" answers the plug-in's own error code 77.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pictures/pluginabi.h"

namespace {

int releases = 0;
std::string lastExtension;

const char kFilter[] = "Test pictures (*.TPX;*.TPE)|*.TPX;*.TPE";

[[maybe_unused]] int32_t load(const char* fileName, char* extension, PluginImage* image) {
  lastExtension = extension;
  std::FILE* file = std::fopen(fileName, "rb");
  if (!file) return 2;
  int32_t header[7] = {};
  const bool complete = std::fread(header, sizeof header, 1, file) == 1;
  if (!complete) {
    std::fclose(file);
    return 3;
  }
  image->Format = header[1];
  image->Width = header[2];
  image->Height = header[3];
  image->BytesPerLine = header[4];
  const std::size_t pixelBytes = static_cast<std::size_t>(header[4]) * header[6];
  image->Pixels = pixelBytes ? std::calloc(pixelBytes, 1) : nullptr;
  if (pixelBytes && std::fread(image->Pixels, 1, pixelBytes, file) != pixelBytes) {
    std::fclose(file);
    return 3;
  }
  if (header[5]) {
    image->Palette = std::calloc(768, 1);
    if (std::fread(image->Palette, 1, 768, file) != 768) {
      std::fclose(file);
      return 3;
    }
  }
  std::fclose(file);
  return header[0];
}

int32_t save(const char* fileName, char* extension, PluginImage* image) {
  if (std::strcmp(extension, "TPE") == 0) return 77;
  std::FILE* file = std::fopen(fileName, "wb");
  if (!file) return 2;
  const int32_t header[7] = {0, image->Format, image->Width, image->Height, image->BytesPerLine,
                             image->Palette != nullptr, image->Height};
  std::fwrite(header, sizeof header, 1, file);
  std::fwrite(image->Pixels, 1, static_cast<std::size_t>(image->BytesPerLine) * image->Height, file);
  if (image->Palette) std::fwrite(image->Palette, 1, 768, file);
  return std::fclose(file) == 0 ? 0 : 5;
}

[[maybe_unused]] void release(PluginImage* image) {
  ++releases;
  std::free(image->Pixels);
  std::free(image->Palette);
  image->Pixels = image->Palette = nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t PictureFilterPlugin(PluginExports* exports) {
#ifdef TEST_PLUGIN_INCONSISTENT
  // A load filter without a load function.
  exports->LoadFilter = kFilter;
  exports->Save = save;
  return PICTURE_PLUGIN_VERSION;
#else
  exports->LoadFilter = kFilter;
  exports->SaveFilter = kFilter;
  exports->Load = load;
  exports->Save = save;
  exports->Release = release;
  return PICTURE_PLUGIN_VERSION;
#endif
}

// For the tests: how often a record was released, and the last extension a load got.
__attribute__((visibility("default"))) int TestPluginReleases() { return releases; }
__attribute__((visibility("default"))) const char* TestPluginLastExtension() { return lastExtension.c_str(); }
}
