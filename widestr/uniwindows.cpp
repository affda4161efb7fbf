/*
 * Carries out file, path and character calls on UTF-16 text with POSIX calls and ICU character
 * properties. Names are turned into byte paths before the system sees them, and names coming back
 * are widened from UTF-8. The two path calls build an absolute path textually, and they and the
 * program-path call hand their result to CopyAnsiResult, whose answer tells the caller whether the
 * buffer was long enough. The case calls share one mapping helper per character and one per
 * buffer, both of which keep the length unchanged.
 */
#include "widestr/uniwindows.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/os/paths.h"
#include "platform/text/casemap.h"
#include "platform/text/utf.h"

namespace parvane::widestr {
namespace {

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

std::string currentFolder() {
  std::vector<char> buf(4096);
  // ERANGE means the buffer is too short, so it doubles and asks again. Another error, such as a
  // current folder that has been deleted, falls back to the root.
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
  // A last part without a separator after it sets pos to size + 1, which ends the loop.
  // "/a/./b/../c/" leaves the parts a and c and gives "/a/c/".
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to remove, so "/../x" becomes "/x".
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

// The result starts with "/" and its ".." parts are removed textually, so a symbolic link before
// ".." is dropped rather than followed.
std::u16string fullPath(std::u16string_view fileName) {
  std::string path = os::resolveWidePath(fileName);
  if (!os::isAbsolutePath(path)) path = os::joinPath(currentFolder(), path);
  return text::utf8ToUtf16(normalizeAbsolute(path));
}

uint32_t attributesOf(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone counts as a missing entry.
  if (::stat(path.c_str(), &st) != 0) return kInvalidFileAttributes;
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kFileAttributeDirectory;
  if (::access(path.c_str(), W_OK) != 0) attributes |= kFileAttributeReadOnly;
  // The normal bit stands alone: it is given when neither the folder nor the read-only bit is set.
  return attributes == 0 ? kFileAttributeNormal : attributes;
}

bool hasWildcards(std::u16string_view name) { return name.find_first_of(u"*?") != std::u16string_view::npos; }

// "*" matches any run of characters, "?" one character; both sides are upper-cased first.
bool wildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  // On a mismatch the match goes back to the latest "*" and lets it take one more character. With
  // "*AB" and "AAB", the star first takes nothing, "B" fails against the second "A", then the star
  // takes one "A" and the rest matches.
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
  // The pattern must arrive upper-cased, since the name alone is converted here. "*.*" fails on
  // "README" for want of a dot, then matches as "*" once the ending is cut off.
  const std::u16string upperName = text::upperCase(name);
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
  // Without the rank a name such as "!a" would sort ahead of ".", because "!" has the lower code.
  auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return text::upperCase(text::utf8ToUtf16(a)) < text::upperCase(text::utf8ToUtf16(b));
  });
  return names;
}

// Maps one character when its mapping is one character.
char16_t mapChar(char16_t c, std::u16string (*map)(std::u16string_view)) {
  const std::u16string mapped = map(std::u16string_view(&c, 1));
  return mapped.size() == 1 ? mapped[0] : c;
}

// The whole run is mapped at once; should the mapping change the length,
// each character is mapped on its own (keeping those that would grow).
uint32_t mapBuffer(char16_t* buffer, uint32_t count, std::u16string (*map)(std::u16string_view)) {
  // Mapping the run in one piece keeps surrogate pairs together, which the character-by-character
  // way cannot do.
  const std::u16string mapped = map(std::u16string_view(buffer, count));
  if (mapped.size() == count) {
    std::copy(mapped.begin(), mapped.end(), buffer);
  } else {
    for (uint32_t i = 0; i < count; ++i) buffer[i] = mapChar(buffer[i], map);
  }
  return count;
}

