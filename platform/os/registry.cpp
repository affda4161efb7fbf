/*
 * Keeps a tree of typed values in one flat profile file. A key is a section named by its full
 * path, so parents and children are found by comparing name prefixes rather than by walking nodes.
 * Lookups go through loadForReading and then parse, which turns stored text into a RegValue;
 * changes go through rewrite, which loads the file, applies a callback and saves the result.
 * Registry holds only the file path, so lookups and changes read the file afresh and see what was
 * last saved.
 */
#include "platform/os/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/os/paths.h"
#include "platform/os/profile.h"
#include "platform/text/casemap.h"

namespace parvane::os {
namespace {

constexpr std::u16string_view kDefaultValueName = u"@";

// "HKEY_CURRENT_USER\a\b" from a root and a path written with any number of "\".
std::u16string sectionName(RegRoot root, std::u16string_view key) {
  // Empty path parts are dropped, so "\Software\\Parvane\" and "Software\Parvane" name the same
  // section, and an empty key gives the root name alone.
  std::u16string out = regRootName(root);
  size_t i = 0;
  while (i < key.size()) {
    while (i < key.size() && key[i] == u'\\') ++i;
    size_t next = key.find(u'\\', i);
    if (next == std::u16string_view::npos) next = key.size();
    if (next > i) {
      out += u'\\';
      out += key.substr(i, next - i);
    }
    i = next;
  }
  return out;
}

// Callers name the default value with an empty string, but a profile line needs a non-empty key. A
// caller that passes "@" therefore reaches the same default value.
std::u16string storedName(std::u16string_view name) {
  return name.empty() ? std::u16string(kDefaultValueName) : std::u16string(name);
}

// `prefix` must already be folded; only `section` is folded here. Asking for a "\" right after the
// prefix keeps "Software2" from counting as a child of "Software", and the size test rules out the
// key itself and keeps that index in range.
bool startsWithFolded(const std::u16string& section, const std::u16string& prefix) {
  std::u16string s = text::foldCase(section);
  return s.size() > prefix.size() && s.compare(0, prefix.size(), prefix) == 0 && s[prefix.size()] == u'\\';
}

// The quotes protect blanks at either end, which the profile layer would trim, and the escapes
// keep a line break from splitting the entry. Quotes inside the text stay bare, because
// unescapeText strips just the outermost pair.
std::u16string escapeText(std::u16string_view t) {
  std::u16string out = u"\"";
  for (char16_t c : t) {
    if (c == u'\\') out += u"\\\\";
    else if (c == u'\r') out += u"\\r";
    else if (c == u'\n') out += u"\\n";
    else out += c;
  }
  out += u'"';
  return out;
}

std::optional<std::u16string> unescapeText(std::u16string_view t) {
  // The size test comes first: a single quotation mark would otherwise match as both the opening
  // and the closing one.
  if (t.size() < 2 || t.front() != u'"' || t.back() != u'"') return std::nullopt;
  t = t.substr(1, t.size() - 2);
  std::u16string out;
  for (size_t i = 0; i < t.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (t[i] != u'\\' || i + 1 == t.size()) {
      out += t[i];
      continue;
    }
    char16_t c = t[++i];
    // Characters other than r and n stand for themselves, which covers the doubled backslash and
    // also accepts a stray escape: "\q" reads as "q".
    out += c == u'r' ? u'\r' : c == u'n' ? u'\n' : c;
  }
  return out;
}

// Accepts plain digits only, with no sign or blanks. Twenty digits are enough for the largest
// 64-bit number; longer text is refused even if it is just leading zeros.
std::optional<std::uint64_t> parseDecimal(std::u16string_view t, std::uint64_t max) {
  if (t.empty() || t.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') return std::nullopt;
    std::uint64_t d = c - u'0';
    // Tests before multiplying, so n cannot wrap. With max 4294967295 and n 429496729, a next
    // digit 5 gives the limit 429496729 and passes, while 6 gives 429496728 and is refused.
    if (n > (max - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

std::u16string format(const RegValue& v) {
  switch (v.type) {
    case RegType::String: return u"sz:" + escapeText(v.text);
    case RegType::ExpandString: return u"expand_sz:" + escapeText(v.text);
    case RegType::DWord:
    case RegType::QWord: {
      // A DWord keeps its low 32 bits, so the text written here stays within the range parse
      // accepts: 0x100000005 is stored as 5.
      std::string digits = std::to_string(v.type == RegType::DWord ? v.number & 0xFFFFFFFFu : v.number);
      return (v.type == RegType::DWord ? u"dword:" : u"qword:") + std::u16string(digits.begin(), digits.end());
    }
    case RegType::Binary: {
      static const char16_t kHex[] = u"0123456789abcdef";
      std::u16string out = u"binary:";
      // Taking the bytes as unsigned keeps b >> 4 within 0 to 15; a negative char would index
      // outside kHex.
      for (unsigned char b : v.bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      return out;
    }
  }
  return {};
}

// A stored line that does not follow the format reads as missing.
std::optional<RegValue> parse(std::u16string_view t) {
  // Gives the text behind the prefix, or nothing if the type differs. Only the stored side is
  // folded, so the prefixes passed in must be spelled in folded form.
  auto after = [&](std::u16string_view prefix) -> std::optional<std::u16string_view> {
    if (t.size() < prefix.size() || text::foldCase(t.substr(0, prefix.size())) != prefix) return std::nullopt;
    return t.substr(prefix.size());
  };
  RegValue v;
  if (auto rest = after(u"sz:")) {
    auto s = unescapeText(*rest);
    if (!s) return std::nullopt;
    v.text = std::move(*s);
  } else if (auto rest = after(u"expand_sz:")) {
    auto s = unescapeText(*rest);
    if (!s) return std::nullopt;
    v.type = RegType::ExpandString;
    v.text = std::move(*s);
  } else if (auto rest = after(u"dword:")) {
    auto n = parseDecimal(*rest, 0xFFFFFFFFu);
    if (!n) return std::nullopt;
    v.type = RegType::DWord;
    v.number = *n;
  } else if (auto rest = after(u"qword:")) {
    auto n = parseDecimal(*rest, UINT64_MAX);
    if (!n) return std::nullopt;
    v.type = RegType::QWord;
    v.number = *n;
  } else if (auto rest = after(u"binary:")) {
    // Two digits make one byte, so an odd count is refused; this also keeps the i + 1 below in
    // range. "0a1b" gives the bytes 10 and 27, and no digits give an empty value.
    if (rest->size() % 2) return std::nullopt;
    v.type = RegType::Binary;
    for (size_t i = 0; i < rest->size(); i += 2) {
      int hi = hexDigit((*rest)[i]), lo = hexDigit((*rest)[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      v.bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
  } else {
    return std::nullopt;
  }
  return v;
}

// Readers see an empty registry when the file is missing or unreadable.
ProfileFile loadForReading(const std::string& file) {
  try {
    return ProfileFile::load(file);
  } catch (const std::system_error&) {
    return ProfileFile();
  }
}

// Creates the folders above the file from the top down, as mkdir makes one level at a time. The
// search starts at 1 to skip a leading "/", and the part after the last slash, the file name, is
// left alone.
void makeFolders(const std::string& file) {
  for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
    std::string folder = file.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::system_error(errno, std::generic_category(), "cannot create " + folder);
    }
  }
}

// Load, change, save. `change` returns false to say there is nothing to write, and then the file
// on disk stays untouched. Load, folder and save errors and names the profile layer refuses all
// come back as false.
template <typename Change>
bool rewrite(const std::string& file, Change change) {
  try {
    ProfileFile f = fileExists(file) ? ProfileFile::load(file) : ProfileFile(ProfileEncoding::Utf16Le);
    if (!change(f)) return false;
    makeFolders(file);
    f.save(file);
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

}  // namespace

std::u16string regRootName(RegRoot root) {
  switch (root) {
    case RegRoot::ClassesRoot: return u"HKEY_CLASSES_ROOT";
    case RegRoot::CurrentUser: return u"HKEY_CURRENT_USER";
    case RegRoot::LocalMachine: return u"HKEY_LOCAL_MACHINE";
    case RegRoot::Users: return u"HKEY_USERS";
    case RegRoot::PerformanceData: return u"HKEY_PERFORMANCE_DATA";
    case RegRoot::CurrentConfig: return u"HKEY_CURRENT_CONFIG";
    case RegRoot::DynData: return u"HKEY_DYN_DATA";
  }
  return u"HKEY_CURRENT_USER";
}

std::string registryFilePath() {
  if (const char* p = std::getenv("PARVANE_REGISTRY"); p && *p) return p;
  const char* home = std::getenv("HOME");
  return joinPath(home && *home ? home : "/", ".config/parvane/registry.ini");
}

Registry::Registry(std::string file) : file_(std::move(file)) {}

// A parent without a section of its own still exists while some section lies below it, so the
// names are searched by prefix instead of asking hasSection.
bool Registry::keyExists(RegRoot root, std::u16string_view key) const {
  const std::u16string section = sectionName(root, key);
  const std::u16string folded = text::foldCase(section);
  for (const std::u16string& s : loadForReading(file_).sectionNames()) {
    if (text::foldCase(s) == folded || startsWithFolded(s, folded)) return true;
  }
  return false;
}

std::optional<RegValue> Registry::readValue(RegRoot root, std::u16string_view key, std::u16string_view name) const {
  auto stored = loadForReading(file_).value(sectionName(root, key), storedName(name));
  if (!stored) return std::nullopt;
  return parse(*stored);
}

std::vector<std::u16string> Registry::valueNames(RegRoot root, std::u16string_view key) const {
  std::vector<std::u16string> names = loadForReading(file_).keyNames(sectionName(root, key));
  for (std::u16string& n : names) {
    if (n == kDefaultValueName) n.clear();
  }
  return names;
}

std::vector<std::u16string> Registry::subKeyNames(RegRoot root, std::u16string_view key) const {
  const std::u16string prefix = text::foldCase(sectionName(root, key));
  std::vector<std::u16string> names;
  std::vector<std::u16string> folded;
  for (const std::u16string& s : loadForReading(file_).sectionNames()) {
    if (!startsWithFolded(s, prefix)) continue;
    // Cuts the name in its original spelling by the length of the folded prefix, which relies on
    // folding keeping the length. For "Software", the section "HKEY_CURRENT_USER\Software\A\B"
    // leaves "A\B", and the next line keeps "A".
    std::u16string child = s.substr(prefix.size() + 1);
    child = child.substr(0, child.find(u'\\'));
    std::u16string f = text::foldCase(child);
    // Several sections can share a child, one for each key below it; the spelling met first is
    // returned.
    if (child.empty() || std::find(folded.begin(), folded.end(), f) != folded.end()) continue;
    folded.push_back(f);
    names.push_back(child);
  }
  return names;
}

bool Registry::createKey(RegRoot root, std::u16string_view key) {
  // An existing key needs no write, and one that exists only through its subkeys gets no section
  // here.
  if (keyExists(root, key)) return true;
  const std::u16string section = sectionName(root, key);
  return rewrite(file_, [&](ProfileFile& f) {
    f.addSection(section);
    return true;
  });
}

bool Registry::writeValue(RegRoot root, std::u16string_view key, std::u16string_view name, const RegValue& value) {
  const std::u16string section = sectionName(root, key);
  const std::u16string stored = storedName(name);
  // The "x" stands in for the value: format escapes line breaks, so only the names can make the
  // entry invalid.
  if (!validProfileEntry(section, stored, u"x")) return false;
  return rewrite(file_, [&](ProfileFile& f) {
    f.setValue(section, stored, format(value));
    return true;
  });
}

bool Registry::deleteValue(RegRoot root, std::u16string_view key, std::u16string_view name) {
  const std::u16string section = sectionName(root, key);
  // removeKey's result decides whether the file is saved, so deleting a missing value returns
  // false without a write.
  return rewrite(file_, [&](ProfileFile& f) { return f.removeKey(section, storedName(name)); });
}

bool Registry::deleteKey(RegRoot root, std::u16string_view key) {
  const std::u16string section = sectionName(root, key);
  const std::u16string folded = text::foldCase(section);
  if (!keyExists(root, key)) return false;
  return rewrite(file_, [&](ProfileFile& f) {
    // sectionNames returns a copy, so sections can be erased during the loop. A parent that
    // existed only through this key stops existing as well.
    for (const std::u16string& s : f.sectionNames()) {
      if (text::foldCase(s) == folded || startsWithFolded(s, folded)) f.eraseSection(s);
    }
    return true;
  });
}

}  // namespace parvane::os
