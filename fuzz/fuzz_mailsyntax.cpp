// Header values from outside: address lists, parameters, encoded words and
// transfer encodings never fail, and every entry an address list is cut
// into is a piece of the list as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "platform/mailsyntax/addresses.h"
#include "platform/mailsyntax/charsets.h"
#include "platform/mailsyntax/parameters.h"
#include "platform/mailsyntax/transfer.h"
#include "platform/text/utf.h"

using namespace parvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = text::utf8ToUtf16(in);
  const std::u16string_view list(wide);
  for (std::u16string_view entry : mailsyntax::SplitAddressList(list)) {
    if (!entry.empty() && (entry.data() < list.data() || entry.data() + entry.size() > list.data() + list.size()))
      std::abort();
    const mailsyntax::ParsedAddress parsed = mailsyntax::ParseAddress(entry);
    if (parsed.kind == mailsyntax::ParsedAddress::Kind::Mailbox && parsed.mailbox.addrSpec.empty()) std::abort();
  }
  const mailsyntax::HeaderParameters parameters = mailsyntax::ParseHeaderParameters(in);
  (void)parameters.Get("filename");
  (void)mailsyntax::AttachmentFileName(in, in);
  (void)mailsyntax::DecodeEncodedWords(in);
  (void)mailsyntax::DecodeBase64(in);
  (void)mailsyntax::DecodeQuotedPrintable(in);
  (void)mailsyntax::DecodeQEncoding(in);
  return 0;
}
