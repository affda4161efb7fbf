/*
 * Reads, edits and rewrites INI-style files in CP932 or, when they start with its byte order mark,
 * UTF-16LE. parse cuts the bytes into lines and makeLine stores each line's raw bytes next to its
 * parsed entry. Lookups scan those lines by trimmed, case-folded names, and edits replace, insert
 * or erase whole lines, so comments, spacing and order elsewhere survive. bytes joins the lines
 * again and save swaps the result in through a temporary file. The free functions at the end load
 * the file anew for each call, and the writing ones save it after a change.
 */
#include "platform/os/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "platform/os/tempfiles.h"
#include "platform/text/casemap.h"
#include "platform/text/cp932.h"

namespace parvane::os {
namespace {

constexpr size_t npos = std::string::npos;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; }

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Both sides of a name comparison must go through the same trim and fold; parseLine prepares the
// stored names the same way.
std::u16string foldName(std::u16string_view name) { return text::foldCase(trim(name)); }

// A line decoded to UTF-16 with, for every unit, the offset of the bytes it came from.
struct DecodedLine {
  std::u16string text;
  std::vector<size_t> offset;  // offset.size() == text.size() + 1; the last is the raw size
};

// The offsets let a value be cut out of the raw bytes without converting it back. For "k=" and one
// double-byte character the text has three units and the offsets are 0, 1, 2 and 4, so the value
// spans bytes 2 to 4.
DecodedLine decodeCp932(std::string_view raw) {
  DecodedLine d;
  d.text.reserve(raw.size());
  d.offset.reserve(raw.size() + 1);
  for (size_t i = 0; i < raw.size();) {
    const auto b = static_cast<unsigned char>(raw[i]);
    if (b < 0x80) {  // ASCII is always a character of its own in CP932
      d.text.push_back(b);
      d.offset.push_back(i);
      ++i;
      continue;
    }
    // A lead byte without a valid trail byte is taken alone, so it cannot swallow the character
    // after it.
    size_t n = (text::isCp932LeadByte(b) && i + 1 < raw.size() &&
                text::isCp932TrailByte(static_cast<unsigned char>(raw[i + 1])))
                   ? 2
                   : 1;
    std::u16string units = text::cp932ToUtf16(raw.substr(i, n));
    for (size_t u = 0; u < units.size(); ++u) {
      d.text.push_back(units[u]);
      // Should a character decode to more units than it has bytes, the extra units point at its
      // last byte and never past it.
      d.offset.push_back(i + std::min(u, n - 1));
    }
    i += n;
  }
  d.offset.push_back(raw.size());
  return d;
}

DecodedLine decodeUtf16(std::string_view raw) {
  DecodedLine d;
  size_t i = 0;
  for (; i + 1 < raw.size(); i += 2) {
    // Without the unsigned casts a byte of 0x80 or more could be sign-extended and spoil the other
    // half of the unit.
    d.text.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                           (static_cast<unsigned char>(raw[i + 1]) << 8)));
    d.offset.push_back(i);
  }
  if (i < raw.size()) {  // a dangling odd byte: not a character
    d.text.push_back(u'\uFFFD');
    d.offset.push_back(i);
  }
  d.offset.push_back(raw.size());
  return d;
}

std::string utf16LeBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

bool hasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

ProfileFile::ProfileFile(ProfileEncoding encoding) : encoding_(encoding) {
  // The mark is kept apart from the lines, and bytes writes it first, so a new UTF-16LE file gets
  // one too.
  if (encoding_ == ProfileEncoding::Utf16Le) mark_ = "\xFF\xFE";
}

