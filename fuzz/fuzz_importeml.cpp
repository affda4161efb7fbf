// Mail files of arbitrary bytes as nsfstub import-eml reads them, short of
// the database: header fields and body, the plain text by its charset, the
// MIME text cut into parts, the address lists and the Date. Nothing may
// crash; the MIME text read again gives the same fields and body; the
// parts put together give the MIME text back; an address whose encoded name
// was decoded is still one address, the same one.
//
// The reading lives in the tool's own source, so that source is compiled in
// here with its entry point renamed.
#define main nsfstub_main
#include "platform/notesapi/nsfstub/main.cpp"
#undef main

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void checkAddresses(const std::string& field) {
  const std::u16string wide = text::utf8ToUtf16(field);
  for (std::u16string_view entry : mailsyntax::SplitAddressList(wide)) {
    if (entry.empty()) continue;
    const mailsyntax::ParsedAddress before = mailsyntax::ParseAddress(entry);
    const std::u16string decoded = text::utf8ToUtf16(decodedAddress(text::utf16ToUtf8(entry)));
    if (before.kind != mailsyntax::ParsedAddress::Kind::Mailbox || entry.find(u"=?") == std::u16string_view::npos)
      continue;
    const std::vector<std::u16string_view> entries = mailsyntax::SplitAddressList(decoded);
    require(entries.size() == 1, "a decoded address falls apart into several");
    const mailsyntax::ParsedAddress after = mailsyntax::ParseAddress(entries[0]);
    require(after.kind == mailsyntax::ParsedAddress::Kind::Mailbox && after.mailbox.addrSpec == before.mailbox.addrSpec,
            "a decoded address names another mailbox");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const Message m = parseMessage(raw);
  const Message again = parseMessage(m.mimeText);
  require(again.headers == m.headers && again.body == m.body, "the MIME text reads back otherwise");

  if (const auto plain = plainText(m)) {
    for (const std::u16string& line : *plain) require(line.find(u'\n') == std::u16string::npos, "a text line holds LF");
  }
  std::string crlf;
  for (size_t i = 0; i < m.mimeText.size(); ++i) {
    if (m.mimeText[i] == '\n' && (i == 0 || m.mimeText[i - 1] != '\r')) crlf += '\r';
    crlf += m.mimeText[i];
  }
  std::string joined;
  for (const std::string& part : splitMimeMessage(crlf)) {
    joined += part;
    (void)mimePartValue(std::string_view(part).substr(0, 0xFFFF), MIME_PART_BODY);
  }
  require(joined == crlf, "the parts do not give the MIME text back");

  (void)decodedAddress(m.header("From"));
  checkAddresses(m.addressList("To"));
  checkAddresses(m.addressList("Cc"));
  (void)mailsyntax::DecodeEncodedWords(m.header("Subject"));
  (void)parseMailDate(m.header("Date"));
  return 0;
}
