/*
 * Forwards the class library's graphic calls to the one image_ that the object holds. Stream and
 * clipboard calls of the base class pass through a temporary class-library bitmap. The PNG class
 * wraps the stream in an adapter instead and lets extension() choose the loader, so a derived
 * class changes the format by overriding that alone.
 */
#include "pictures/lineargraphic.h"

#include "platform/classlib/bitmap.h"
#include "pictures/veltstream.h"

namespace parvane::pictures {

void TLinearGraphic::Assign(const classlib::TPersistent& source) {
  // Another graphic is unwrapped so that its bitmap is assigned directly; other sources are left
  // to TLinearBitmap.
  if (const auto* other = dynamic_cast<const TLinearGraphic*>(&source))
    image_.Assign(other->image_);
  else
    image_.Assign(source);
}

void TLinearGraphic::AssignTo(classlib::TPersistent& dest) const {
  if (auto* other = dynamic_cast<TLinearGraphic*>(&dest))
    other->image_.Assign(image_);
  else
    image_.AssignTo(dest);
}

void TLinearGraphic::Draw(classlib::TCanvas& canvas, const classlib::TRect& rect) const {
  image_.DrawOnCanvas(canvas, rect, false);
}

void TLinearGraphic::LoadFromFile(const std::string& path) { image_.LoadFromFile(path); }

// TLinearBitmap::SaveToFile is not const; the call compiles here because image_ is mutable.
void TLinearGraphic::SaveToFile(const std::string& path) const { image_.SaveToFile(path); }

void TLinearGraphic::LoadFromStream(classlib::TStream& stream) {
  classlib::TBitmap bitmap;
  // Read first: if this raises, image_ still holds the old picture.
  bitmap.LoadFromStream(stream);
  image_.Assign(bitmap);
}

void TLinearGraphic::SaveToStream(classlib::TStream& stream) const {
  classlib::TBitmap bitmap;
  image_.AssignTo(bitmap);
  bitmap.SaveToStream(stream);
}

void TLinearGraphic::LoadFromClipboardFormat(classlib::TClipFormat format) {
  classlib::TBitmap bitmap;
  bitmap.LoadFromClipboardFormat(format);
  image_.Assign(bitmap);
}

void TLinearGraphic::SaveToClipboardFormat() const {
  if (!image_.Present()) return;
  classlib::TBitmap bitmap;
  image_.AssignTo(bitmap);
  bitmap.SaveToClipboardFormat();
}

void TPNGGraphic::LoadFromStream(classlib::TStream& stream) {
  TVeltFilterStream adapter(stream);
  image_.LoadFromBaseStream(adapter, extension());
}

void TPNGGraphic::SaveToStream(classlib::TStream& stream) const {
  TVeltFilterStream adapter(stream);
  image_.SaveToBaseStream(adapter, extension());
}

}  // namespace parvane::pictures