ProfileFile ProfileFile::parse(std::string_view bytes) {
  ProfileFile f;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // The constructor sets the mark again, so it can be dropped from the input here without being
    // lost on save.
    f = ProfileFile(ProfileEncoding::Utf16Le);
    bytes.remove_prefix(2);
  }
  // CR and LF bytes are never part of a CP932 double-byte character, and in
  // UTF-16LE they are found as whole units.
  const size_t unit = f.encoding_ == ProfileEncoding::Utf16Le ? 2 : 1;
  auto unitAt = [&](size_t i) -> unsigned {
    if (unit == 1) return static_cast<unsigned char>(bytes[i]);
    // Half a unit at the end must not look like a line break; 0xFFFF matches neither CR nor LF, so
    // the odd byte stays in the last line.
    if (i + 1 >= bytes.size()) return 0xFFFF;
    return static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
  };
  size_t start = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned c = unitAt(i);
    if (c != '\r' && c != '\n') {
      i += unit;
      continue;
    }
    size_t endLength = unit;
    // CR LF counts as one line end, while a lone CR or LF also ends a line. The end is stored as
    // found, so files with mixed line ends are written back unchanged.
    if (c == '\r' && i + unit < bytes.size() && unitAt(i + unit) == '\n') endLength = 2 * unit;
    f.lines_.push_back(f.makeLine(std::string(bytes.substr(start, i - start)), std::string(bytes.substr(i, endLength))));
    i += endLength;
    start = i;
  }
  // Text after the last break becomes a line with an empty end, which terminate looks for. A file
  // that ends in a break gets no extra empty line.
  if (start < bytes.size()) f.lines_.push_back(f.makeLine(std::string(bytes.substr(start)), ""));
  return f;
}

ProfileFile ProfileFile::load(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file or folder reads as an empty profile, so a first write can create the file.
    // Other failures throw, so an unreadable file is not mistaken for an empty one and
    // overwritten.
    if (errno == ENOENT || errno == ENOTDIR) return ProfileFile();
    throwErrno("cannot open " + path);
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, and throwErrno reports whatever errno holds.
      int saved = errno;
      ::close(fd);
      errno = saved;
      throwErrno("cannot read " + path);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return parse(bytes);
}

// Writes the whole content to a temporary file, then renames it over the target. A reader sees
// either the old file or the complete new one, and a failure before the rename leaves the old file
// as it was.
void ProfileFile::save(const std::string& path) const {
  // Follow a symbolic link, so the link stays and its target is replaced.
  std::string target = path;
  // realpath fails when the file does not exist yet; the path is then used as given.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = slash == npos ? target : target.substr(slash + 1);

  mode_t mode = 0644;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    // The rename puts a new file in place of the old one, so the old permissions have to be
    // carried over.
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    // A new file gets the mode an ordinary create would give it: with a umask of 022, 0666 becomes
    // 0644.
    mode = 0666 & ~mask;
  }

  // The temporary file must be in the target's own folder, because rename cannot cross file
  // systems.
  const std::string temp = createTempFile(folder, "." + base + ".~");
  int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  // Closes and removes the temporary file, then throws with the errno of the failed call, which
  // the cleanup could overwrite. It sees fd by reference, so setting fd to -1 keeps it from
  // closing twice.
  auto fail = [&](const std::string& what) {
    int saved = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    throwErrno(what);
  };
  if (fd < 0) fail("cannot open " + temp);
  const std::string data = bytes();
  // write may accept only part of the data, so the loop goes on from where it stopped.
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write " + temp);
    }
    done += static_cast<size_t>(n);
  }
  // Mode and data must be settled before the rename; otherwise a crash could leave the target's
  // name on a file whose content never reached the disk.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) fail("cannot write " + temp);
  if (::close(fd) != 0) {
    // The descriptor must not be closed again even though close reported an error.
    fd = -1;
    fail("cannot write " + temp);
  }
  fd = -1;
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("cannot replace " + target);
}

std::string ProfileFile::bytes() const {
  std::string out = mark_;
  for (const Line& l : lines_) {
    out += l.raw;
    out += l.end;
  }
  return out;
}

std::u16string ProfileFile::decode(std::string_view raw) const {
  return encoding_ == ProfileEncoding::Utf16Le ? decodeUtf16(raw).text : text::cp932ToUtf16(raw);
}

std::string ProfileFile::encodeWide(std::u16string_view text) const {
  return encoding_ == ProfileEncoding::Utf16Le ? utf16LeBytes(text) : text::utf16ToCp932(text);
}

// CP932 bytes pass through unconverted, so codes that would not survive a round trip through
// UTF-16 stay as the caller gave them.
std::string ProfileFile::encodeAnsi(std::string_view cp932) const {
  return encoding_ == ProfileEncoding::Utf16Le ? utf16LeBytes(text::cp932ToUtf16(cp932)) : std::string(cp932);
}

