#pragma once
// Splitting and expanding wide file names. Names may be written Windows style:
// "\" and "/" both separate folders, and a ":" (as in "c:file") ends the folder
// part as well.
#include <string>
#include <string_view>

namespace parvane::widestr {

// The name up to (not including) its extension's dot, followed by ext; the
// extension's dot is the last ".", separator or ":" of the name when that is a ".".
// Without an extension, ext is appended to the whole name.
std::u16string WidePathChangeExt(std::u16string_view fileName, std::u16string_view ext);
// The folder part, up to and including the last separator or ":"; empty when there is none.
std::u16string WidePathDir(std::u16string_view fileName);
// The part after the last separator or ":"; the whole name when there is none.
std::u16string WidePathName(std::u16string_view fileName);
// The extension from its dot to the end; empty without one.
std::u16string WidePathExt(std::u16string_view fileName);

// The absolute Linux path of the name: relative names are taken from the current
// folder, "." and ".." are resolved, and each existing component is spelt as on
// disk (names are matched ignoring case). The file need not exist.
std::u16string WidePathExpand(std::u16string_view fileName);
// Linux keeps no short (8.3) names: the expanded path of an existing file or
// folder, and the empty text, as the short-name lookup gives, when there is none.
std::u16string WidePathShort(std::u16string_view fileName);

// True when the name is an existing folder.
bool WidePathIsDirectory(std::u16string_view fileName);
// True when the name is an existing entry that is not a folder. The last component
// may hold the wildcards "*" and "?" (matched ignoring case); then the first entry
// that matches answers, in the order a listing of the folder gives: "." and ".."
// first, then the entries by name.
bool WidePathIsFile(std::u16string_view fileName);

}  // namespace parvane::widestr
