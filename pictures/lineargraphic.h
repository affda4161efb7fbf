#pragma once
// A TLinearBitmap acting as a class-library graphic, and the PNG and MNG
// graphics that TPicture creates for those extensions.
#include "platform/classlib/graphics.h"
#include "pictures/linearbitmap.h"

namespace parvane::pictures {

class TLinearGraphic : public classlib::TGraphic {
 public:
  std::string ClassName() const override { return "TLinearGraphic"; }

  TLinearBitmap& Image() { return image_; }
  const TLinearBitmap& Image() const { return image_; }

  void Assign(const classlib::TPersistent& source) override;
  void AssignTo(classlib::TPersistent& dest) const override;
  bool Empty() const override { return !image_.Present(); }
  int Width() const override { return image_.Width(); }
  int Height() const override { return image_.Height(); }
  // New pixels are black; the picture keeps its top-left corner.
  void SetWidth(int width) override { image_.Resize(width, image_.Height(), 0, 0, 0); }
  void SetHeight(int height) override { image_.Resize(image_.Width(), height, 0, 0, 0); }
  void Draw(classlib::TCanvas& canvas, const classlib::TRect& rect) const override;
  // By the file's extension, through the bitmap loaders.
  void LoadFromFile(const std::string& path) override;
  void SaveToFile(const std::string& path) const override;
  // BMP data, through a class-library bitmap.
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) const override;
  // Through a class-library bitmap: the picture as bitmap data under
  // CF_BITMAP; only that format loads.
  void LoadFromClipboardFormat(classlib::TClipFormat format) override;
  void SaveToClipboardFormat() const override;

 protected:
  mutable TLinearBitmap image_;
};

// Streams hold PNG, respectively MNG, data.
class TPNGGraphic : public TLinearGraphic {
 public:
  std::string ClassName() const override { return "TPNGGraphic"; }
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) const override;

 protected:
  virtual const char* extension() const { return "PNG"; }
};

class TMNGGraphic : public TPNGGraphic {
 public:
  std::string ClassName() const override { return "TMNGGraphic"; }

 protected:
  const char* extension() const override { return "MNG"; }
};

}  // namespace parvane::pictures