// The bits add up: "A" is upper, hexadecimal, alphabetic and defined, giving 0x0381. A surrogate
// half is classified by itself, not as part of its pair.
uint16_t ctype1(char16_t c) {
  const UChar32 u = c;
  uint16_t word = 0;
  if (u_isupper(u)) word |= C1_UPPER;
  if (u_islower(u)) word |= C1_LOWER;
  if (u_isdigit(u)) word |= C1_DIGIT;
  if (u_isUWhiteSpace(u)) word |= C1_SPACE;
  // Punctuation includes the symbols (+, $, =, ...), as in the locale
  // character types the programs grew up with.
  if (U_GET_GC_MASK(u) & (U_GC_P_MASK | U_GC_S_MASK)) word |= C1_PUNCT;
  if (u_iscntrl(u)) word |= C1_CNTRL;
  if (u_isblank(u)) word |= C1_BLANK;
  // ICU also accepts full-width forms as hexadecimal digits; the limit keeps the bit to ASCII.
  if (u_isxdigit(u) && u < 0x80) word |= C1_XDIGIT;
  if (u_isalpha(u)) word |= C1_ALPHA;
  if (u_isdefined(u)) word |= C1_DEFINED;
  return word;
}

}  // namespace

uint32_t CopyAnsiResult(std::u16string_view result, char16_t* buffer, uint32_t length, TAnsiResultRule rule) {
  const auto size = static_cast<uint32_t>(result.size());
  // The comparison is strict because the NUL needs a place: four characters do not fit a length of
  // 4. Every answer below length therefore means a complete result.
  if (size < length) {
    std::copy(result.begin(), result.end(), buffer);
    buffer[size] = u'\0';
    return size;
  }
  switch (rule) {
    case TAnsiResultRule::Exact:
      std::copy_n(result.begin(), length, buffer);
      return length;
    case TAnsiResultRule::Zero:
      if (length > 0) buffer[0] = u'\0';
      return size + 1;
    case TAnsiResultRule::Directory:
      if (length > 3) {
        // For "/usr/lib/x" and length 8 the head is "/usr/li", and "/usr/" is copied. Without a
        // separator, last.base() is the beginning and nothing is copied.
        const std::u16string_view head = result.substr(0, length - 1);
        const auto last = std::find_if(head.rbegin(), head.rend(), isSeparator);
        std::copy(head.begin(), last.base(), buffer);
      }
      return size + 1;
  }
  return size + 1;
}

FileHandle WideCreateFile(std::u16string_view fileName, uint32_t access, uint32_t, uint32_t disposition) {
  const bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  // Indexed by disposition, so the range check below must come before the lookup. OPEN_EXISTING
  // adds no flag.
  static constexpr int kCreation[] = {0, O_CREAT | O_EXCL, O_CREAT | O_TRUNC, 0, O_CREAT, O_TRUNC};
  if ((!read && !write) || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    errno = EINVAL;
    return kInvalidHandle;
  }
  const int flags = (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY) | kCreation[disposition];
  const std::string path = os::resolveWidePath(fileName);
  const FileHandle fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd == kInvalidHandle) return fd;
  // A folder opens on Linux but is no file to read or write.
  struct stat st;
  // Opening a folder for writing already fails in open, so this catches read-only opens. Asking
  // the open descriptor avoids a second lookup of the name.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    // Set after close, which may itself change errno.
    errno = EISDIR;
    return kInvalidHandle;
  }
  return fd;
}

bool WideFindFirstFile(std::u16string_view fileName, TWideFindData& found) {
  const size_t cut = fileName.find_last_of(u"\\/:");
  const std::u16string_view name = cut == std::u16string_view::npos ? fileName : fileName.substr(cut + 1);
  // A name ending in a separator has no last component to look for.
  if (name.empty()) return false;
  if (!hasWildcards(name)) {
    const uint32_t attributes = attributesOf(os::resolveWidePath(fileName));
    if (attributes == kInvalidFileAttributes) return false;
    // The name is returned as the caller spelt it; the wildcard branch returns the spelling on
    // disk.
    found = {attributes, std::u16string(name)};
    return true;
  }
  const std::u16string_view dirPart = cut == std::u16string_view::npos ? u"" : fileName.substr(0, cut + 1);
  const std::string folder = dirPart.empty() ? "." : os::resolveWidePath(dirPart);
  const std::u16string pattern = text::upperCase(name);
  // "*" also matches ".", so in a readable folder it finds that entry first.
  for (const std::string& entry : listingOrder(folder)) {
    const std::u16string wide = text::utf8ToUtf16(entry);
    if (!nameMatches(pattern, wide)) continue;
    found = {attributesOf(os::joinPath(folder, entry)), wide};
    return true;
  }
  return false;
}

