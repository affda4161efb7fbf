/*
 * Reduces a name to its last component in steps whose order matters: path and drive go first, then
 * control characters and outer blanks, and the length is measured last, on what remains.
 */
#include "mailtext/safename.h"

#include "platform/text/utf.h"

namespace parvane::mailtext {

std::u16string SafeBaseName(std::u16string_view name) {
  const size_t sep = name.find_last_of(u"/\\");
  if (sep != std::u16string_view::npos) name.remove_prefix(sep + 1);
  if (name.size() >= 2 && name[1] == u':' && ((name[0] | 0x20) >= u'a' && (name[0] | 0x20) <= u'z')) {
    name.remove_prefix(2);
  }
  std::u16string out;
  for (char16_t c : name) {
    if (c >= 0x20 && c != 0x7F) out.push_back(c);
  }
  while (!out.empty() && (out.back() == u' ' || out.back() == u'.')) out.pop_back();
  while (!out.empty() && out.front() == u' ') out.erase(0, 1);
  if (out.empty() || out == u"." || out == u"..") return {};

  constexpr size_t kMaxBytes = 255;
  if (text::utf16ToUtf8(out).size() > kMaxBytes) {
    const size_t dot = out.rfind(u'.');
    const std::u16string ext = dot != std::u16string::npos && out.size() - dot <= 16 ? out.substr(dot) : u"";
    std::u16string stem = out.substr(0, out.size() - ext.size());
    // The stem gives way and the extension stays: 300 ASCII letters plus ".txt" shrink to 251
    // letters plus 4 bytes.
    while (!stem.empty() && text::utf16ToUtf8(stem + ext).size() > kMaxBytes) {
      stem.pop_back();
      // A surrogate pair takes two units, so its first half must go with its second.
      if (!stem.empty() && text::isHighSurrogate(stem.back())) stem.pop_back();
    }
    out = stem + ext;
  }
  return out;
}

}  // namespace parvane::mailtext
