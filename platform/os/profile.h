#pragma once
// Profile (INI) files kept the way the Windows profile functions keep them.
//
// A file is CP932 text unless it starts with FF FE, then it is UTF-16LE. Lines end
// at CR, LF or CR LF. "[name]" starts a section; "key=value" lines belong to the
// section above them. Section and key names match ignoring case after trimming
// blanks; the first matching section and, inside it, the first matching key win.
//
// Structure is found on decoded characters, never on raw bytes: the trail byte of
// a CP932 double-byte character may be "[", "\" or "]", and must not end a name.
// Each line keeps its original bytes, so a rewrite changes only the lines it is
// about: untouched lines (comments, blank lines, other keys) stay byte for byte.
// Lines that are written end in CR LF. Saving writes a temporary file in the same
// folder and renames it into place, so a crash never leaves half a file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvane::os {

enum class ProfileEncoding { Cp932, Utf16Le };

class ProfileFile {
 public:
  // An empty file of the given encoding (a new UTF-16LE file gets its FF FE mark).
  explicit ProfileFile(ProfileEncoding encoding = ProfileEncoding::Cp932);

  static ProfileFile parse(std::string_view bytes);
  // A missing file (or a missing folder on the way) gives an empty CP932 file;
  // any other read error throws std::system_error.
  static ProfileFile load(const std::string& path);
  // Writes a temporary file beside `path` and renames it over `path`; keeps the
  // permission bits of the file it replaces. Throws std::system_error.
  void save(const std::string& path) const;

  std::string bytes() const;
  ProfileEncoding encoding() const { return encoding_; }

  // Wide access. A value is the text after the first "=", trimmed, with any
  // enclosing quotes kept (see stripProfileQuotes).
  std::optional<std::u16string> value(std::u16string_view section, std::u16string_view key) const;
  // Replaces the key's line in place; a new key goes after the last key of its
  // section, a new section to the end of the file. Throws std::invalid_argument for
  // a name or value that cannot be kept on one line (see validProfileEntry).
  void setValue(std::u16string_view section, std::u16string_view key, std::u16string_view value);
  bool removeKey(std::u16string_view section, std::u16string_view key);
  // Appends an empty section unless one of that name exists.
  void addSection(std::u16string_view section);
  // Removes every section of that name: its header and all lines up to the next one.
  bool eraseSection(std::u16string_view section);
  bool hasSection(std::u16string_view section) const;
  std::vector<std::u16string> sectionNames() const;
  std::vector<std::u16string> keyNames(std::u16string_view section) const;

  // "ANSI" access: names and values are CP932 bytes. In a CP932 file the value
  // is returned and written with its bytes exactly as they are in the file.
  std::optional<std::string> ansiValue(std::string_view section, std::string_view key) const;
  void setAnsiValue(std::string_view section, std::string_view key, std::string_view value);
  bool removeAnsiKey(std::string_view section, std::string_view key);
  bool eraseAnsiSection(std::string_view section);

 private:
  struct Entry {  // a parsed line
    enum Kind { Other, Section, Key } kind = Other;
    std::u16string folded;  // the trimmed name, case-folded
    std::u16string name;    // the trimmed name as written
    size_t valueBegin = 0;  // byte range of the trimmed value in the raw line
    size_t valueEnd = 0;
    std::u16string value;
  };
  struct Line {
    std::string raw;  // bytes in the file's encoding, without the line end
    std::string end;  // the line end as found ("" for a last line without one)
    Entry entry;      // raw parsed, once: lookups compare names only
  };

  Line makeLine(std::string raw, std::string end) const;
  Entry parseLine(std::string_view raw) const;
  std::u16string decode(std::string_view raw) const;
  std::string encodeWide(std::u16string_view text) const;
  std::string encodeAnsi(std::string_view cp932) const;
  std::string crlf() const;
  // Gives a last line without a line end its CR LF before something follows it.
  void terminate(size_t line);
  // Index of the first header line of the section, or npos.
  size_t findSection(std::u16string_view folded) const;
  // [first line after the header, the next header) of the section at `header`.
  size_t sectionEnd(size_t header) const;
  size_t findKey(size_t header, std::u16string_view foldedKey) const;
  void setRawValue(std::u16string_view section, std::u16string_view key, std::string headerRaw,
                   std::string entryRaw);

  ProfileEncoding encoding_;
  std::string mark_;  // FF FE for UTF-16LE files
  std::vector<Line> lines_;
};

// True when the names and the value can be written as one profile line: no CR or
// LF anywhere, no "=" in the key, no "]" in the section name, neither name empty
// after trimming.
bool validProfileEntry(std::u16string_view section, std::u16string_view key, std::u16string_view value);

// Drops one pair of enclosing single or double quotation marks, as the Windows
// profile functions do with a stored value.
std::string stripProfileQuotes(std::string_view value);

// The Windows profile calls on a file named by a Linux path, in CP932.
// A missing file, section or key gives `fallback` unchanged.
std::string getPrivateProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                                    const std::string& path);
// The stored value, trimmed, quotes kept; nothing when the file, section or key is missing.
std::optional<std::string> readPrivateProfileValue(std::string_view section, std::string_view key,
                                                   const std::string& path);
// False when the file cannot be read or written or the entry cannot be kept on one line.
bool writePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& path);
bool deletePrivateProfileKey(std::string_view section, std::string_view key, const std::string& path);
bool erasePrivateProfileSection(std::string_view section, const std::string& path);

}  // namespace parvane::os
