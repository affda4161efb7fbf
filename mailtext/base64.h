#pragma once
// Base64 (the standard alphabet with "=" filling) as mail uses it.
#include <cstddef>
#include <string>
#include <string_view>

namespace parvane::mailtext {

// Every three bytes to four characters, "=" filling, no line breaks.
std::string base64Encode(std::string_view bytes);
// Appends the encoding of bytes to out (no line break).
void appendBase64(std::string& out, std::string_view bytes);

// Writes the encoding of n bytes at out and returns its end: 4 characters
// for every started group of three bytes.
char* encodeBase64To(char* out, const unsigned char* bytes, std::size_t n);
// The characters of n bytes in Base64 lines of perLine (> 0) bytes each,
// joined by CR LF with no line end after the last line.
std::size_t base64LinesSize(std::size_t n, std::size_t perLine);
// Writes those lines at out (base64LinesSize characters) and returns their
// end: an encoder that makes its lines in place, with no second pass.
char* encodeBase64LinesTo(char* out, const unsigned char* bytes, std::size_t n, std::size_t perLine);

// The encoders encodeBase64LinesTo chooses from (the widest the processor
// runs), open to tests so that each is checked on a machine that runs it.
namespace detail {
enum class Base64Encoder { Portable, Avx2, Avx512 };
bool base64EncoderRuns(Base64Encoder encoder);
// Only with an encoder that runs.
char* encodeBase64LinesWith(Base64Encoder encoder, char* out, const unsigned char* bytes, std::size_t n,
                            std::size_t perLine);
}  // namespace detail

// Strict group decoding: each complete group of four characters gives three
// bytes, less one for each "=" (or other character outside the alphabet) in
// the group's last two places; a final group of fewer than four characters is
// ignored. Zero bytes are kept.
std::string base64DecodeGroups(std::string_view text);

// Lenient decoding: characters outside the alphabet (line breaks, "=") are
// skipped; every four alphabet characters give three bytes, and two or three
// left at the end give one or two.
std::string DecodeBase64Text(std::string_view text);

// A decoder fed piece by piece (lines of a body): the result is the same as
// DecodeBase64Text of all pieces joined.
class Base64StreamDecoder {
 public:
  // Appends the bytes of every complete group in text to out.
  void feed(std::string_view text, std::string& out);
  // Appends the bytes of a final incomplete group and starts over.
  void finish(std::string& out);

 private:
  unsigned quad_[4] = {};
  int held_ = 0;
};

}  // namespace parvane::mailtext
