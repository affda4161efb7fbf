#include "mailtext/qelcommon.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/classlib/ansistr.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"

namespace parvane::mailtext {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Token splitting, shared by the byte and the wide form. `charLength(i)` tells
// how many units the character at i has; `isDelimiter(i, n)` whether that
// character is a delimiter. Quotes and blanks are single-unit characters.
template <typename Str, typename CharLength, typename IsDelimiter>
Str cutToken(Str& s, CharLength charLength, IsDelimiter isDelimiter) {
  using C = typename Str::value_type;
  auto isBlank = [](C c) { return static_cast<unsigned>(static_cast<std::make_unsigned_t<C>>(c)) <= ' '; };
  auto trimmed = [&](const Str& t) {
    size_t b = 0, e = t.size();
    while (b < e && isBlank(t[b])) ++b;
    while (e > b && isBlank(t[e - 1])) --e;
    return t.substr(b, e - b);
  };
  if (trimmed(s).empty()) {
    s.clear();
    return {};
  }
  size_t start = 0;
  while (start < s.size() && s[start] == C(' ')) ++start;

  // Find the first delimiter outside quotes.
  size_t stop = s.size(), delimiterLength = 0;
  C quote = 0;
  for (size_t i = start; i < s.size();) {
    const size_t n = charLength(s, i);
    const C c = s[i];
    if (quote == 0) {
      if (n == 1 && (c == C('"') || c == C('\''))) {
        quote = c;
      } else if (isDelimiter(s, i, n)) {
        stop = i;
        delimiterLength = n;
        break;
      }
    } else if (n == 1 && c == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        i += 2;  // a doubled quote inside quotes is a literal one
        continue;
      }
      quote = 0;
    }
    i += n;
  }
  const Str text = trimmed(s.substr(start, stop - start));

  // Copy the token, making doubled quotes inside quotes single.
  Str token;
  quote = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = charLength(text, i);
    const C c = text[i];
    if (n == 1 && quote == 0 && (c == C('"') || c == C('\''))) {
      quote = c;
    } else if (n == 1 && quote != 0 && c == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        token += c;
        i += 2;
        continue;
      }
      quote = 0;
    }
    token += text.substr(i, n);
    i += n;
  }
  while (token.size() >= 3 && (token.front() == C('"') || token.front() == C('\'')) && token.back() == token.front()) {
    token = token.substr(1, token.size() - 2);
  }
  s = stop < s.size() ? s.substr(stop + delimiterLength) : Str();
  return token;
}

size_t cp932Length(const std::string& s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  return text::isCp932LeadByte(b) && i + 1 < s.size() && s[i + 1] != '\0' ? 2 : 1;
}

// The characters of a CP932 text.
std::vector<std::string> cp932Characters(const std::string& s) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < s.size();) {
    size_t n = cp932Length(s, i);
    chars.push_back(s.substr(i, n));
    i += n;
  }
  return chars;
}

bool contains(const std::vector<std::string>& set, std::string_view item) {
  for (const std::string& s : set) {
    if (s == item) return true;
  }
  return false;
}

// Deletes a file, or a folder with everything below it; a link is removed, never followed.
void removeEntry(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);  // a read-only folder must give up its entries
  if (DIR* dir = ::opendir(path.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) removeEntry(os::joinPath(path, name));
  }
  ::rmdir(path.c_str());
}

}  // namespace

std::string TQelCommon::QuotedValue(const classlib::Variant& value) const {
  return classlib::AnsiQuotedStr(value.AsString(), '\'');
}

std::string TQelCommon::ExpandAppPath(std::string_view path) const {
  return ExpandPath(path, text::utf8ToCp932(os::programFolder()) + "/");
}

std::string TQelCommon::ExpandPath(std::string_view path, std::string_view base) const {
  if (path.empty()) return {};
  const bool relative = path == "." || (path.size() >= 2 && path[0] == '.' && isSeparator(path[1]));
  if (!relative) return std::string(path);
  std::string out(base);
  if (!out.empty() && !isSeparator(out.back())) out += out.find('/') != std::string::npos ? '/' : '\\';
  out += path;
  // "\.\" -> "\": the leading ".\" of the path and any inside it.
  for (size_t i = 0; i + 2 < out.size();) {
    if (isSeparator(out[i]) && out[i + 1] == '.' && isSeparator(out[i + 2])) {
      out.erase(i + 1, 2);
    } else {
      i += cp932Length(out, i);
    }
  }
  return out;
}

std::string TQelCommon::GetToken(std::string& s, std::string_view delimiters) const {
  const std::vector<std::string> delimiterChars = cp932Characters(std::string(delimiters));
  return cutToken(s, cp932Length, [&](const std::string& t, size_t i, size_t n) {
    return contains(delimiterChars, std::string_view(t).substr(i, n));
  });
}

std::u16string TQelCommon::GetTokenW(std::u16string& s, std::u16string_view delimiters) const {
  const std::vector<std::string> delimiterChars = cp932Characters(text::utf16ToCp932(delimiters));
  return cutToken(
      s, [](const std::u16string&, size_t) -> size_t { return 1; },
      [&](const std::u16string& t, size_t i, size_t) {
        return contains(delimiterChars, text::utf16ToCp932(std::u16string_view(t).substr(i, 1)));
      });
}

void TQelCommon::DeleteDir(std::string_view path) const {
  std::string p = os::resolveAnsiPath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p == "/") return;
  const size_t slash = p.rfind('/');
  const std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  // "dir/." and "dir/.." name a folder only through its link entries, which are
  // never deleted: nothing goes, rather than the contents of that folder.
  if (last == "." || last == "..") return;
  if (last.find_first_of("*?") == std::string::npos) {
    removeEntry(p);
    return;
  }
  // A mask: the matching entries of its folder go, the folder stays.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  if (folder == "/") return;
  const std::string pattern = last == "*.*" ? "*" : last;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : names) removeEntry(os::joinPath(folder, name));
}

TQelCommon& QelCommonInstance() {
  static TQelCommon instance;
  return instance;
}

}  // namespace parvane::mailtext
