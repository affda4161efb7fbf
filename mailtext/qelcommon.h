#pragma once
// The process-wide utility object: quote-aware token splitting of address lists,
// single-quoted values for the in-memory tables' filters, paths relative to the
// program folder and recursive folder deletion.
//
// Texts are CP932 bytes unless wide. Paths are written Windows style or Linux
// style: "\" and "/" both separate folders.
#include <string>
#include <string_view>

#include "platform/classlib/variant.h"

namespace parvane::mailtext {

class TQelCommon {
 public:
  // The value as text (the class library's conversion: a date as yyyy/mm/dd,
  // Null raises) enclosed in single quotes, every single quote inside doubled.
  std::string QuotedValue(const classlib::Variant& value) const;

  // ExpandPath against the program folder.
  std::string ExpandAppPath(std::string_view path) const;
  // A path that is "." or starts with ".\" (or "./") is joined to the folder
  // `base` (with one separator between them) and every "\.\" in the result becomes
  // "\"; any other path is returned unchanged. "." gives the folder followed by ".".
  std::string ExpandPath(std::string_view path, std::string_view base) const;

  // Cuts the first token off `s` at the first delimiter outside single or double
  // quotes; `s` keeps what follows that delimiter. The token is trimmed, a doubled
  // quote inside quotes counts as one, and enclosing quotes are removed from a
  // token of three or more characters. CP932 double-byte characters are kept whole.
  std::string GetToken(std::string& s, std::string_view delimiters) const;
  // The same on wide text; a character is a delimiter when its CP932 form is one
  // of the delimiters' CP932 characters.
  std::u16string GetTokenW(std::u16string& s, std::u16string_view delimiters) const;

  // Deletes a folder with everything below it, or, for "folder\*.*", everything
  // below the folder but the folder itself; a file path deletes the file.
  // Failures are passed over. An empty path, the root and a path ending in "."
  // or ".." are refused (nothing happens).
  void DeleteDir(std::string_view path) const;
};

// The one instance of the process.
TQelCommon& QelCommonInstance();

}  // namespace parvane::mailtext
