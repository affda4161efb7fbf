// Mail files of arbitrary bytes as nsfstub import-eml reads them, short of
// the database. Nothing may crash; text lines hold no line breaks; a kept
// MIME body is CR LF text, and read again it gives the same fields; an
// address entry stays one entry on one line, whatever its encoded name
// decoded to.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mailsyntax/addresses.h"
#include "platform/notesapi/emlimport.h"
#include "platform/text/utf.h"

namespace {

using parvane::notesapi::EmlMemo;
using parvane::notesapi::ReadEml;
namespace mailsyntax = parvane::mailsyntax;
namespace text = parvane::text;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void checkEntries(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    for (unsigned char c : entry) require(c != '\r' && c != '\n', "an address entry holds a line break");
    const std::u16string wide = text::utf8ToUtf16(entry);
    std::size_t parts = 0;
    for (std::u16string_view part : mailsyntax::SplitAddressList(wide)) parts += !part.empty();
    require(parts <= 1, "an address entry falls apart into several");
  }
}

std::string joined(const EmlMemo& memo) {
  std::string all;
  for (const std::string& part : memo.mimeParts) all += part;
  return all;
}

bool sameFields(const EmlMemo& a, const EmlMemo& b) {
  return a.from == b.from && a.subject == b.subject && a.sendTo == b.sendTo && a.copyTo == b.copyTo &&
         a.messageId == b.messageId && a.inReplyTo == b.inReplyTo && a.references == b.references &&
         a.received == b.received && a.unreadableDate == b.unreadableDate && a.text.has_value() == b.text.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const EmlMemo memo = ReadEml(std::string_view(reinterpret_cast<const char*>(data), size));
  checkEntries(memo.sendTo);
  checkEntries(memo.copyTo);
  if (memo.text) {
    for (const std::u16string& line : *memo.text)
      require(line.find_first_of(u"\r\n") == std::u16string::npos, "a text line holds a line break");
    return 0;
  }
  const std::string body = joined(memo);
  for (std::size_t i = 0; i < body.size(); ++i)
    require(body[i] != '\n' || (i > 0 && body[i - 1] == '\r'), "the MIME body holds a bare LF");
  // The kept MIME text is the mail itself, so reading it again gives the same
  // fields; a second pass changes it no more.
  const EmlMemo again = ReadEml(body);
  require(sameFields(memo, again), "the kept MIME text reads back to other fields");
  require(ReadEml(joined(again)).mimeParts == again.mimeParts, "the kept MIME text changes at every reading");
  return 0;
}
