#pragma once
// The documents both mail matrices forward, and what every mail of each must
// show: the mail-text matrix builds their mails in-process, the run matrix
// sends and stores them through whole runs. The people of the catalogue are
// Taro Yamada, Hanako Sato and Jiro Suzuki of Acme (taro@, hanako@ and
// jiro@acme.example), and Saburo of Acme, whom no address book knows.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "forwarder/tests/mailjudge_support.h"
#include "platform/notesapi/fixture.h"
#include "settings/settingkeys.h"

namespace parvane::forwarder::testing {

// One document and what every mail of it must show. Texts are UTF-16 before
// any kana widening; names and bytes of attachments are UTF-8 and raw.
struct CatalogueDoc {
  std::string name;
  NOTEID id = 0;
  std::string unid;       // left to a matrix that matches mails by it
  bool mime = false;      // the Body is a MIME text
  bool mimeHtml = false;  // that text has an HTML part
  bool rich = false;      // a rich-text Body (rendered when HTML is on)
  int pictures = 0;       // the pictures the real renderer makes of it
  std::u16string subject;
  std::optional<std::u16string> text;        // the whole plain body
  std::vector<std::u16string> contains;      // pieces of the plain body
  std::vector<std::u16string> mimeContains;  // pieces of a MIME text (never widened)
  std::map<std::string, std::string> attachments;  // shown name: bytes
  std::map<std::string, std::vector<std::string>> addresses;
  std::map<std::string, std::vector<std::string>> groups;
  std::vector<std::string> headers;
};

// The memo most documents start from: Japanese text with half-width kana,
// lines SMTP and mbox must protect, Notes names and an Internet address.
notesapi::fixture::Mail CatalogueMemo();
// What a mail of the memo (or a document made from it) shows, named.
CatalogueDoc MemoCase(const notesapi::fixture::Mail& m, std::string name);

// Adds the catalogue to the mail file: plain Japanese text with items that
// carry addresses, rich text with files named with 表, ソ and at length, the
// rich-text sample with six kinds of pictures, non-delivery reports (one on
// a mail to many), a return receipt, items holding line ends, a reply, a
// body of 3,000 characters, a plain body with a file, MIME bodies with an
// HTML part and with inline and object attachments.
std::vector<CatalogueDoc> AddCatalogue(notesapi::fixture::DatabaseBuilder& mailFile);
// Adds `count` documents made from a seed: Japanese text, half-width kana,
// names with 表 and ソ, long names, rich text with files, replies.
std::vector<CatalogueDoc> AddGeneratedDocuments(notesapi::fixture::DatabaseBuilder& mailFile, int count);

// What a mail of the document must show under these settings (ISO-2022-JP
// widens half-width kana); pictures as the real renderer makes them.
MailExpectation CatalogueExpectation(const CatalogueDoc& doc, const settings::ParvaneSettings& settings);

// Pseudo-random bytes of a seed.
std::string CatalogueBytes(int seed, int size);

}  // namespace parvane::forwarder::testing
