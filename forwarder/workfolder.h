#pragma once
// The working folder of one mail (its attachments and pictures): a "PV~"
// folder under $TMPDIR whose name carries a hash of the program folder and
// which holds a marker naming the program folder, so a later run of the same
// program folder can tell its own leftovers from anybody else's and remove
// them, even one killed before it was marked.
#include <string>

namespace parvane::forwarder {

inline constexpr const char* kWorkFolderMarker = ".parvane-work";

class WorkFolder {
 public:
  // Creates the folder and its marker. Throws std::system_error on failure.
  explicit WorkFolder(const std::string& programFolder);
  ~WorkFolder();  // removes the folder and everything in it
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Removes what a killed run of this program folder left: marked work folders
// under $TMPDIR and the save temporaries of PARVANE.ini and the .da files in
// the program folder. Call it under the run lock. Returns how many it removed.
int RemoveRunLeftovers(const std::string& programFolder);

}  // namespace parvane::forwarder
