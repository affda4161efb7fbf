#pragma once
// The transfer encodings of MIME bodies and encoded words, undone leniently:
// what does not belong to the encoding is passed over or kept, never refused.
#include <string>
#include <string_view>

namespace parvane::mailsyntax {

// Base64: characters outside the alphabet (line breaks, padding) skipped.
std::string DecodeBase64(std::string_view text);
// Quoted-printable body text: "=XX" (either case) is the byte, "=" at a line
// end a soft line break (blanks before the line end go with it); any other
// "=" stays.
std::string DecodeQuotedPrintable(std::string_view text);
// The "Q" encoding of encoded words: quoted-printable with "_" for a blank.
std::string DecodeQEncoding(std::string_view text);

}  // namespace parvane::mailsyntax
