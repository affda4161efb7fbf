/*
 * Builds the UTF-8 copy at construction, so the noexcept what() only returns a stored pointer.
 */
#include "platform/classlib/exception.h"

#include "platform/text/cp932.h"

namespace parvane::classlib {

// message_ must stay declared before utf8_, which converts the text already moved into it.
Exception::Exception(std::string message)
    : message_(std::move(message)), utf8_(text::cp932ToUtf8(message_)) {}

Exception::Exception(std::u16string_view message) : Exception(text::utf16ToCp932(message)) {}

std::u16string Exception::wideMessage() const { return text::cp932ToUtf16(message_); }

}  // namespace parvane::classlib

namespace parvane::classlib {

void Abort() { throw EAbort(std::string(kAbortText)); }

}  // namespace parvane::classlib
