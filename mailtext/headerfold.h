#pragma once
// Header fields folded to mail line limits.
#include <cstddef>
#include <string>
#include <string_view>

namespace parvane::mailtext {

// The longest line a mail may hold (octets, CR LF not counted) and the length
// lines are folded to when they can be.
inline constexpr std::size_t kMaxLineLength = 998;
inline constexpr std::size_t kPreferredLineLength = 78;

// "Name: value" with CR LF SP folds and no CR LF at the end. Lines are folded
// before a blank so that they keep to 78 octets (76 in a field that holds an
// encoded word) where a blank allows it (after
// the commas between addresses, between encoded words; never inside an encoded
// word, a quoted string or an angle-bracketed address while another blank will
// do) and never pass 998 octets: a run without any blank longer than that is
// cut by force. Line breaks already in the value (CR LF, CR or LF) become folds
// when followed by a blank and are otherwise replaced by a fold; empty lines
// and control characters other than TAB are dropped, so no value can add a
// header line of its own.
std::string FoldHeader(std::string_view name, std::string_view value);

}  // namespace parvane::mailtext
