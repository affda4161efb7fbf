#pragma once
// The conversions of the mail text: body encodings, file names, the Japanese
// kana joins, address-list shapes and the repair of the document's own MIME text.
#include <string>
#include <string_view>
#include <vector>

#include "settings/settingkeys.h"

namespace parvane::forwarder {

// Every character 0..31 and every one of \ / : , ; * ? < > | " as "x" + two
// upper-case hex digits. The name passes through CP932 first, so a character
// CP932 cannot hold arrives as "?" and leaves as "x3F". Works on characters:
// the trail bytes of 表 or ソ are no backslash or bar.
std::u16string EscapeFileName(std::u16string_view name);

// The name an attachment goes into the mail under: its escaped name, or, when
// that is empty or names no file (only dots and blanks), "ATT" followed by its
// number (from 1, in the mail's order) in five digits. `generated` tells which.
std::u16string AttachmentFileName(std::u16string_view name, int number, bool* generated = nullptr);

// ENCODETYPE 0: every half-width katakana followed by a (semi-)voiced mark
// becomes its full-width voiced form; other encodings keep the value.
std::u16string JoinVoicedKana(std::u16string_view value, int encodeType);

// One Shift_JIS line as ISO-2022-JP, by the code converter's own routine when
// sj2jMode is on, else by the MIME converter's.
std::string SjisLineToJis(std::string_view sjis, bool sj2jMode);

// With onePerLine, the ",;"-separated names joined by "," CR LF blank;
// otherwise the value unchanged.
std::u16string FormatAddressLines(std::u16string_view value, bool onePerLine);

// The address of "Name <addr>" or of a bare address; a value without "@"
// comes back trimmed.
std::u16string ExtractMailAddress(std::u16string_view value);

// A body text ready for a part: its Content-Type (and transfer-encoding)
// header lines and the encoded text, lines separated by CR LF.
struct EncodedText {
  std::vector<std::string> headerLines;
  std::string text;
};
// `subtype` is "plain" or "html". ENCODETYPE 1: UTF-8 in Base64. Otherwise
// ISO-2022-JP with body conversion on (Base64 when a line would pass 998
// octets) and Shift_JIS in Base64 with it off (plain ASCII stays 7-bit text);
// a text holding a character that charset cannot carry (outside JIS X 0201
// and JIS X 0208: CP932's NEC and IBM extensions, other scripts) goes as
// UTF-8 in Base64 instead. Bare CR and LF become CR LF.
EncodedText EncodeBodyText(std::u16string_view text, std::string_view subtype,
                           const settings::ParvaneSettings& settings);

// Base64 in lines of 76 characters (57 bytes) joined by CR LF, no line end
// after the last.
std::string Base64Lines(std::string_view bytes);
// Appends the Base64 lines of bytes, each followed by CR LF; `bytes` must be
// a multiple of 57 long unless it is the last piece.
void AppendBase64Lines(std::string& out, std::string_view bytes);

// Lines split at CR LF, CR or LF.
std::vector<std::string_view> SplitTextLines(std::string_view text);
std::vector<std::u16string_view> SplitTextLines(std::u16string_view text);

// Lines joined by CR LF as they are added, the same text as SplitTextLines of
// every added text joined, but without a list of lines (a body of many
// megabytes is millions of them).
class JoinedLines {
 public:
  // Adds each line of text (split at CR LF, CR or LF; an empty text is one
  // empty line).
  void AddText(std::u16string_view text);
  void Add(std::u16string_view line);
  void Clear();
  std::u16string Take() { return std::move(text_); }

 private:
  std::u16string text_;
  std::size_t count_ = 0;
};

}  // namespace parvane::forwarder
