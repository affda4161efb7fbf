#pragma once
// The loader that hands files to image plug-in libraries. It is the first
// loader of the registry and accepts nothing until a caller enters a plug-in
// by an explicit path; the other loaders' choice of extensions is unchanged
// while no plug-in is entered.
#include <string>

#include "pictures/bitmaploaders.h"
#include "pictures/dynamiclist.h"
#include "pictures/pluginabi.h"

namespace parvane::pictures {

// One plug-in library: its handle and what it exports.
struct PluginEntry {
  void* Library = nullptr;
  const char* LoadFilter = nullptr;
  const char* SaveFilter = nullptr;
  PluginLoadFunction Load = nullptr;
  PluginSaveFunction Save = nullptr;
  PluginReleaseFunction Release = nullptr;
};

// 0 returns; 2 "Unable to open file", 3 "Error in bitmap data", 4 "Unsupported
// pixel format", 5 "Unable to close file"; others format (with one %d for the
// code), or "Process failed: %d" when format is empty. All raise Exception.
void RaisePluginError(int code, const std::string& format);

// A plug-in's record into a bitmap: pixels copied row by row with the
// record's own BytesPerLine. A record whose sizes, stride or pointers do not
// fit its format raises ELinearBitmap "Inconsistent plug-in image record".
void PluginToBitmap(TLinearBitmap& bitmap, const PluginImage& image);
// A pf8bit (code 1) or pf24bit (code 3) bitmap as a record that points into it.
void BitmapToPlugin(TLinearBitmap& bitmap, PluginImage& image);

class TImageDLLLoader : public TBitmapLoader {
 public:
  TImageDLLLoader();
  ~TImageDLLLoader() override;
  TImageDLLLoader(const TImageDLLLoader&) = delete;
  TImageDLLLoader& operator=(const TImageDLLLoader&) = delete;

  // Loads the plug-in library at path, which must be absolute (a bare name
  // would be looked for along the library search path), and enters it.
  // Raises Exception when it cannot be loaded or is not a plug-in.
  void AddPlugin(const std::string& path);
  int PluginCount() const { return table_.Count(); }

  std::string GetLoadFilter() override;
  std::string GetSaveFilter() override;
  void LoadFromFile(const std::string& fileName, const std::string& ext, TLinearBitmap& bitmap) override;
  void SaveToFile(const std::string& fileName, const std::string& ext, TLinearBitmap& bitmap) override;

  // "YCbCr" or "Lab": loaded 24-bit pictures are taken to be in that space
  // and turned into RGB. Empty: no transform.
  std::string ColorSpace;

 private:
  const PluginEntry* entries() const { return static_cast<const PluginEntry*>(block_); }
  const PluginEntry* findEntry(const std::string& ext, bool forSaving) const;
  std::string joinedFilters(bool forSaving) const;

  void* block_ = nullptr;  // the table's records, kept current by table_
  TDynamicList table_;
};

// The registry's instance.
TImageDLLLoader& ImageDLLLoader();

}  // namespace parvane::pictures
