// Loading a wide string list from arbitrary bytes, with either program's UTF-8
// check: it never fails, no line keeps a line break or a NUL, and saving then
// loading the list gives the same lines back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/classlib/stream.h"
#include "widestr/unistrings.h"

using namespace parvane;

namespace {

bool holdsBreak(const std::u16string& line) {
  return line.find_first_of(std::u16string_view(u"\r\n\u2028\0", 4)) != std::u16string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (auto check : {widestr::Utf8ContentCheck::IsUTF8, widestr::Utf8ContentCheck::StreamHasUTF8}) {
    classlib::TMemoryStream in;
    in.WriteBuffer(bytes);
    in.SetPosition(0);
    widestr::TUniStringList list;
    list.SetContentCheck(check);
    list.LoadFromStream(in);
    if (in.Position() != in.Size()) std::abort();
    for (int i = 0; i < list.Count(); ++i) {
      if (holdsBreak(list.Get(i))) std::abort();
    }
    classlib::TMemoryStream saved;
    list.SaveToStream(saved);
    saved.SetPosition(0);
    widestr::TUniStringList again;
    again.LoadFromStream(saved);
    if (!again.Equals(list)) std::abort();
  }
  return 0;
}
