#pragma once
// Work files and folders with the prefixes the programs use ("PV~", "m$~", "ndl").
#include <string>
#include <string_view>

namespace parvane::os {

// $TMPDIR, or /tmp.
std::string tempFolder();

// Creates a new, empty folder <parent>/<prefix>XXXXXX (mode 0700) and returns its path.
// Throws std::system_error on failure.
std::string createTempFolder(std::string_view prefix, std::string_view parent = {});

// Creates a new, empty file <folder>/<prefix>XXXXXX<suffix> with O_EXCL (mode 0600)
// and returns its path. Throws std::system_error on failure.
std::string createTempFile(std::string_view folder, std::string_view prefix, std::string_view suffix = {});

}  // namespace parvane::os
