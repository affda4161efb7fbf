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

// Puts `bytes` at `path` in one step: a temporary file in the same folder is
// written, flushed, given `mode` and renamed over `path`, so a crash leaves the
// old file or the new one, never half of it. Throws std::system_error.
void replaceFile(const std::string& path, std::string_view bytes, unsigned mode = 0644);

}  // namespace parvane::os