void ProfileFile::terminate(size_t line) {
  // Callers pass lines_.size() - 1, which wraps to a huge index when there are no lines; the range
  // check turns that into a no-op.
  if (line >= lines_.size() || !lines_[line].end.empty()) return;
  // A UTF-16LE file may end in half a character; complete it so that what
  // follows stays aligned.
  if (encoding_ == ProfileEncoding::Utf16Le && lines_[line].raw.size() % 2) {
    // The line is built anew, not patched, so that its entry and offsets match the longer bytes.
    lines_[line] = makeLine(lines_[line].raw + '\0', crlf());
    return;
  }
  lines_[line].end = crlf();
}

std::string ProfileFile::crlf() const { return encodeWide(u"\r\n"); }

// Parses before raw is moved away. Lines must be created here, because the entry's offsets are
// only valid for exactly these bytes.
ProfileFile::Line ProfileFile::makeLine(std::string raw, std::string end) const {
  Line line;
  line.entry = parseLine(raw);
  line.raw = std::move(raw);
  line.end = std::move(end);
  return line;
}

// For "  Key = a b " the name is "Key" and the value "a b". The value covers units 8 to 11, which
// are bytes 8 to 11 in CP932 and 16 to 22 in UTF-16LE.
ProfileFile::Entry ProfileFile::parseLine(std::string_view raw) const {
  const DecodedLine d = encoding_ == ProfileEncoding::Utf16Le ? decodeUtf16(raw) : decodeCp932(raw);
  const std::u16string_view t = d.text;
  Entry e;
  size_t i = 0;
  while (i < t.size() && isBlank(t[i])) ++i;
  // Blank lines and comments are neither section nor key, yet they stay in lines_ so that saving
  // keeps them.
  if (i == t.size() || t[i] == u';') return e;
  if (t[i] == u'[') {
    size_t close = t.find(u']', i + 1);
    // Without a closing bracket the rest of the line is the name; text after the bracket is
    // ignored.
    std::u16string_view name = trim(t.substr(i + 1, close == npos ? npos : close - i - 1));
    e.kind = Entry::Section;
    e.name = name;
    e.folded = text::foldCase(name);
    return e;
  }
  // The first "=" splits the line, so later ones belong to the value.
  size_t eq = t.find(u'=', i);
  if (eq == npos) return e;
  e.kind = Entry::Key;
  e.name = trim(t.substr(i, eq - i));
  e.folded = text::foldCase(e.name);
  size_t vb = eq + 1;
  size_t ve = t.size();
  while (vb < ve && isBlank(t[vb])) ++vb;
  while (ve > vb && isBlank(t[ve - 1])) --ve;
  e.value = t.substr(vb, ve - vb);
  e.valueBegin = d.offset[vb];
  // ve may equal the text length, which is why the offsets have one entry more than the text. An
  // empty value has equal begin and end.
  e.valueEnd = d.offset[ve];
  return e;
}

// The first of several sections with the same name wins, so lookups and edits do not reach the
// keys of the later ones.
size_t ProfileFile::findSection(std::u16string_view folded) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Entry& e = lines_[i].entry;
    if (e.kind == Entry::Section && e.folded == folded) return i;
  }
  return npos;
}

// The index just past the section: the next header, or the number of lines for the last section.
size_t ProfileFile::sectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].entry.kind != Entry::Section) ++i;
  return i;
}

size_t ProfileFile::findKey(size_t header, std::u16string_view foldedKey) const {
  const size_t end = sectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    const Entry& e = lines_[i].entry;
    if (e.kind == Entry::Key && e.folded == foldedKey) return i;
  }
  return npos;
}

// A key with nothing after "=" gives an empty string; nullopt means that the section or the key is
// missing.
std::optional<std::u16string> ProfileFile::value(std::u16string_view section, std::u16string_view key) const {
  size_t header = findSection(foldName(section));
  if (header == npos) return std::nullopt;
  size_t line = findKey(header, foldName(key));
  if (line == npos) return std::nullopt;
  return lines_[line].entry.value;
}

