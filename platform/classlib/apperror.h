#pragma once
// Where an exception goes that has no caller left to take it (one raised
// while an object is being destroyed): the application's exception handler.
#include <exception>
#include <functional>

namespace parvane::classlib {

using TApplicationExceptionHandler = std::function<void(std::exception_ptr error)>;

// Installs the handler; an empty one restores the default, which writes the
// message to the standard error stream. Returns the previous handler.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
// Hands the exception to the handler; never raises.
void HandleApplicationException(std::exception_ptr error) noexcept;

}  // namespace parvane::classlib
