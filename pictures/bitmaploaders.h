#pragma once
// Format loaders and the registry that picks one by file extension.
//
// The loaders register once, at the first use of BitmapLoaders() (or at an
// explicit RegisterPictureFormats()), in a fixed order; the registry is only
// read afterwards.
#include <string>
#include <vector>

#include "pictures/linearbitmap.h"
#include "pictures/streams.h"

namespace parvane::pictures {

class TBitmapLoader {
 public:
  virtual ~TBitmapLoader() = default;

  // Ext is upper-cased by the registry. The defaults accept an extension
  // whose "*.EXT" occurs in the filter text.
  virtual bool CanLoad(const std::string& ext);
  virtual bool CanSave(const std::string& ext);
  virtual std::string GetLoadFilter() { return {}; }
  virtual std::string GetSaveFilter() { return GetLoadFilter(); }
  // The stream defaults go through a temporary file, for loaders that
  // handle only files: at most 100 MiB of the stream are loaded.
  virtual void LoadFromStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap);
  virtual void SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap);
  virtual void LoadFromFile(const std::string& fileName, const std::string& ext, TLinearBitmap& bitmap);
  virtual void SaveToFile(const std::string& fileName, const std::string& ext, TLinearBitmap& bitmap);
};

class TBitmapLoaders {
 public:
  void AddLoader(TBitmapLoader& loader) { loaders_.push_back(&loader); }
  // The first loader that takes the extension; otherwise
  // EUnsupportedFileFormat "Unsupported file format: EXT".
  TBitmapLoader& FindLoader(const std::string& ext) const;
  TBitmapLoader& FindSaver(const std::string& ext) const;

 private:
  std::vector<TBitmapLoader*> loaders_;
};

TBitmapLoaders& BitmapLoaders();
// Registers the loaders and the class library's picture classes of the
// library's formats; safe to call more than once.
void RegisterPictureFormats();

std::string UpperCase(std::string text);

}  // namespace parvane::pictures