std::optional<std::string> ProfileFile::ansiValue(std::string_view section, std::string_view key) const {
  size_t header = findSection(foldName(text::cp932ToUtf16(section)));
  if (header == npos) return std::nullopt;
  size_t line = findKey(header, foldName(text::cp932ToUtf16(key)));
  if (line == npos) return std::nullopt;
  const Entry& e = lines_[line].entry;
  if (encoding_ == ProfileEncoding::Utf16Le) return text::utf16ToCp932(e.value);
  // Cut from the stored bytes, not converted back from UTF-16, so the caller gets the exact codes
  // in the file.
  return lines_[line].raw.substr(e.valueBegin, e.valueEnd - e.valueBegin);
}

// Replaces the key's line, adds the key to an existing section, or appends a new section with it.
// Both raw strings must already be in the file's encoding.
void ProfileFile::setRawValue(std::u16string_view section, std::u16string_view key, std::string headerRaw,
                              std::string entryRaw) {
  const std::string end = crlf();
  size_t header = findSection(foldName(section));
  if (header == npos) {
    // Without a line end on the last line, the new header would run into it and be read as part of
    // it.
    terminate(lines_.size() - 1);
    lines_.push_back(makeLine(std::move(headerRaw), end));
    lines_.push_back(makeLine(std::move(entryRaw), end));
    return;
  }
  const std::u16string folded = foldName(key);
  const size_t stop = sectionEnd(header);
  size_t lastKey = header;
  for (size_t i = header + 1; i < stop; ++i) {
    const Entry& e = lines_[i].entry;
    if (e.kind != Entry::Key) continue;
    if (e.folded == folded) {
      lines_[i] = makeLine(std::move(entryRaw), end);
      return;
    }
    lastKey = i;
  }
  terminate(lastKey);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastKey + 1), makeLine(std::move(entryRaw), end));
}

void ProfileFile::setValue(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  if (!validProfileEntry(section, key, value)) throw std::invalid_argument("profile entry cannot be kept on one line");
  std::u16string header = u"[" + std::u16string(trim(section)) + u"]";
  std::u16string entry = std::u16string(trim(key)) + u"=" + std::u16string(value);
  setRawValue(section, key, encodeWide(header), encodeWide(entry));
}

void ProfileFile::setAnsiValue(std::string_view section, std::string_view key, std::string_view value) {
  const std::u16string wideSection = text::cp932ToUtf16(section);
  const std::u16string wideKey = text::cp932ToUtf16(key);
  // Checked as UTF-16 because the second byte of a CP932 character can equal "]" and would be
  // taken for a bracket in the raw bytes.
  if (!validProfileEntry(wideSection, wideKey, text::cp932ToUtf16(value))) {
    throw std::invalid_argument("profile entry cannot be kept on one line");
  }
  std::string header = "[" + text::utf16ToCp932(trim(wideSection)) + "]";
  std::string entry = text::utf16ToCp932(trim(wideKey)) + "=" + std::string(value);
  if (encoding_ == ProfileEncoding::Cp932) {
    // Keep the caller's bytes where the names are already trimmed, so a name with
    // one of the code page's duplicate codes is written exactly as given.
    if (trim(wideSection).size() == wideSection.size()) header = "[" + std::string(section) + "]";
    if (trim(wideKey).size() == wideKey.size()) entry = std::string(key) + "=" + std::string(value);
  }
  // Both strings are still CP932 here; encodeAnsi converts them when the file is UTF-16LE.
  setRawValue(wideSection, wideKey, encodeAnsi(header), encodeAnsi(entry));
}

void ProfileFile::addSection(std::u16string_view section) {
  // The key "k" and the empty value are valid fillers, so the result depends on the section name
  // alone.
  if (!validProfileEntry(section, u"k", u"")) throw std::invalid_argument("profile section cannot be kept on one line");
  if (hasSection(section)) return;
  terminate(lines_.size() - 1);
  lines_.push_back(makeLine(encodeWide(u"[" + std::u16string(trim(section)) + u"]"), crlf()));
}

bool ProfileFile::removeKey(std::u16string_view section, std::u16string_view key) {
  size_t header = findSection(foldName(section));
  if (header == npos) return false;
  size_t line = findKey(header, foldName(key));
  if (line == npos) return false;
  // Removes one line; if the key occurs again in the section, lookups find that later line from
  // now on.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line));
  return true;
}

