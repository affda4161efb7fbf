#pragma once
// The exception base of the system. As in the original programs, a message is
// "ANSI" text: CP932 bytes. what() gives a UTF-8 copy for logs and terminals.
#include <exception>
#include <string>
#include <string_view>

namespace parvane::classlib {

class Exception : public std::exception {
 public:
  // message: CP932 bytes.
  explicit Exception(std::string message);
  // A fixed text written in the sources as u"..."; stored as CP932.
  explicit Exception(std::u16string_view message);

  const std::string& message() const { return message_; }
  std::u16string wideMessage() const;
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  std::string message_;
  std::string utf8_;
};

#define PARVANE_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {                  \
   public:                                    \
    using Base::Base;                         \
  }

// The class library's own exception kinds that more than one subsystem raises.
PARVANE_DECLARE_EXCEPTION(EConvertError, Exception);
PARVANE_DECLARE_EXCEPTION(ERangeError, Exception);
PARVANE_DECLARE_EXCEPTION(EOSError, Exception);
PARVANE_DECLARE_EXCEPTION(EAbstractError, Exception);
PARVANE_DECLARE_EXCEPTION(EAssignError, Exception);
PARVANE_DECLARE_EXCEPTION(EStringListError, Exception);
PARVANE_DECLARE_EXCEPTION(EStreamError, Exception);
PARVANE_DECLARE_EXCEPTION(EFCreateError, EStreamError);
PARVANE_DECLARE_EXCEPTION(EFOpenError, EStreamError);
PARVANE_DECLARE_EXCEPTION(EReadError, EStreamError);
PARVANE_DECLARE_EXCEPTION(EWriteError, EStreamError);
PARVANE_DECLARE_EXCEPTION(EInOutError, Exception);  // file system errors such as a folder that cannot be made

// Failures of the run-time itself: a broken assertion, a resource or memory
// request refused, and the silent abort that ends an operation without an
// error box (callers that show errors let EAbort pass unseen).
PARVANE_DECLARE_EXCEPTION(EAssertionFailed, Exception);
PARVANE_DECLARE_EXCEPTION(EOutOfResources, Exception);
PARVANE_DECLARE_EXCEPTION(EOutOfMemory, Exception);
PARVANE_DECLARE_EXCEPTION(EAbort, Exception);

inline constexpr const char* kOutOfResourcesText = "Out of system resources";
inline constexpr const char* kOutOfMemoryText = "Out of memory";
inline constexpr const char* kAbortText = "Operation aborted";

// Raises EAbort "Operation aborted".
[[noreturn]] void Abort();

// Arithmetic errors, raised with the class library's own texts below.
PARVANE_DECLARE_EXCEPTION(EIntError, Exception);
PARVANE_DECLARE_EXCEPTION(EDivByZero, EIntError);      // "Division by zero"
PARVANE_DECLARE_EXCEPTION(EMathError, Exception);
PARVANE_DECLARE_EXCEPTION(EInvalidOp, EMathError);     // "Invalid floating point operation"
PARVANE_DECLARE_EXCEPTION(EZeroDivide, EMathError);    // "Floating point division by zero"
PARVANE_DECLARE_EXCEPTION(EOverflow, EMathError);      // "Floating point overflow"

inline constexpr const char* kDivByZeroText = "Division by zero";
inline constexpr const char* kInvalidOpText = "Invalid floating point operation";
inline constexpr const char* kZeroDivideText = "Floating point division by zero";
inline constexpr const char* kOverflowText = "Floating point overflow";

}  // namespace parvane::classlib
