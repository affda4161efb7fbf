#pragma once
// Putting a table file in place so that a reader never finds half a file and
// a failure or crash at any moment leaves the old file or the new one.
#include <string>
#include <string_view>

namespace parvane::memtable {

struct FileSaveOptions {
  // The temporary file's preferred name (created exclusively); when it exists
  // already, or when empty, a new unique name in the same folder is used.
  std::string tempPath;
  // When not empty and the file exists: it becomes this file too (a hard link,
  // or a copy where links are not possible) before the new file replaces it.
  std::string backupPath;
};

// Writes bytes to a temporary file beside path, flushes it and renames it over
// path. The temporary file is removed on every failure, which raises
// EFCreateError.
void SaveFileReplacing(const std::string& path, std::string_view bytes, const FileSaveOptions& options = {});

}  // namespace parvane::memtable
