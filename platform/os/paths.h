#pragma once
// File names as the programs write them (Windows style, "\" or "/", any case)
// turned into Linux paths, and the program folder.
#include <string>
#include <string_view>

namespace parvane::os {

// The folder of the running executable (/proc/self/exe), or $PARVANE_HOME when set.
// Always ends without a separator (except for "/").
std::string programFolder();

// The running program's file: programFolder() joined with the executable's name.
std::string programPath();

// The running executable's real file (/proc/self/exe), whatever $PARVANE_HOME
// says: what the desktop must start to run this program again.
std::string executablePath();

// Joins two Linux paths with one "/".
std::string joinPath(std::string_view folder, std::string_view name);

// A file name written Windows style (UTF-8, "\" or "/" as separators) as a Linux path:
// separators become "/", and when the exact path does not exist, each component is
// looked up ignoring ASCII and simple Unicode case in its folder. Components that
// cannot be found are kept as written, so the result can name a file to create.
std::string resolvePath(std::string_view windowsStyle);

// The same, for wide (UTF-16) and ANSI (CP932) names.
std::string resolveWidePath(std::u16string_view name);
std::string resolveAnsiPath(std::string_view cp932Name);

bool isAbsolutePath(std::string_view path);
bool fileExists(const std::string& path);       // a regular file (or a link to one)
bool directoryExists(const std::string& path);

}  // namespace parvane::os
