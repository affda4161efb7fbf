#include "widestr/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/os/paths.h"
#include "platform/text/utf.h"
#include "widestr/text.h"

namespace parvane::widestr {
namespace {

constexpr std::u16string_view kFolderEnds = u"\\/:";
constexpr std::u16string_view kExtensionEnds = u".\\/:";

// 1-based index of the extension's dot, 0 without one.
int extensionDot(std::u16string_view fileName) {
  const int i = LastDelimiterIndex(kExtensionEnds, fileName);
  return i > 0 && fileName[i - 1] == u'.' ? i : 0;
}

std::string currentFolder() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// Resolves ".", ".." and repeated separators of an absolute path without touching the disk.
std::string normalizeAbsolute(const std::string& path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  if (out.empty()) return "/";
  if (path.back() == '/') out.push_back('/');
  return out;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool hasWildcards(std::u16string_view name) { return name.find_first_of(u"*?") != std::u16string_view::npos; }

// "*" matches any run of characters, "?" one character; both sides are upper-cased first.
bool wildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// As in the listings the programs were written for, a pattern ending in ".*"
// also matches names without an extension ("*.*" matches every name).
bool nameMatches(std::u16string_view upperPattern, std::u16string_view name) {
  const std::u16string upperName = WideTextUpper(name);
  if (wildcardMatch(upperPattern, upperName)) return true;
  return upperPattern.ends_with(u".*") && wildcardMatch(upperPattern.substr(0, upperPattern.size() - 2), upperName);
}

// The entries of a folder in listing order: "." and "..", then by upper-cased name.
std::vector<std::string> listingOrder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  ::closedir(dir);
  auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return WideTextUpper(text::utf8ToUtf16(a)) < WideTextUpper(text::utf8ToUtf16(b));
  });
  return names;
}

}  // namespace

std::u16string WidePathChangeExt(std::u16string_view fileName, std::u16string_view ext) {
  const int dot = extensionDot(fileName);
  std::u16string out(dot > 0 ? fileName.substr(0, dot - 1) : fileName);
  out += ext;
  return out;
}

std::u16string WidePathDir(std::u16string_view fileName) {
  return std::u16string(fileName.substr(0, LastDelimiterIndex(kFolderEnds, fileName)));
}

std::u16string WidePathName(std::u16string_view fileName) {
  return std::u16string(fileName.substr(LastDelimiterIndex(kFolderEnds, fileName)));
}

std::u16string WidePathExt(std::u16string_view fileName) {
  const int dot = extensionDot(fileName);
  return dot > 0 ? std::u16string(fileName.substr(dot - 1)) : std::u16string();
}

std::u16string WidePathExpand(std::u16string_view fileName) {
  std::string path = os::resolveWidePath(fileName);
  if (!os::isAbsolutePath(path)) path = os::joinPath(currentFolder(), path);
  return text::utf8ToUtf16(normalizeAbsolute(path));
}

std::u16string WidePathShort(std::u16string_view fileName) {
  const std::u16string full = WidePathExpand(fileName);
  struct stat st;
  return ::stat(text::utf16ToUtf8(full).c_str(), &st) == 0 ? full : std::u16string();
}

bool WidePathIsDirectory(std::u16string_view fileName) { return isDirectory(os::resolveWidePath(fileName)); }

bool WidePathIsFile(std::u16string_view fileName) {
  const std::u16string name = WidePathName(fileName);
  if (!hasWildcards(name)) {
    struct stat st;
    return !name.empty() && ::stat(os::resolveWidePath(fileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  const std::u16string dirPart = WidePathDir(fileName);
  std::string folder = dirPart.empty() ? "." : os::resolveWidePath(dirPart);
  const std::u16string pattern = WideTextUpper(name);
  for (const std::string& entry : listingOrder(folder)) {
    if (nameMatches(pattern, text::utf8ToUtf16(entry))) return !isDirectory(os::joinPath(folder, entry));
  }
  return false;
}

}  // namespace parvane::widestr
