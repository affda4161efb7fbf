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

// The text as encoded words of at most 75 characters each, split only between
// characters. ISO-2022-JP words are self-contained (each starts in ASCII and
// ends with ESC ( B); half-width katakana is widened, a following voiced or
// semi-voiced mark joined in, since ISO-2022-JP has no half-width kana. A
// character that ISO-2022-JP cannot carry (outside JIS X 0208, or not in the
// system code page) goes into UTF-8 words of its own rather than being lost.
// Adjacent words decode to the text with nothing in between.
std::vector<std::string> EncodeWords(std::u16string_view text, HeaderCharset charset);

// The text as one unstructured header value (Subject and the like), every
// character kept: blank-separated runs of ASCII words stay plain, runs of
// words holding non-ASCII characters become encoded words separated by SP.
// A non-ASCII text whose single encoded word fits in 75 characters becomes
// exactly that one word, the whole text inside it. With encode false, ASCII
// stays raw; non-ASCII is still encoded. With encode true an ASCII word that
// a reader would take for an encoded word, or that no fold could fit on a line,
// is encoded too, as are control characters.
std::string EncodeUnstructured(std::u16string_view text, HeaderCharset charset, bool encode = true);

// The text as an RFC 5322 phrase (a display name or a group name): atoms as
// they are, an ASCII text with specials as one quoted string, a text holding
// non-ASCII characters (or what a reader would take for an encoded word) as
// encoded words (one word when it fits). Empty for an empty (or blank) text.
std::string EncodePhrase(std::u16string_view text, HeaderCharset charset);

}  // namespace parvane::mailtext
