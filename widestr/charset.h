#pragma once
// Finding the character set of a text file: a byte-order mark decides, else a
// UTF-8 check of the content chooses between UTF-8 and the system code page.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace parvane::classlib {
class TStream;
}

namespace parvane::widestr {

enum TStreamCharSet : uint8_t { scsAnsi = 0, scsUtf16LE = 1, scsUtf16BE = 2, scsUtf8 = 3 };

// The two programs check content differently.
enum class Utf8ContentCheck {
  IsUTF8,         // PARVANEMAIN: the whole first 16 MiB must be well-formed
  StreamHasUTF8,  // PARVANECONFIG: the first multi-byte sequence in 1 MiB decides
};

constexpr size_t kIsUtf8ScanLimit = 16 * 1024 * 1024;
constexpr size_t kStreamHasUtf8ScanLimit = 1024 * 1024;
// A character that starts before a scan limit is read to its end, so a file is
// not taken for system code page text only because the limit cuts a character.
constexpr size_t kUtf8Lookahead = 3;

// The content checks over bytes that start where the check starts and run at least
// to the scan limit plus kUtf8Lookahead, or to the end of the text.
//
// IsUTF8: true when the bytes up to the limit begin with EF BB BF, or are all
// well-formed and hold at least one multi-byte sequence. The encoded surrogates
// (ED A0..BF ..) pass, as they always have in this check.
bool IsUTF8(std::string_view bytes);
// StreamHasUTF8: true when the first byte above 7F within the limit starts a
// well-formed sequence (surrogates excluded); the bytes after it are not examined.
bool StreamHasUTF8(std::string_view bytes);

// The same checks of the bytes from the stream position, read in one piece.
// IsUTF8 leaves the position where it was; StreamHasUTF8 leaves the stream at
// its start (position 0) whenever it read bytes.
bool IsUTF8(classlib::TStream& stream);
bool StreamHasUTF8(classlib::TStream& stream);

// The character set the byte-order mark at the start of the bytes names
// (FF FE, FE FF, EF BB BF: 2, 2 and 3 bytes long); nothing without a mark.
std::optional<TStreamCharSet> MarkedCharSet(std::string_view bytes);

// The character set of the bytes from the stream position to its end: FF FE,
// FE FF or EF BB BF decide (the position is left after the mark), else the
// program's content check chooses between scsUtf8 and scsAnsi.
TStreamCharSet DetectStreamCharSet(classlib::TStream& stream,
                                   Utf8ContentCheck check = Utf8ContentCheck::IsUTF8);

}  // namespace parvane::widestr
