#pragma once
// A mail file handed to the send mode, up to the first Notes call, as the
// send-mode fuzzer runs it: the mail is parsed and every decision made (reply
// key, external check, converted address lists, subject, body pieces around
// inline pictures, attachments), and the parts that would go into Notes are
// saved into a work folder. The body pieces put together give every body
// line back; a part is placed inline or attached, never both; an attached
// part has a file name, its own or one made for it; the work folder is gone
// afterwards. The answer names the broken promise, or is empty.
#include <algorithm>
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

namespace parvane::fuzzing {

namespace sendmode_detail {

using namespace parvane::forwarder;

struct Broken {
  const char* what;
};

inline void check(bool ok, const char* what) {
  if (!ok) throw Broken{what};
}

// The address cache a run would have: each check gets its own, so that
// nothing outlives it.
inline void fillAddressCache(memtable::TjexMemTable& table) {
  memtable::SetupAdrsTable(table);
  const char* rows[][2] = {{"Taro Yamada/Acme", "taro@example.com"},
                           {"Hanako Sato/Acme", "\"Hanako\" <hanako@example.com>"},
                           {"Group/Acme", "group@example.com (list)"}};
  for (const auto& row : rows) {
    table.Append();
    table.FieldByName("ADRS")->SetAsString(row[0]);
    table.FieldByName("INETADRS")->SetAsString(row[1]);
    table.Post();
  }
}

// The part's own file name, or the one made for an attached part without one.
inline std::u16string attachedName(const MailFileContent& mail, int part) {
  if (!mail.LeafFileName(part).empty()) return mail.LeafFileName(part);
  const auto generated = mail.GeneratedNames().find(part);
  return generated == mail.GeneratedNames().end() ? std::u16string() : generated->second;
}

inline void checkBody(MailFileContent& mail) {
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
        check(!whole && !piece.text.empty(), "a text piece is empty or follows whole lines");
        joined += piece.text;
        break;
      case BodyPiece::Kind::Picture:
        check(!whole && piece.part >= 0 && piece.part < mail.LeafCount(), "a picture names no part");
        check(!mail.LeafFileName(piece.part).empty(), "an inline picture has no file name");
        joined += u">" + mail.LeafFileName(piece.part) + u"<";
        placed.insert(piece.part);
        break;
      case BodyPiece::Kind::Paragraph:
        check(body != nullptr && line < body->Count(), "more paragraphs than body lines");
        check(widestr::WideTextUpper(joined) == widestr::WideTextUpper(body->Get(line)),
              "a paragraph is not its body line");
        ++line;
        joined.clear();
        whole = false;
        break;
    }
  }
  check(joined.empty() && (body == nullptr ? line == 0 : line == body->Count()), "body lines are missing");
  for (int part : mail.AttachedParts()) {
    check(!placed.contains(part), "a part is placed inline and attached");
    check(!attachedName(mail, part).empty(), "an attached part has no file name");
  }
  // A made name goes only to an attached part that came without one.
  for (const auto& [part, name] : mail.GeneratedNames()) {
    check(mail.LeafFileName(part).empty() && !placed.contains(part), "a name was made for a part that has one");
    check(std::find(mail.AttachedParts().begin(), mail.AttachedParts().end(), part) != mail.AttachedParts().end(),
          "a name was made for a part that is not attached");
    check(name == GeneratedPartName(part, mail.Leaf(part)) && mail.Leaf(part).FileName() == name,
          "a made name is not the part's");
  }
}

inline void checkAddresses(MailFileContent& mail) {
  bool dot = false;
  for (const auto& token : mail.CheckedTokens()) dot = dot || token == u".";
  check(dot == mail.External(), "the external check disagrees with its tokens");
  if (!mail.External()) {
    for (const auto* list : {&mail.InetSendTo(), &mail.InetCopyTo(), &mail.InetBlindCopyTo()})
      for (const auto& token : *list) check(token != u".", "an internal mail has an external token");
  }
  for (char16_t c : mail.Subject()) check(c != u'\r' && c != u'\n' && c != u'\0', "the subject holds a line break");
}

inline void saveParts(MailFileContent& mail) {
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
      if (attachedName(mail, n).empty()) continue;
      try {
        for (const std::string& file : work.SaveLeaf(mail.Leaf(n), n, ui))
          check(std::filesystem::path(file).parent_path() == std::filesystem::path(folder) / std::to_string(n),
                "a part was saved outside its folder");
      } catch (const classlib::EFCreateError&) {
      }
    }
  }
  check(!std::filesystem::exists(folder), "the work folder is left behind");
}

}  // namespace sendmode_detail

inline std::string SendModeProblem(std::string_view bytes) {
  using namespace sendmode_detail;
  try {
    memtable::TjexMemTable cache;
    fillAddressCache(cache);
    InetAddressBook book(cache);
    MailFileContent mail(bytes, book);
    checkBody(mail);
    checkAddresses(mail);
    (void)SendMailFontSize(bytes.substr(0, 8));
    saveParts(mail);
  } catch (const Broken& broken) {
    return broken.what;
  }
  return {};
}

}  // namespace parvane::fuzzing
