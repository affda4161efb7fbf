#pragma once
// One address list from outside (UTF-8 bytes), read by the mail reader and
// checked as the fuzz target checks it (fuzz_mailsyntax checks the header-
// syntax reader below it): its addresses, written as a header value in
// either charset, are printable ASCII (and TAB) on one line; written in
// UTF-8 words and read again (their names' encoded words decoded) they are
// the same addresses, their names the same phrases. The answer names the
// broken promise, or is empty.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mailtext/addresslist.h"
#include "platform/mailsyntax/charsets.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"

namespace parvane::fuzzing {

namespace addresslist_detail {

// A name as a phrase means it: runs of white space are one blank, none at
// the ends. A line break in a name is white space too: a header cannot carry
// it, so the writer gives a blank in its place.
inline std::u16string Phrase(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    const bool blank = c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
    if (blank && (out.empty() || out.back() == u' ')) continue;
    out += blank ? u' ' : c;
  }
  if (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

// The mailbox an addr-spec names: a quoted local part is the text inside its
// quotes (the writer quotes a local part that is no dot-atom).
inline std::string NamedMailbox(const std::string& addrSpec) {
  const std::size_t at = addrSpec.rfind('@');
  if (at == std::string::npos || at < 2 || addrSpec[0] != '"' || addrSpec[at - 1] != '"') return addrSpec;
  std::string local;
  for (std::size_t i = 1; i + 1 < at; ++i) {
    if (addrSpec[i] == '"') return addrSpec;  // no quoted string after all
    if (addrSpec[i] == '\\' && ++i + 1 == at) return addrSpec;
    local += addrSpec[i];
  }
  return local + addrSpec.substr(at);
}

// The addresses as a reader shows them: names as phrases, with encoded words
// decoded when `decode`, and the mailboxes their addr-specs name.
inline std::vector<mailtext::Address> Shown(std::vector<mailtext::Address> addresses, bool decode) {
  const auto show = [decode](std::u16string& text) {
    if (decode) text = text::utf8ToUtf16(mailsyntax::DecodeEncodedWords(text::utf16ToUtf8(text)));
    text = Phrase(text);
  };
  const auto showMailbox = [&](mailtext::Mailbox& mailbox) {
    show(mailbox.displayName);
    mailbox.addrSpec = NamedMailbox(mailbox.addrSpec);
  };
  for (mailtext::Address& address : addresses) {
    if (auto* mailbox = std::get_if<mailtext::Mailbox>(&address)) {
      showMailbox(*mailbox);
      continue;
    }
    auto& group = std::get<mailtext::Group>(address);
    show(group.name);
    for (mailtext::Mailbox& member : group.members) showMailbox(member);
  }
  return addresses;
}

}  // namespace addresslist_detail

inline std::string AddressListProblem(std::string_view bytes) {
  using namespace addresslist_detail;
  const std::u16string wide = text::utf8ToUtf16(bytes);
  const std::u16string_view list(wide);

  const std::vector<mailtext::Address> addresses = mailtext::ParseAddressList(list);
  for (const mailtext::HeaderCharset charset : {mailtext::HeaderCharset::Iso2022Jp, mailtext::HeaderCharset::Utf8}) {
    const std::string written = mailtext::WriteAddressList(addresses, charset);
    for (char c : written)
      if ((c < 0x20 && c != '\t') || c > 0x7E) return "a written address list holds a byte that is not printable ASCII";
  }
  const std::string written = mailtext::WriteAddressList(addresses, mailtext::HeaderCharset::Utf8);
  const std::vector<mailtext::Address> reread = mailtext::ParseAddressList(text::cp932ToUtf16(written));
  if (Shown(reread, true) != Shown(addresses, false)) return "a written address list reads back to other addresses";
  return {};
}

}  // namespace parvane::fuzzing
