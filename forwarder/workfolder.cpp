#include "forwarder/workfolder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "memtable/datafiles.h"
#include "platform/os/paths.h"
#include "platform/os/tempfiles.h"

namespace parvane::forwarder {

namespace fs = std::filesystem;

namespace {

std::string ReadMarker(const fs::path& folder) {
  std::ifstream in(folder / kWorkFolderMarker, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line;
}

// The name every work folder of this program folder begins with: a run
// killed between making the folder and writing its marker still leaves a
// folder the next run can tell as its own.
std::string OwnPrefix(const std::string& programFolder) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : programFolder) hash = (hash ^ c) * 16777619u;
  char text[16];
  std::snprintf(text, sizeof text, "PV~%08x~", hash);
  return text;
}

// The save temporaries of a file are "." + name + ".~" and six characters
// (the store's and the tables' replace-in-place saves).
bool IsSaveTemporary(const std::string& entry) {
  for (const char* name : {"PARVANE.ini", memtable::kAdrsNameFile, memtable::kAdrsFile, memtable::kRcvdIdFile}) {
    const std::string prefix = std::string(".") + name + ".~";
    if (entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// Calls `visit` for each entry of the folder; a folder or entry that cannot
// be read (another user's, say) is passed over.
template <typename Visit>
void ForEachEntry(const std::string& folder, Visit visit) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) visit(*it);
}

}  // namespace

WorkFolder::WorkFolder(const std::string& programFolder) : path_(os::createTempFolder(OwnPrefix(programFolder))) {
  std::ofstream marker(fs::path(path_) / kWorkFolderMarker, std::ios::binary);
  marker << programFolder << '\n';
  if (!marker.flush()) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    throw std::system_error(std::make_error_code(std::errc::io_error), "cannot mark " + path_);
  }
}

WorkFolder::~WorkFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

int RemoveRunLeftovers(const std::string& programFolder) {
  int removed = 0;
  ForEachEntry(os::tempFolder(), [&](const fs::directory_entry& entry) {
    std::error_code ignored;
    const std::string name = entry.path().filename().string();
    if (name.rfind("PV~", 0) != 0 || !entry.is_directory(ignored)) return;
    const std::string marker = ReadMarker(entry.path());
    // Without its whole marker, only a folder named as this program folder's is its own.
    const bool cutOff = name.starts_with(OwnPrefix(programFolder)) && programFolder.starts_with(marker);
    if (marker != programFolder && !cutOff) return;
    if (fs::remove_all(entry.path(), ignored) > 0) ++removed;
  });
  ForEachEntry(programFolder, [&](const fs::directory_entry& entry) {
    std::error_code ignored;
    if (IsSaveTemporary(entry.path().filename().string()) && fs::remove(entry.path(), ignored)) ++removed;
  });
  return removed;
}

}  // namespace parvane::forwarder
