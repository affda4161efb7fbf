/*
 * Stores settings in an INI file or the registry through one back end, chosen by the mode. Strings
 * are escaped and fenced on writing and get the reverse on reading, while integers and booleans go
 * straight through. A string list is kept as a Count entry plus one numbered entry per line.
 * Changing the file name or default folder builds a new back end for the resolved path and carries
 * the mode and registry keys over.
 */
#include "settings/inigt.h"

#include <algorithm>
#include <charconv>

#include "platform/os/paths.h"
#include "platform/os/profile.h"
#include "platform/text/casemap.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "widestr/paths.h"

namespace parvane::settings {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
// Stands for a CR LF pair, so a value with several lines fits on one. A lone CR or LF is not
// replaced.
constexpr std::string_view kLineBreakEscape = "_?\\?n_";
constexpr char kOpenBracket = '\xA2';   // half-width corner brackets of CP932
constexpr char kCloseBracket = '\xA3';
// A damaged count must not make a list of millions of empty lines: lines that
// are neither stored nor the list's own are produced only up to this number.
constexpr int kMaxUnstoredLines = 4096;

// The search resumes behind each hit, so inserted text is not searched again. An empty from would
// match forever without advancing.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0;;) {
    const size_t hit = s.find(from, i);
    if (hit == std::string_view::npos) {
      out.append(s.substr(i));
      return out;
    }
    out.append(s.substr(i, hit - i));
    out.append(to);
    i = hit + from.size();
  }
}

// The length check keeps a single quote from counting as both ends, and keeps size() - 2 in
// Unfenced from wrapping.
bool enclosedIn(std::string_view s, char open, char close) {
  return s.size() >= 2 && s.front() == open && s.back() == close;
}

bool hasFolder(std::u16string_view name) { return name.find_first_of(u"\\/") != std::u16string_view::npos; }

std::string lineKey(std::string_view ident, int index) { return std::string(ident) + "." + std::to_string(index); }

// The highest n such that Ident.n is a key of the section (names match
// ignoring case, as the store finds them), or -1.
int highestStoredLine(const std::vector<std::string>& keys, std::string_view ident) {
  // The dot belongs to the prefix, so for Items the key "Items2.1" does not match.
  const std::u16string prefix = text::foldCase(text::cp932ToUtf16(std::string(ident) + "."));
  int highest = -1;
  for (const std::string& key : keys) {
    const std::u16string folded = text::foldCase(text::cp932ToUtf16(key));
    if (!folded.starts_with(prefix)) continue;
    const std::string digits = text::utf16ToCp932(std::u16string_view(folded).substr(prefix.size()));
    int n = 0;
    // A suffix such as "Count" or a number too large for int fails here and is passed over.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Only the canonical spelling ("7", not "07" or "+7") is a line the list reads.
    if (ec == std::errc() && end == digits.data() + digits.size() && std::to_string(n) == digits) {
      highest = std::max(highest, n);
    }
  }
  return highest;
}

}  // namespace

TIniGT::TIniGT() : backEnd_(std::string()) {}

void TIniGT::SetDefaultDir(TIniGTDefaultDir value) {
  defaultDir_ = value;
  // Resolves the same name again under the new folder. The copy keeps the argument from pointing
  // into fileName_ while that is assigned.
  SetFileName(std::u16string(fileName_));
}

void TIniGT::SetFileName(std::u16string_view value) {
  fileName_ = value;
  std::string path;
  // The default folder applies only to a bare name; one containing a slash or backslash is used as
  // given.
  if (value.empty() || hasFolder(value) || defaultDir_ == ddNone) {
    path = text::utf16ToUtf8(value);
  } else if (defaultDir_ == ddApplication) {
    path = os::joinPath(os::programFolder(), text::utf16ToUtf8(value));
  } else {
    // Linux has no Windows folder; machine-wide settings of the stand-ins live
    // beside the registry file.
    const std::string registry = os::registryFilePath();
    // The + 1 keeps the slash. Without any slash, npos + 1 is 0 and the folder part is empty.
    path = os::joinPath(registry.substr(0, registry.rfind('/') + 1), text::utf16ToUtf8(value));
  }
  // The new back end gets its settings before it replaces the old one; otherwise a new file name
  // would reset mode and keys.
  TIniReg next(path);
  next.SetMode(backEnd_.Mode());
  next.SetRootKey(backEnd_.RootKey());
  next.SetRegKey(backEnd_.RegKey());
  backEnd_ = std::move(next);
}

TIniGTMode TIniGT::Mode() const { return backEnd_.Mode() == IniRegMode::Ini ? igmIni : igmReg; }

void TIniGT::SetMode(TIniGTMode value) { backEnd_.SetMode(value == igmIni ? IniRegMode::Ini : IniRegMode::Registry); }

// Cast by number, here and in the setter, so both enumerations must keep the same values in step.
TIniGTRegRoot TIniGT::RegRootKey() const { return static_cast<TIniGTRegRoot>(backEnd_.RootKey()); }

