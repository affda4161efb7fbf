#include "forwarder/workfolder.h"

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

// The save temporaries of a file are "." + name + ".~" and six characters
// (the store's and the tables' replace-in-place saves).
bool IsSaveTemporary(const std::string& entry) {
  for (const char* name : {"PARVANE.ini", memtable::kAdrsNameFile, memtable::kAdrsFile, memtable::kRcvdIdFile}) {
    const std::string prefix = std::string(".") + name + ".~";
    if (entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace

WorkFolder::WorkFolder(const std::string& programFolder) : path_(os::createTempFolder("PV~")) {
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
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(os::tempFolder(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("PV~", 0) != 0 || !entry.is_directory(error)) continue;
    if (ReadMarker(entry.path()) != programFolder) continue;
    std::error_code ignored;
    if (fs::remove_all(entry.path(), ignored) > 0) ++removed;
  }
  for (const auto& entry : fs::directory_iterator(programFolder, error)) {
    if (!IsSaveTemporary(entry.path().filename().string())) continue;
    std::error_code ignored;
    if (fs::remove(entry.path(), ignored)) ++removed;
  }
  return removed;
}

}  // namespace parvane::forwarder
