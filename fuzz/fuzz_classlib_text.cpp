// Number and date texts from outside (settings values, CSV fields, display
// formats): parsing must never crash, and what parses must write back to a
// text that parses to the same value. Input: a format text, a NUL, a value text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/classlib/datetime.h"
#include "platform/classlib/numbers.h"
#include "platform/classlib/variant.h"

using namespace parvane::classlib;

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view format = split == std::string_view::npos ? input : input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  double number = 0;
  if (TryStrToFloat(text, number)) {
    const double back = StrToFloat(FloatToStr(number));
    check(back == number || std::fabs(back - number) <= std::fabs(number) * 1e-14);
  }
  std::int64_t integer = 0;
  if (TryStrToInt64(text, integer)) check(StrToInt64(IntToStr(integer)) == integer);
  TDateTime when = 0;
  if (TryStrToDateTime(text, when)) {
    const TDateTime back = StrToDateTime(FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", when));
    const TTimeStamp a = DateTimeToTimeStamp(when);
    const TTimeStamp b = DateTimeToTimeStamp(back);
    check(a.Date == b.Date && a.Time == b.Time);
  }

  for (double value : {0.0, -1.5, 2.5, 1234567.891, 1e300, -5e-324, number}) FormatFloat(format, value);
  FormatFloat(format, integer);
  FormatCurr(format, Currency::fromRaw(integer));
  FormatDateTime(format, when);
  FormatDateTime(format, 45351.75);

  try {
    const Variant value{std::string(text)};
    (void)(value + Variant(1));
    (void)(value == Variant(2.5));
    value.AsDateTime();
  } catch (const Exception&) {
    // Conversion and arithmetic errors are the class library's own exceptions.
  }
  return 0;
}
