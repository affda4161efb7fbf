#pragma once
// Where the Notes program folder comes from, how it goes in front of PATH, and
// the probe for the Notes client library that decides which program starts.
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/registry.h"

namespace parvane::launcher {

// The client library PARVANEMAIN needs; its presence means a Notes client is installed.
inline constexpr const char* kClientLibraryName = "NNOTES.DLL";

// "Notes PATH" of section 設定 in the PARVANE.ini at `iniPath`, as CP932 bytes,
// one pair of enclosing quotation marks dropped; empty when missing.
std::string ReadNotesPathSetting(const std::string& iniPath);

// HKEY_LOCAL_MACHINE \SOFTWARE\Lotus\Notes, value "Path"; empty when the key
// or the value is missing.
std::u16string ReadNotesPathFromRegistry(const os::Registry& registry);

// A Notes folder as stored (UTF-8; "\" or "/" as separators, any case) as a
// Linux folder: a relative one is taken from the program folder, trailing
// separators are dropped. Empty stays empty.
std::string NotesFolderPath(std::string_view stored, const std::string& programFolder);

// The registry's folder as it is written back into PARVANE.ini: CP932 without
// a trailing separator; nullopt when CP932 cannot hold it exactly (such a
// folder serves this run only).
std::optional<std::string> SettingsTextOfRegistryFolder(std::u16string_view folder);

// PATH with `folder` in front. An unset or empty PATH becomes the folder
// alone: an empty entry would mean the current folder. A folder holding ":"
// cannot be one entry of PATH, so PATH is left as it was (nullopt stays unset).
std::optional<std::string> PrependToSearchPath(const std::string& folder, const std::optional<std::string>& path);

// True when a file named NNOTES.DLL, in any letter case, lies in `ownFolder`
// or in one of the absolute entries of `path`. Relative and empty entries
// would make the answer depend on the current folder, so they are not looked at.
bool FindClientLibrary(const std::string& ownFolder, const std::optional<std::string>& path);

}  // namespace parvane::launcher
