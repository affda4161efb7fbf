/*
 * Passes search and replace over wide text on to widestr, converting CP932 patterns to UTF-16
 * first where needed.
 */
#include "mailtext/ansistringtypes.h"

#include "platform/text/cp932.h"
#include "widestr/text.h"

namespace parvane::mailtext {

std::u16string WideReplace(std::u16string_view s, std::u16string_view oldPattern, std::u16string_view newPattern,
                           unsigned flags, bool wholeWord) {
  return widestr::WideTextReplace(s, oldPattern, newPattern, flags, wholeWord);
}

std::u16string WideReplaceByAnsi(std::u16string_view s, std::string_view oldPattern, std::string_view newPattern,
                                 unsigned flags, bool wholeWord) {
  // A CP932 trail byte can equal an ASCII letter, so matching waits until both patterns are
  // converted.
  return WideReplace(s, text::cp932ToUtf16(oldPattern), text::cp932ToUtf16(newPattern), flags, wholeWord);
}

}  // namespace parvane::mailtext
