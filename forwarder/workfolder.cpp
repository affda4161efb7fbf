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

// "PV~" and a hash of the program folder: the runs of one program folder,
// which the run lock keeps apart, are the only ones that make folders with
// this prefix. So a folder of ours that a kill left before its marker was
// written is still known by its name.
std::string WorkFolderPrefix(const std::string& programFolder) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : programFolder) hash = (hash ^ c) * 16777619u;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "PV~%08X-", static_cast<unsigned>(hash));
  return prefix;
}

std::string ReadMarker(const fs::path& folder) {
  std::ifstream in(folder / kWorkFolderMarker, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return line;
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

WorkFolder::WorkFolder(const std::string& programFolder)
    : path_(os::createTempFolder(WorkFolderPrefix(programFolder))) {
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
  const std::string prefix = WorkFolderPrefix(programFolder);
  int removed = 0;
  ForEachEntry(os::tempFolder(), [&](const fs::directory_entry& entry) {
    std::error_code ignored;
    if (entry.path().filename().string().rfind(prefix, 0) != 0 || !entry.is_directory(ignored)) return;
    // No marker: killed between making the folder and marking it.
    const std::string marker = ReadMarker(entry.path());
    if (!marker.empty() && marker != programFolder) return;
    if (fs::remove_all(entry.path(), ignored) > 0) ++removed;
  });
  ForEachEntry(programFolder, [&](const fs::directory_entry& entry) {
    std::error_code ignored;
    if (IsSaveTemporary(entry.path().filename().string()) && fs::remove(entry.path(), ignored)) ++removed;
  });
  return removed;
}

}  // namespace parvane::forwarder
