/*
 * Chooses a picture loader by file extension and supplies the default ways to load and save.
 * Callers reach the registry through BitmapLoaders(), which completes the registration first, then
 * ask it for a loader and hand that a file or a stream. The file defaults open a stream and call
 * the stream methods, while the stream defaults go through a temporary file and call the file
 * methods. A loader must therefore override at least one method of each pair it uses, or the two
 * defaults call each other without end.
 */
#include "pictures/bitmaploaders.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "platform/os/tempfiles.h"
#include "pictures/lineargraphic.h"
#include "pictures/pngloader.h"
#include "pictures/bmploader.h"
#include "pictures/gifloader.h"
#include "pictures/jpegloader.h"
#include "pictures/pluginloader.h"

namespace parvane::pictures {

namespace {

constexpr std::int64_t kMostCopiedToTemporaryFile = 104857600;

// An extension names the temporary file only when it is letters and digits:
// one from a caller could otherwise carry a "/" or ".." into the path.
bool isPlainExtension(const std::string& ext) {
  // The empty test is needed because all_of is true for an empty range. The parameter is unsigned
  // char since isalnum is undefined for negative values: "png" passes, "../x" does not.
  return !ext.empty() && std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A temporary file named for the loader's extension, removed when done.
class TemporaryFile {
 public:
  // An extension that is refused raises no error; the file just gets a name without one.
  explicit TemporaryFile(const std::string& ext)
      : path_(os::createTempFile(os::tempFolder(), "ndl", isPlainExtension(ext) ? "." + ext : "")) {}
  ~TemporaryFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

bool filterAccepts(const std::string& filter, const std::string& ext) {
  // With the filter "*.bmp;*.dib", "dib" is looked up as "*.DIB" and found. An empty extension is
  // refused first, as "*." alone would match nearly every filter.
  return !ext.empty() && UpperCase(filter).find("*." + UpperCase(ext)) != std::string::npos;
}

}  // namespace

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool TBitmapLoader::CanLoad(const std::string& ext) { return filterAccepts(GetLoadFilter(), ext); }
bool TBitmapLoader::CanSave(const std::string& ext) { return filterAccepts(GetSaveFilter(), ext); }

void TBitmapLoader::LoadFromFile(const std::string& fileName, const std::string& ext, TLinearBitmap& bitmap) {
  TSeekableFileStream file(fileName, fsRead | fsShareRead);
  LoadFromStream(file, ext, bitmap);
}

void TBitmapLoader::SaveToFile(const std::string& fileName, const std::string& ext, TLinearBitmap& bitmap) {
  TSeekableFileStream file(fileName, fsRead | fsWrite | fsCreate);
  SaveToStream(file, ext, bitmap);
}

void TBitmapLoader::LoadFromStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) {
  TemporaryFile temporary(ext);
  // ExactTransfer is off while up to kMostCopiedToTemporaryFile bytes are requested, and is put
  // back on both ways out, so the caller finds the stream set as before.
  const bool wasExact = stream.ExactTransfer;
  if (wasExact) stream.SetExactTransfer(false);
  try {
    {
      // The inner block closes the copy before LoadFromFile opens the same path.
      TSeekableFileStream copy(temporary.Path(), fsWrite | fsCreate | fsShareRead);
      stream.CopyTo(&copy, kMostCopiedToTemporaryFile);
    }
    LoadFromFile(temporary.Path(), ext, bitmap);
  } catch (...) {
    if (wasExact) stream.SetExactTransfer(true);
    throw;
  }
  if (wasExact) stream.SetExactTransfer(true);
}

void TBitmapLoader::SaveToStream(TBaseStream& stream, const std::string& ext, TLinearBitmap& bitmap) {
  // Declared before the stream that reads it, so that stream is closed by the time the file is
  // removed. The picture is saved completely first: if that fails, nothing has gone to the
  // caller's stream.
  TemporaryFile temporary(ext);
  SaveToFile(temporary.Path(), ext, bitmap);
  TSeekableFileStream copy(temporary.Path(), fsRead);
  stream.CopyFrom(copy);
}

TBitmapLoader& TBitmapLoaders::FindLoader(const std::string& ext) const {
  const std::string upper = UpperCase(ext);
  // Registration order decides when several loaders take the same extension.
  for (TBitmapLoader* loader : loaders_)
    if (loader->CanLoad(upper)) return *loader;
  throw EUnsupportedFileFormat("Unsupported file format: " + upper);
}

TBitmapLoader& TBitmapLoaders::FindSaver(const std::string& ext) const {
  const std::string upper = UpperCase(ext);
  for (TBitmapLoader* loader : loaders_)
    if (loader->CanSave(upper)) return *loader;
  throw EUnsupportedFileFormat("Unsupported file format: " + upper);
}

namespace {

// The loaders in the order in which they are asked: the plug-in loader first
// (it takes nothing until a caller enters a plug-in), then PNG; the BMP, GIF
// and JPEG loaders follow in that order.
TBitmapLoaders& registeredLoaders() {
  // The registry stores addresses, so each of these functions must return an object that outlives
  // it, as the static one in BMPLoader() does.
  static TBitmapLoaders loaders = [] {
    TBitmapLoaders l;
    l.AddLoader(ImageDLLLoader());
    l.AddLoader(PNGLoader());
    l.AddLoader(BMPLoader());
    l.AddLoader(GIFLoader());
    l.AddLoader(JPEGLoader());
    return l;
  }();
  return loaders;
}

}  // namespace

TBitmapLoaders& BitmapLoaders() {
  RegisterPictureFormats();
  return registeredLoaders();
}

void RegisterPictureFormats() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Calls registeredLoaders() and not BitmapLoaders(), which would enter this call_once again
    // from inside itself.
    registeredLoaders();
    using classlib::TPicture;
    TPicture::RegisterFileFormat("PNG", "Portable Network Graphics", "TPNGGraphic",
                                 [] { return std::make_unique<TPNGGraphic>(); });
    TPicture::RegisterFileFormat("MNG", "Multiple-image Network Graphics", "TMNGGraphic",
                                 [] { return std::make_unique<TMNGGraphic>(); });
    TPicture::RegisterFileFormat("bmp", "Windows bitmap", "TVKBitmap", [] { return std::make_unique<TVKBitmap>(); });
  });
}

}  // namespace parvane::pictures
