/*
 * Holds one graphic at a time and finds the class for it in a process-wide, mutex-guarded list of
 * formats. Loading looks the format up by file extension, assigning looks it up by class name, and
 * both then let the format's factory make a new graphic. The held graphic is replaced after that
 * new one has been filled, so an exception on the way leaves the picture as it was.
 */
#include "platform/classlib/picture.h"

#include <algorithm>
#include <mutex>
#include <list>

#include "platform/classlib/bitmap.h"

namespace parvane::classlib {

namespace {

struct Registry {
  std::mutex lock;
  std::list<TGraphicFormat> formats;  // newest last; entries never move

  Registry() {
    formats.push_back({"bmp", "Bitmaps", "TBitmap", [] { return std::make_unique<TBitmap>(); }});
  }
};

Registry& registry() {
  // Built on the first call, so formats can be registered from static initialisers in any order,
  // and "bmp" is in the list before them.
  static Registry instance;
  return instance;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string extensionOf(const std::string& path) {
  // Searching for separators as well as the dot keeps a dot in a directory name from counting:
  // "a.b/c" gives no extension, "a/b.tar.gz" gives "gz".
  const auto dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.') return {};
  return path.substr(dot + 1);
}

std::unique_ptr<TGraphic> copyOf(const TGraphic& graphic) {
  // The copy's class comes from the registry, so a graphic whose class has no entry cannot be
  // copied, even though the source object exists.
  const TGraphicFormat* format = TPicture::FindClass(graphic.ClassName());
  if (!format) throw EConvertError("Cannot assign " + graphic.ClassName() + " to TPicture");
  std::unique_ptr<TGraphic> copy = format->Create();
  copy->Assign(graphic);
  return copy;
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const std::string& className, TGraphicFactory create) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.formats.push_back({extension, description, className, std::move(create)});
}

void TPicture::UnregisterGraphicClass(const std::string& className) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  // An older format of another class for the same extension becomes visible again once the newer
  // one is gone.
  std::erase_if(r.formats, [&](const TGraphicFormat& f) { return f.ClassName == className; });
}

const TGraphicFormat* TPicture::FindFormat(const std::string& extension) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  const std::string wanted = lower(extension);
  // Searching from the back lets the newest registration win. The returned pointer is used after
  // the lock is released; adding formats does not move list entries, but unregistering the class
  // ends the pointer's life.
  for (auto it = r.formats.rbegin(); it != r.formats.rend(); ++it)
    if (lower(it->Extension) == wanted) return &*it;
  return nullptr;
}

const TGraphicFormat* TPicture::FindClass(const std::string& className) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  for (auto it = r.formats.rbegin(); it != r.formats.rend(); ++it)
    if (it->ClassName == className) return &*it;
  return nullptr;
}

TBitmap& TPicture::Bitmap() {
  auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get());
  if (!bitmap) {
    auto fresh = std::make_unique<TBitmap>();
    // Taken before the move, which hands over ownership without moving the bitmap itself. The
    // assignment destroys the previous graphic, so pointers from Graphic() end here.
    bitmap = fresh.get();
    graphic_ = std::move(fresh);
  }
  return *bitmap;
}

int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }
int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::LoadFromFile(const std::string& path) {
  const std::string extension = extensionOf(path);
  const TGraphicFormat* format = FindFormat(extension);
  if (!format) throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
  std::unique_ptr<TGraphic> graphic = format->Create();
  graphic->LoadFromFile(path);
  graphic_ = std::move(graphic);
}

void TPicture::SaveToFile(const std::string& path) const {
  if (graphic_) graphic_->SaveToFile(path);
}

void TPicture::Assign(const TPersistent& source) {
  if (const auto* picture = dynamic_cast<const TPicture*>(&source)) {
    if (picture == this) return;
    graphic_ = picture->graphic_ ? copyOf(*picture->graphic_) : nullptr;
  } else if (const auto* graphic = dynamic_cast<const TGraphic*>(&source)) {
    graphic_ = copyOf(*graphic);
  } else {
    TPersistent::Assign(source);
  }
}

}  // namespace parvane::classlib
