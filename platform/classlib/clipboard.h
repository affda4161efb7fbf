#pragma once
// An in-process clipboard: formats registered by name (the same name always
// gives the same number), one block of bytes per format, and the graphic
// classes that can be made from a format's data.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/picture.h"

namespace parvane::classlib {

// The standard formats that the class library's own graphics use.
inline constexpr TClipFormat CF_BITMAP = 2;
inline constexpr TClipFormat CF_PALETTE = 9;

// Registered formats are numbered from 0xC000 up; names compare without case.
// An empty name or a 16384th name raises EOutOfResources.
TClipFormat RegisterClipboardFormat(const std::string& name);
// The registered name, or "" for a standard or unknown format.
std::string GetClipboardFormatName(TClipFormat format);

class TClipboard {
 public:
  // Empties the clipboard (every format).
  void Clear();
  // Puts data under the format, replacing what that format held; the other
  // formats stay, so one picture can offer itself in several formats.
  void SetAsHandle(TClipFormat format, std::vector<std::uint8_t> data);
  bool HasFormat(TClipFormat format) const;
  // The data of the format; raises EInvalidGraphicOperation
  // "Unsupported clipboard format" when the clipboard holds none.
  std::vector<std::uint8_t> GetAsHandle(TClipFormat format) const;
};

// The process's clipboard.
TClipboard& Clipboard();

// The graphic classes by clipboard format; a later registration of a format
// takes precedence. Formats without a class answer null.
void RegisterClipboardGraphic(TClipFormat format, const std::string& className, TGraphicFactory create);
void UnregisterClipboardGraphic(const std::string& className);
const TGraphicFormat* FindClipboardGraphic(TClipFormat format);

}  // namespace parvane::classlib
