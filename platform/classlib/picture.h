#pragma once
// TPicture holds one graphic of any registered format, and the registry that
// maps file extensions to graphic classes. Formats register at program start;
// a later registration of an extension takes precedence over an earlier one.
// "bmp" is registered for TBitmap from the start.
#include <functional>
#include <memory>
#include <string>

#include "platform/classlib/graphics.h"

namespace parvane::classlib {

class TBitmap;

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

struct TGraphicFormat {
  std::string Extension;    // without the dot, as registered
  std::string Description;  // "Portable Network Graphics", ...
  std::string ClassName;    // the graphic class's ClassName()
  TGraphicFactory Create;
};

class TPicture : public TPersistent {
 public:
  TPicture();
  ~TPicture() override;

  std::string ClassName() const override { return "TPicture"; }

  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 const std::string& className, TGraphicFactory create);
  // Removes every extension registered for the class.
  static void UnregisterGraphicClass(const std::string& className);
  // The format registered for an extension (without the dot, any case), or null.
  static const TGraphicFormat* FindFormat(const std::string& extension);
  static const TGraphicFormat* FindClass(const std::string& className);

  // The graphic held, or null.
  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }
  // The graphic as a bitmap; any other graphic is replaced by an empty TBitmap.
  TBitmap& Bitmap();
  int Width() const;
  int Height() const;

  // Picks the graphic class by the file's extension; an unknown one raises
  // EInvalidGraphic "Unknown picture file extension (.ext)".
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  // From a picture or a graphic of a registered class (or a TBitmap): a copy
  // of its graphic.
  void Assign(const TPersistent& source) override;

 private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace parvane::classlib
