#pragma once
// UTF-7 (RFC 2152) for wide text.
#include <string>
#include <string_view>

#include "platform/classlib/exception.h"

namespace parvane::widestr {

using classlib::Exception;
PARVANE_DECLARE_EXCEPTION(EUniGeneralError, Exception);
PARVANE_DECLARE_EXCEPTION(EUniInternalError, Exception);

// Letters, digits, the optional direct characters and tab, CR, LF and blank are
// written as they are, "+" as "+-"; everything else (including "\", "~" and all
// above U+007F) goes into base64 runs. Raises EUniInternalError "Buffer overflow"
// should the output exceed 7 bytes per character.
std::string WideTextToUtf7(std::u16string_view w);

// Raises EUniGeneralError "Invalid UTF7" for a byte above 127 outside a run, a run
// that gives no character, or a run whose left-over bits are not zero.
std::u16string WideTextFromUtf7(std::string_view s);

}  // namespace parvane::widestr
