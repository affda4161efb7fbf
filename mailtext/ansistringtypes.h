#pragma once
// Search and replace over wide text for the forwarding engine's mail lines and
// script values.
#include <string>
#include <string_view>

namespace parvane::mailtext {

// widestr::WideTextReplace with the same arguments (flags: rfReplaceAll, rfIgnoreCase).
std::u16string WideReplace(std::u16string_view s, std::u16string_view oldPattern, std::u16string_view newPattern,
                           unsigned flags, bool wholeWord);
// The same with the two patterns given as CP932 text.
std::u16string WideReplaceByAnsi(std::u16string_view s, std::string_view oldPattern, std::string_view newPattern,
                                 unsigned flags, bool wholeWord);

}  // namespace parvane::mailtext
