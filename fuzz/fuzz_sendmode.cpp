// A mail file handed to the send mode, up to the first Notes call: the mail
// is parsed and every decision made (reply key, external check, converted
// address lists, subject, body pieces around inline pictures, attachments),
// and the parts that would go into Notes are saved into a work folder.
// Nothing may crash; the body pieces put together give every body line
// back; a part is placed inline or attached, never both; the work folder is
// gone afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "forwarder/runlog.h"
#include "forwarder/sendmode.h"
#include "mailtext/writelog.h"
#include "memtable/datafiles.h"
#include "platform/classlib/exception.h"
#include "platform/ui/headless.h"
#include "widestr/text.h"

using namespace parvane;
using namespace parvane::forwarder;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

memtable::TjexMemTable& addressCache() {
  static memtable::TjexMemTable* table = [] {
    auto* t = new memtable::TjexMemTable();
    memtable::SetupAdrsTable(*t);
    const char* rows[][2] = {{"Taro Yamada/Acme", "taro@example.com"},
                             {"Hanako Sato/Acme", "\"Hanako\" <hanako@example.com>"},
                             {"Group/Acme", "group@example.com (list)"}};
    for (const auto& row : rows) {
      t->Append();
      t->FieldByName("ADRS")->SetAsString(row[0]);
      t->FieldByName("INETADRS")->SetAsString(row[1]);
      t->Post();
    }
    return t;
  }();
  return *table;
}

void checkBody(MailFileContent& mail) {
  const widestr::TUniStringList* body = mail.LeafCount() > 0 ? &mail.Leaf(0).Body() : nullptr;
  int line = 0;
  std::u16string joined;
  bool whole = false;
  std::set<int> placed;
  for (const BodyPiece& piece : mail.Body()) {
    switch (piece.kind) {
      case BodyPiece::Kind::Lines:
        joined = piece.text;
        whole = true;
        break;
      case BodyPiece::Kind::Text:
        check(!whole && !piece.text.empty());
        joined += piece.text;
        break;
      case BodyPiece::Kind::Picture:
        check(!whole && piece.part >= 0 && piece.part < mail.LeafCount());
        check(!mail.LeafFileName(piece.part).empty());
        joined += u">" + mail.LeafFileName(piece.part) + u"<";
        placed.insert(piece.part);
        break;
      case BodyPiece::Kind::Paragraph:
        check(body != nullptr && line < body->Count());
        check(widestr::WideTextUpper(joined) == widestr::WideTextUpper(body->Get(line)));
        ++line;
        joined.clear();
        whole = false;
        break;
    }
  }
  check(joined.empty() && (body == nullptr ? line == 0 : line == body->Count()));
  for (int part : mail.AttachedParts()) {
    check(!placed.contains(part));
    check(!mail.LeafFileName(part).empty());
  }
}

void checkAddresses(MailFileContent& mail) {
  bool dot = false;
  for (const auto& token : mail.CheckedTokens()) dot = dot || token == u".";
  check(dot == mail.External());
  if (!mail.External()) {
    for (const auto* list : {&mail.InetSendTo(), &mail.InetCopyTo(), &mail.InetBlindCopyTo()})
      for (const auto& token : *list) check(token != u".");
  }
  for (char16_t c : mail.Subject()) check(c != u'\r' && c != u'\n' && c != u'\0');
}

void saveParts(MailFileContent& mail) {
  static std::ostringstream discarded;
  static ui::HeadlessUiServices ui(discarded);
  static mailtext::TLOG logComponent;
  static RunLog log(logComponent);
  logComponent.Enabled = false;
  discarded.str({});
  std::string folder;
  {
    SendWorkFolder work(log, "/nonexistent/fuzz_sendmode");
    folder = work.Path();
    // Saving is slow on disk: a few parts reach every path.
    for (int n = 0; n < mail.LeafCount() && n < 4; ++n) {
      if (mail.LeafFileName(n).empty()) continue;
      try {
        for (const std::string& file : work.SaveLeaf(mail.Leaf(n), n, ui))
          check(std::filesystem::path(file).parent_path() == std::filesystem::path(folder) / std::to_string(n));
      } catch (const classlib::EFCreateError&) {
      }
    }
  }
  check(!std::filesystem::exists(folder));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  InetAddressBook book(addressCache());
  MailFileContent mail(bytes, book);
  checkBody(mail);
  checkAddresses(mail);
  (void)SendMailFontSize(bytes.substr(0, 8));
  saveParts(mail);
  return 0;
}