void TIniGT::SetRegRootKey(TIniGTRegRoot value) { backEnd_.SetRootKey(static_cast<os::RegRoot>(value)); }

void TIniGT::Loaded() {
  // A file name that is already set wins over the one derived from the program.
  if (!fileName_.empty()) return;
  const std::u16string program = text::utf8ToUtf16(os::programPath());
  SetFileName(widestr::WidePathChangeExt(widestr::WidePathName(program), u".INI"));
}

// In fnVer11Mode values are written with corner brackets, but Unfenced also accepts double quotes.
std::string TIniGT::Fenced(std::string_view value) const {
  switch (fence_) {
    case fnDoubleQuote: return "\"" + std::string(value) + "\"";
    case fnParenthesis:
    case fnVer11Mode: return kOpenBracket + std::string(value) + kCloseBracket;
    case fnNone: break;
  }
  return std::string(value);
}

std::string TIniGT::Unfenced(std::string value) const {
  const bool quoted = enclosedIn(value, '"', '"');
  const bool bracketed = enclosedIn(value, kOpenBracket, kCloseBracket);
  const bool fenced = (quoted && (fence_ == fnDoubleQuote || fence_ == fnVer11Mode)) ||
                      (bracketed && (fence_ == fnParenthesis || fence_ == fnVer11Mode));
  // Returning here removes just one pair: under fnDoubleQuote a stored ""a"" comes back as "a"
  // with its own quotes.
  if (fenced) return value.substr(1, value.size() - 2);
  // A profile value written by hand loses one pair of quotes, as the profile
  // functions always did; the registry keeps values as they are.
  return Mode() == igmIni ? os::stripProfileQuotes(value) : value;
}

std::string TIniGT::ReadString(std::string_view section, std::string_view ident, std::string_view def) const {
  std::optional<std::string> stored = backEnd_.ReadValue(section, ident);
  // The default is returned untouched, without unfencing or unescaping.
  if (!stored) return std::string(def);
  return replaceAll(Unfenced(std::move(*stored)), kLineBreakEscape, kLineBreak);
}

// Escapes first and fences last; ReadString undoes the steps in reverse order.
void TIniGT::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  backEnd_.WriteString(section, ident, Fenced(replaceAll(value, kLineBreak, kLineBreakEscape)));
}

int TIniGT::ReadInteger(std::string_view section, std::string_view ident, int def) const {
  return backEnd_.ReadInteger(section, ident, def);
}

void TIniGT::WriteInteger(std::string_view section, std::string_view ident, int value) {
  backEnd_.WriteInteger(section, ident, value);
}

bool TIniGT::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  return backEnd_.ReadBool(section, ident, def);
}

void TIniGT::WriteBool(std::string_view section, std::string_view ident, bool value) {
  backEnd_.WriteBool(section, ident, value);
}

void TIniGT::ReadStrings(std::string_view section, std::string_view ident, classlib::TStrings& list) const {
  TIniReg::FileScope scope(backEnd_);
  // Without a Count entry the list keeps its length, and its own lines serve as defaults for
  // entries not stored.
  const int own = list.Count();
  int count = ReadInteger(section, std::string(ident) + ".Count", own);
  if (count > std::max(own, kMaxUnstoredLines)) {
    const int stored = highestStoredLine(backEnd_.KeyNames(section), ident) + 1;
    count = std::min(count, std::max({own, stored, kMaxUnstoredLines}));
  }
  std::vector<std::string> lines;
  // A negative count gives an empty list; cast directly to size_t it would be a huge number.
  lines.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    lines.push_back(ReadString(section, lineKey(ident, i), i < own ? list[i] : std::string()));
  }
  // Clearing has to wait until every line is read, because the defaults come from this list.
  list.BeginUpdate();
  list.Clear();
  for (const std::string& line : lines) list.Add(line);
  list.EndUpdate();
}

// Lines of a longer earlier list are not erased; the smaller Count keeps ReadStrings from reaching
// them.
void TIniGT::WriteStrings(std::string_view section, std::string_view ident, const classlib::TStrings& list) {
  TIniReg::FileScope scope(backEnd_);
  WriteInteger(section, std::string(ident) + ".Count", list.Count());
  for (int i = 0; i < list.Count(); ++i) WriteString(section, lineKey(ident, i), list[i]);
  // Called after the count and all lines; an exception before this point leaves it uncalled.
  scope.Commit();
}

void TIniGT::EraseSection(std::string_view section) { backEnd_.EraseSection(section); }

// Places a path starting with a dot under the program folder and returns others unchanged.
// "./data" loses its first two characters, while "../data" is joined as it stands.
std::string AppRelativePath(std::string_view path) {
  if (path.empty() || path.front() != '.') return std::string(path);
  // The folder arrives as UTF-8 and is converted before joining, so path has to be CP932 as well.
  const std::string folder = text::utf8ToCp932(os::programFolder());
  if (path.size() >= 2 && (path[1] == '\\' || path[1] == '/')) path.remove_prefix(2);
  return os::joinPath(folder, path);
}

}  // namespace parvane::settings
