#pragma once
// The platform calls on UTF-16 names and text, in the shape the rest of the
// layer expects from its platform: buffers of a given length filled by the
// rules of CopyAnsiResult, handles, attribute words and character-type words.
// Linux names are bytes (UTF-8): every name is resolved with os::resolveWidePath
// and every name the system answers is widened from UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "widestr/files.h"

namespace parvane::widestr {

// How a result too long for the caller's buffer of L characters is put there.
enum class TAnsiResultRule {
  Exact,      // L characters without a NUL; answers L
  Zero,       // a NUL in the first character (when L > 0); answers length + 1
  Directory,  // up to the last separator within the first L - 1 characters,
              // no NUL (only when L > 3); answers length + 1
};
// A result that fits (length below L) is copied with a NUL and its length answered.
std::uint32_t CopyAnsiResult(std::u16string_view result, char16_t* buffer, std::uint32_t length, TAnsiResultRule rule);

// Access, creation and sharing values of WideCreateFile.
constexpr std::uint32_t GENERIC_READ = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
constexpr std::uint32_t CREATE_NEW = 1;
constexpr std::uint32_t CREATE_ALWAYS = 2;
constexpr std::uint32_t OPEN_EXISTING = 3;
constexpr std::uint32_t OPEN_ALWAYS = 4;
constexpr std::uint32_t TRUNCATE_EXISTING = 5;

// Opens or creates the file; the sharing mode is accepted but Linux does not
// lock others out. A folder does not open (EISDIR). kInvalidHandle with errno
// set on failure, EINVAL for an unknown disposition or no access.
FileHandle WideCreateFile(std::u16string_view fileName, std::uint32_t access, std::uint32_t shareMode,
                          std::uint32_t disposition);

struct TWideFindData {
  std::uint32_t Attributes = 0;  // kFileAttribute... bits
  std::u16string FileName;       // the entry's name, without its folder
};
// The entry the name names, or with the wildcards "*" and "?" in its last
// component (matched ignoring case; a pattern ending in ".*" also takes names
// without an extension) the first entry that matches in listing order ("."
// and "..", then by name). False when there is none.
bool WideFindFirstFile(std::u16string_view fileName, TWideFindData& found);

// Attribute bits of an existing entry, or kInvalidFileAttributes.
std::uint32_t WideGetFileAttributes(std::u16string_view fileName);

// The running program's full path (exact rule); 0 with errno set when the
// system cannot tell.
std::uint32_t WideGetModuleFileName(char16_t* buffer, std::uint32_t length);
// The absolute path of the name (zero rule): relative names from the current
// folder, "." and ".." resolved, existing components spelt as on disk. filePart,
// when given, points at the name after the last separator in the buffer, or is
// null when there is none or the buffer was too small.
std::uint32_t WideGetFullPathName(std::u16string_view fileName, std::uint32_t length, char16_t* buffer,
                                  char16_t** filePart);
// Linux keeps no short names: the full path of an existing entry (directory
// rule), or 0 with errno ENOENT.
std::uint32_t WideGetShortPathName(std::u16string_view fileName, char16_t* buffer, std::uint32_t length);

// Case mapping in the user's locale: one character, each character of a
// NUL-terminated text in place (answering the text), or count characters of a
// buffer in place (answering count). A character whose mapping is not one
// character stays.
char16_t WideCharUpper(char16_t c);
char16_t WideCharLower(char16_t c);
char16_t* WideCharUpper(char16_t* text);
char16_t* WideCharLower(char16_t* text);
std::uint32_t WideCharUpperBuff(char16_t* buffer, std::uint32_t count);
std::uint32_t WideCharLowerBuff(char16_t* buffer, std::uint32_t count);

// Character-type words. CT_CTYPE1 is the only kind offered; its bits:
constexpr std::uint32_t CT_CTYPE1 = 1;
constexpr std::uint16_t C1_UPPER = 0x0001;
constexpr std::uint16_t C1_LOWER = 0x0002;
constexpr std::uint16_t C1_DIGIT = 0x0004;
constexpr std::uint16_t C1_SPACE = 0x0008;
constexpr std::uint16_t C1_PUNCT = 0x0010;
constexpr std::uint16_t C1_CNTRL = 0x0020;
constexpr std::uint16_t C1_BLANK = 0x0040;
constexpr std::uint16_t C1_XDIGIT = 0x0080;
constexpr std::uint16_t C1_ALPHA = 0x0100;
constexpr std::uint16_t C1_DEFINED = 0x0200;
// The words of count characters (-1: up to the NUL) into types. The types are
// Unicode's, the same in every locale. False with errno EINVAL for another
// kind of word.
bool WideGetStringTypeEx(std::uint32_t locale, std::uint32_t infoType, const char16_t* text, int count,
                         std::uint16_t* types);

}  // namespace parvane::widestr
