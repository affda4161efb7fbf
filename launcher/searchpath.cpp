/*
 * Turns the stored Notes folder into a Linux folder, puts it in front of PATH and probes for the
 * client library. The functions share no state: each takes its settings, registry or PATH value as
 * an argument and returns a new one. A stored text passes through NotesFolderPath before
 * PrependToSearchPath, and the probe can then be given the resulting PATH. Missing input comes
 * back as an empty or unset value, not as an error.
 */
#include "launcher/searchpath.h"

#include <dirent.h>
#include <strings.h>

#include "platform/os/paths.h"
#include "platform/os/profile.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::launcher {

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Drops trailing "\" and "/", but never down to nothing: "/" stays the root.
template <typename Text>
Text withoutTrailingSeparators(Text folder) {
  // The end moves back over any mix of separators: "/opt/n\/" has its end at 6 and gives "/opt/n".
  size_t end = folder.size();
  while (end > 1 && isSeparator(static_cast<char16_t>(folder[end - 1]))) --end;
  return folder.substr(0, end);
}

bool folderHoldsClientLibrary(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = ::readdir(dir)) {
    // The folder is listed because a Linux lookup by name would miss "nnotes.dll". The second test
    // turns away a folder of that name.
    if (::strcasecmp(e->d_name, kClientLibraryName) == 0 && os::fileExists(os::joinPath(folder, e->d_name))) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::string ReadNotesPathSetting(const std::string& iniPath) {
  return os::getPrivateProfileString(text::cp932(u"設定"), "Notes PATH", "", iniPath);
}

std::u16string ReadNotesPathFromRegistry(const os::Registry& registry) {
  const std::optional<os::RegValue> value =
      registry.readValue(os::RegRoot::LocalMachine, u"\\SOFTWARE\\Lotus\\Notes", u"Path");
  // A value of another type counts as missing.
  if (!value || (value->type != os::RegType::String && value->type != os::RegType::ExpandString)) return {};
  return value->text;
}

std::string NotesFolderPath(std::string_view stored, const std::string& programFolder) {
  if (stored.empty()) return {};
  std::string folder(stored);
  if (!os::isAbsolutePath(folder)) folder = os::joinPath(programFolder, folder);
  return withoutTrailingSeparators(os::resolvePath(folder));
}

std::optional<std::string> SettingsTextOfRegistryFolder(std::u16string_view folder) {
  const std::u16string bare = withoutTrailingSeparators(std::u16string(folder));
  std::string bytes = text::utf16ToCp932(bare);
  // The round trip catches characters that CP932 replaces by a similar one.
  if (text::cp932ToUtf16(bytes) != bare) return std::nullopt;
  return bytes;
}

std::optional<std::string> PrependToSearchPath(const std::string& folder, const std::optional<std::string>& path) {
  if (folder.empty() || folder.find(':') != std::string::npos) return path;
  if (!path || path->empty()) return folder;
  return folder + ":" + *path;
}

bool FindClientLibrary(const std::string& ownFolder, const std::optional<std::string>& path) {
  if (folderHoldsClientLibrary(ownFolder)) return true;
  if (!path) return false;
  size_t begin = 0;
  // With "<=" an empty last entry is visited too, and begin = size + 1 then ends the loop.
  while (begin <= path->size()) {
    size_t end = path->find(':', begin);
    if (end == std::string::npos) end = path->size();
    const std::string entry = path->substr(begin, end - begin);
    if (os::isAbsolutePath(entry) && entry[0] == '/' && folderHoldsClientLibrary(entry)) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace parvane::launcher