bool ProfileFile::eraseSection(std::u16string_view section) {
  const std::u16string folded = foldName(section);
  bool erased = false;
  // Erasing shifts the indexes, so the search starts over each time. Unlike the lookups, this
  // reaches all sections of that name, and the comments inside them go too.
  for (size_t header = findSection(folded); header != npos; header = findSection(folded)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(sectionEnd(header)));
    erased = true;
  }
  return erased;
}

bool ProfileFile::removeAnsiKey(std::string_view section, std::string_view key) {
  return removeKey(text::cp932ToUtf16(section), text::cp932ToUtf16(key));
}

bool ProfileFile::eraseAnsiSection(std::string_view section) { return eraseSection(text::cp932ToUtf16(section)); }

bool ProfileFile::hasSection(std::u16string_view section) const { return findSection(foldName(section)) != npos; }

std::vector<std::u16string> ProfileFile::sectionNames() const {
  std::vector<std::u16string> names;
  for (const Line& l : lines_) {
    const Entry& e = l.entry;
    // Names come in file order and as written, so a repeated section is listed each time it
    // occurs.
    if (e.kind == Entry::Section) names.push_back(e.name);
  }
  return names;
}

std::vector<std::u16string> ProfileFile::keyNames(std::u16string_view section) const {
  std::vector<std::u16string> names;
  size_t header = findSection(foldName(section));
  if (header == npos) return names;
  const size_t end = sectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    const Entry& e = lines_[i].entry;
    if (e.kind == Entry::Key) names.push_back(e.name);
  }
  return names;
}

bool validProfileEntry(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
  if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) return false;
  // "=" in a key would move the split and "]" in a section name would end it early, so neither
  // would read back as written. Values may contain both.
  if (key.find(u'=') != std::u16string_view::npos || section.find(u']') != std::u16string_view::npos) return false;
  // A key that starts with "[" or ";" would read back as a header or a comment.
  std::u16string_view k = trim(key);
  return !trim(section).empty() && !k.empty() && k.front() != u'[' && k.front() != u';';
}

std::string stripProfileQuotes(std::string_view value) {
  // Takes off one pair, and only when both ends match: 'a' in either kind of quotes gives a, while
  // a lone quote character stays.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return std::string(value);
}

std::optional<std::string> readPrivateProfileValue(std::string_view section, std::string_view key,
                                                   const std::string& path) {
  try {
    return ProfileFile::load(path).ansiValue(section, key);
  } catch (const std::system_error&) {
    // An unreadable file looks the same to the caller as a missing key.
    return std::nullopt;
  }
}

std::string getPrivateProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                                    const std::string& path) {
  std::optional<std::string> v = readPrivateProfileValue(section, key, path);
  // Quotes come off the stored value only; readPrivateProfileValue keeps them, and the fallback is
  // returned as given.
  return v ? stripProfileQuotes(*v) : std::string(fallback);
}

namespace {

// Loads the file, lets change edit it and saves the result. change returns whether there is
// anything to save.
template <typename Change>
bool rewrite(const std::string& path, Change change) {
  try {
    ProfileFile f = ProfileFile::load(path);
    // Nothing to remove counts as success and leaves the disk alone, so deleting a key from a
    // missing file returns true without creating it.
    if (!change(f)) return true;
    f.save(path);
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::invalid_argument&) {
    // Thrown by setAnsiValue before it touches the profile, so a rejected entry leaves the file as
    // it was.
    return false;
  }
}

}  // namespace

bool writePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& path) {
  // Saves even when the new value equals the old one, because setAnsiValue does not report whether
  // it changed anything.
  return rewrite(path, [&](ProfileFile& f) {
    f.setAnsiValue(section, key, value);
    return true;
  });
}

bool deletePrivateProfileKey(std::string_view section, std::string_view key, const std::string& path) {
  return rewrite(path, [&](ProfileFile& f) { return f.removeAnsiKey(section, key); });
}

bool erasePrivateProfileSection(std::string_view section, const std::string& path) {
  return rewrite(path, [&](ProfileFile& f) { return f.eraseAnsiSection(section); });
}

}  // namespace parvane::os