uint32_t WideGetFileAttributes(std::u16string_view fileName) {
  return attributesOf(os::resolveWidePath(fileName));
}

uint32_t WideGetModuleFileName(char16_t* buffer, uint32_t length) {
  std::vector<char> link(4096);
  const ssize_t n = ::readlink("/proc/self/exe", link.data(), link.size());
  if (n <= 0) return 0;
  // readlink cuts a long target without an error and adds no NUL, so a completely filled buffer is
  // treated as too short.
  if (static_cast<size_t>(n) >= link.size()) {
    errno = ENAMETOOLONG;
    return 0;
  }
  return CopyAnsiResult(text::utf8ToUtf16(std::string_view(link.data(), static_cast<size_t>(n))), buffer, length,
                        TAnsiResultRule::Exact);
}

uint32_t WideGetFullPathName(std::u16string_view fileName, uint32_t length, char16_t* buffer, char16_t** filePart) {
  const std::u16string full = fullPath(fileName);
  const uint32_t answer = CopyAnsiResult(full, buffer, length, TAnsiResultRule::Zero);
  if (filePart) {
    // For "/tmp/a.txt" name is 5. A path ending in "/" makes name equal to the size, which gives a
    // null filePart.
    const size_t name = full.find_last_of(u'/') + 1;
    *filePart = answer < length && name < full.size() ? buffer + name : nullptr;
  }
  return answer;
}

uint32_t WideGetShortPathName(std::u16string_view fileName, char16_t* buffer, uint32_t length) {
  const std::u16string full = fullPath(fileName);
  if (attributesOf(text::utf16ToUtf8(full)) == kInvalidFileAttributes) {
    // Replaces whatever error stat left, so callers see one code for an entry that cannot be
    // reached.
    errno = ENOENT;
    return 0;
  }
  return CopyAnsiResult(full, buffer, length, TAnsiResultRule::Directory);
}

char16_t WideCharUpper(char16_t c) { return mapChar(c, text::upperCase); }
char16_t WideCharLower(char16_t c) { return mapChar(c, text::lowerCase); }

char16_t* WideCharUpper(char16_t* text) {
  // One character replaces one character, so the NUL keeps its place. The text must be writable
  // and not null.
  for (char16_t* p = text; *p; ++p) *p = WideCharUpper(*p);
  return text;
}

char16_t* WideCharLower(char16_t* text) {
  for (char16_t* p = text; *p; ++p) *p = WideCharLower(*p);
  return text;
}

uint32_t WideCharUpperBuff(char16_t* buffer, uint32_t count) { return mapBuffer(buffer, count, text::upperCase); }

uint32_t WideCharLowerBuff(char16_t* buffer, uint32_t count) { return mapBuffer(buffer, count, text::lowerCase); }

bool WideGetStringTypeEx(uint32_t, uint32_t infoType, const char16_t* text, int count, uint16_t* types) {
  if (infoType != CT_CTYPE1 || !text || !types) {
    errno = EINVAL;
    return false;
  }
  // Any negative count means up to the NUL, which gets no word itself. types needs room for n
  // words.
  const size_t n = count < 0 ? std::char_traits<char16_t>::length(text) : static_cast<size_t>(count);
  for (size_t i = 0; i < n; ++i) types[i] = ctype1(text[i]);
  return true;
}

}  // namespace parvane::widestr
