/*
 * Turns Windows-style names into paths that match what is on disk, and finds where the running
 * program lives. The wide and ANSI variants convert to UTF-8 and share resolvePath, which repairs
 * upper and lower case one component at a time by listing folders. Nothing is cached, so a result
 * reflects the file system at the time of the call.
 */
#include "platform/os/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/text/casemap.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::os {
namespace {

std::string stripTrailingSeparators(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// lstat does not follow links, so a dangling symbolic link counts as present and its name is not
// searched for again.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Finds the entry of `folder` whose name equals `name` ignoring case.
bool findIgnoringCase(const std::string& folder, const std::string& name, std::string& found) {
  // An empty folder stands for the working folder, which is where a relative path starts.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  const std::u16string wanted = text::foldCase(text::utf8ToUtf16(name));
  bool ok = false;
  while (dirent* e = ::readdir(dir)) {
    // When several names differ only in case, the first one readdir returns wins, and that order
    // is up to the file system.
    if (text::foldCase(text::utf8ToUtf16(e->d_name)) == wanted) {
      found = e->d_name;
      ok = true;
      break;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

std::string programFolder() {
  if (const char* home = std::getenv("PARVANE_HOME"); home && *home) {
    return stripTrailingSeparators(home);
  }
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string exe(buf.data(), static_cast<size_t>(n));
  auto slash = exe.rfind('/');
  // An executable directly under the root would otherwise give an empty folder.
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string programPath() {
  std::string exe = executablePath();
  if (exe.empty()) exe = "parvane";
  return joinPath(programFolder(), exe.substr(exe.rfind('/') + 1));
}

std::string executablePath() {
  // A path may be longer than any first guess: grow until readlink fits.
  for (size_t size = 4096;; size *= 2) {
    std::vector<char> buf(size);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink cuts a long path without reporting it, so a full buffer may hold a cut path and is
    // tried again at twice the size.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
  }
}

std::string joinPath(std::string_view folder, std::string_view name) {
  // Returned untouched, leading slashes included; resolvePath needs this for the first component
  // of a relative path.
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

bool isAbsolutePath(std::string_view path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

std::string resolvePath(std::string_view windowsStyle) {
  std::string path(windowsStyle);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // The path as written wins when it exists, so the slower folder search runs for inexact names
  // only.
  if (path.empty() || exists(path)) return path;

  // Walk component by component, fixing the case where the exact name is missing.
  std::string out = path[0] == '/' ? "/" : "";
  size_t pos = path[0] == '/' ? 1 : 0;
  bool lost = false;  // once a component is missing, the rest is kept as written
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    std::string candidate = joinPath(out, part);
    if (!lost && !exists(candidate) && part != "." && part != "..") {
      std::string found;
      // With data/names.nsf on disk, "Data\NAMES.nsf" first finds "data" in the working folder,
      // then "names.nsf" inside "data".
      if (findIgnoringCase(out, part, found)) {
        candidate = joinPath(out, found);
      } else {
        lost = true;
      }
    }
    out = candidate;
  }
  // Empty parts were skipped above, so a trailing separator has to be put back.
  if (path.back() == '/' && (out.empty() || out.back() != '/')) out.push_back('/');
  return out;
}

std::string resolveWidePath(std::u16string_view name) { return resolvePath(text::utf16ToUtf8(name)); }
std::string resolveAnsiPath(std::string_view cp932Name) { return resolvePath(text::cp932ToUtf8(cp932Name)); }

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace parvane::os
