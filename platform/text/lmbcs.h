#pragma once
// LMBCS, the character set in which every string crosses the Notes C API.
// A distinct type, so native CP932 bytes and LMBCS bytes cannot be mixed silently.
#include <string>
#include <string_view>

namespace parvane::text {

class Lmbcs {
 public:
  Lmbcs() = default;
  explicit Lmbcs(std::string bytes) : bytes_(std::move(bytes)) {}
  const std::string& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }
  bool operator==(const Lmbcs&) const = default;

 private:
  std::string bytes_;
};

Lmbcs utf16ToLmbcs(std::u16string_view text);
std::u16string lmbcsToUtf16(const Lmbcs& text);
Lmbcs cp932ToLmbcs(std::string_view bytes);
Lmbcs utf8ToLmbcs(std::string_view utf8);
std::string lmbcsToCp932(const Lmbcs& text);

}  // namespace parvane::text
