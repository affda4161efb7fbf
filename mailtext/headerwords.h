#pragma once
// Header text as RFC 2047 encoded words: non-ASCII text never stands raw in a
// mail header, and no encoded word is longer than 75 characters.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parvane::mailtext {

// The charset of encoded words: ISO-2022-JP (the default of Japanese mail) or
// UTF-8. Both use the B (Base64) encoding.
enum class HeaderCharset { Iso2022Jp, Utf8 };

// The longest encoded word a header may hold.
inline constexpr std::size_t kMaxEncodedWordLength = 75;
// The longest line (CR LF not counted) that may hold an encoded word.
inline constexpr std::size_t kMaxEncodedWordLineLength = 76;

// The longest first word of a field "Name: value": FoldHeader keeps the first
// word on the line of the field name, its colon and blank.
constexpr std::size_t FirstWordLength(std::string_view fieldName) {
  const std::size_t used = fieldName.size() + 2;
  if (used >= kMaxEncodedWordLineLength) return 0;  // words of one character each
  const std::size_t room = kMaxEncodedWordLineLength - used;
  return room < kMaxEncodedWordLength ? room : kMaxEncodedWordLength;
}

// The text as encoded words of at most 75 characters each, split only between
// characters. ISO-2022-JP words are self-contained (each starts in ASCII and
// ends with ESC ( B); half-width katakana is widened, a following voiced or
// semi-voiced mark joined in, since ISO-2022-JP has no half-width kana. A
// character that ISO-2022-JP cannot carry (outside JIS X 0208, or not in the
// system code page) goes into UTF-8 words of its own rather than being lost.
// Adjacent words decode to the text with nothing in between. The first word
// is at most firstWordLength characters long, the others at most wordLength
// (never more than 75); a word holds at least one character, whatever the limit.
std::vector<std::string> EncodeWords(std::u16string_view text, HeaderCharset charset,
                                     std::size_t firstWordLength = kMaxEncodedWordLength,
                                     std::size_t wordLength = kMaxEncodedWordLength);

// The text as one unstructured header value (Subject and the like), every
// character kept: words of ASCII stay plain, words holding non-ASCII
// characters become encoded words, and the white space between a plain and an
// encoded word stays outside the words as it is (TABs included). Readers drop
// white space between two encoded words, so a run of words to encode goes into
// encoded words together with the white space between them, each TAB there as
// a blank. A value that begins with encoded words has a first word of at most
// firstWordLength; a later run begins in the rest of its line when a word
// fits there, else on a line of its own after the white space before it.
// With encode false, ASCII stays raw; non-ASCII is still encoded. With encode
// true an ASCII word that a reader would take for an encoded word, or that no
// fold could fit on a line, is encoded too, as are control characters.
std::string EncodeUnstructured(std::u16string_view text, HeaderCharset charset, bool encode = true,
                               std::size_t firstWordLength = kMaxEncodedWordLength);

// The text as an RFC 5322 phrase (a display name or a group name): atoms as
// they are, an ASCII text with specials as one quoted string; in a text
// holding non-ASCII characters (or what a reader would take for an encoded
// word) the atoms stay as they are and the other words become encoded words,
// white space kept as EncodeUnstructured keeps it, but every TAB as a blank
// (the first word at most firstWordLength long). Empty for an empty (or
// blank) text.
std::string EncodePhrase(std::u16string_view text, HeaderCharset charset,
                         std::size_t firstWordLength = kMaxEncodedWordLength);

// A parameter of a MIME header field as readers that know no RFC 2231 take it
// (the legacy name= of a file part): the value as encoded words inside the
// quotes, one word a line. The lines are continuation lines of the field,
// ` name="w1`, ` w2`, ..., ` wn"`, each of at most 76 characters.
std::vector<std::string> QuotedWordsParameter(std::string_view attribute, std::u16string_view value,
                                              HeaderCharset charset);

}  // namespace parvane::mailtext
