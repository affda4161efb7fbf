#pragma once
// Text in the charsets that mail declares, and the encoded words of
// header values (RFC 2047) in any of them.
#include <optional>
#include <string>
#include <string_view>

namespace parvane::mailsyntax {

// The bytes read in the charset a MIME label names (case ignored): the
// Shift_JIS family (shift_jis, cp932, windows-31j, ...) through the
// system's CP932 codec, any other label through the converters ICU knows
// (UTF-8, ISO-2022-JP, EUC-JP, ISO-8859-x, Windows-125x, ...), strictly.
// Nothing for an unknown label or bytes that are not valid in it.
std::optional<std::u16string> DecodeCharset(std::string_view label, std::string_view bytes);

// The value with its encoded words ("=?charset?B|Q?...?=", an RFC 2231
// language suffix allowed) decoded, as UTF-8; other bytes stay as they
// are. Blanks between two encoded words go; neighbouring words in one
// charset are joined before they are read, since senders cut multi-byte
// characters across words. A word that cannot be read stays as it was.
std::string DecodeEncodedWords(std::string_view value);

// True when the text is valid UTF-8.
bool IsUtf8(std::string_view bytes);

}  // namespace parvane::mailsyntax
