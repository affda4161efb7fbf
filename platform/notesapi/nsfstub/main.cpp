// nsfstub: makes and inspects data folders and databases of the Notes API
// stand-in from the shell.
//
//   nsfstub [--data DIR] init [USER [PASSWORD]]
//   nsfstub [--data DIR] import-eml DB FILE
//   nsfstub [--data DIR] add-person DB "CN=Taro Yamada/O=Acme" ADDRESS [OTHER-NAME...]
//           [--kanji NAME] [--first NAME] [--last NAME] [--comment TEXT]
//   nsfstub [--data DIR] add-sample DB
//   nsfstub [--data DIR] add-sample2 DB
//   nsfstub [--data DIR] add-mails DB --count N [--from NAME] [--to NAME] [--subject TEXT] [--body TEXT]
//   nsfstub [--data DIR] set-ini KEY VALUE
//   nsfstub [--data DIR] ls DB
//   nsfstub [--data DIR] dump DB NOTEID
//   nsfstub [--data DIR] unread DB USER
//   nsfstub [--data DIR] deliver MAILBOX DB      (the router: mail box -> mail database)
//
// The data folder is --data, else $NOTES_DATA, else the current folder. Texts
// on the command line and on the terminal are UTF-8.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <optional>
#include <vector>


#include "platform/notesapi/fixture.h"
#include "platform/notesapi/fixture_richtext.h"
#include "platform/notesapi/fixture_router.h"
#include "platform/notesapi/compositerecords.h"
#include "platform/notesapi/emlimport.h"
#include "platform/notesapi/richtext.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/values.h"
#include "platform/os/paths.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

using namespace parvane;
using namespace parvane::notesapi;

namespace {

constexpr const char* kServer = "CN=Mail01/O=Acme";

std::string toUtf8(std::string_view lmbcs) {
  return text::utf16ToUtf8(text::lmbcsToUtf16(text::Lmbcs(std::string(lmbcs))));
}

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void check(STATUS s, const std::string& what) {
  if (s == NOERROR) return;
  char text[256];
  OSLoadString(nullptr, s, text, sizeof text);
  char code[16];
  std::snprintf(code, sizeof code, "%04X", ERR(s));
  throw Failure(what + ": " + text + " (" + code + ")");
}

// Every command that adds a note answers with its note ID.
int saveAndPrintId(NOTEHANDLE note) {
  check(NSFNoteUpdate(note, 0), "cannot save the note");
  NOTEID id = 0;
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);
  std::printf("%08X\n", id);
  return 0;
}

// A session over the data folder, and an open database.
class Session {
 public:
  explicit Session(const std::string& data) {
    std::string arg = "=" + os::joinPath(data, "notes.ini");
    char* argv[] = {const_cast<char*>("nsfstub"), arg.data()};
    check(NotesInitExtended(2, argv), "cannot start over " + data);
  }
  ~Session() { NotesTerm(); }
};

class Database {
 public:
  explicit Database(const std::string& path) {
    check(NSFDbOpen(text::utf8ToLmbcs(path).bytes().c_str(), &handle_), "cannot open " + path);
  }
  ~Database() { NSFDbClose(handle_); }
  DBHANDLE handle() const { return handle_; }

 private:
  DBHANDLE handle_ = NULLHANDLE;
};

std::string itemText(NOTEHANDLE note, const char* name) {
  char buffer[512];
  NSFItemConvertToText(note, name, buffer, sizeof buffer, ';');
  return toUtf8(buffer);
}

int init(fixture::DataFolder& data, const std::vector<std::string>& args) {
  if (os::fileExists(os::resolvePath(os::joinPath(data.path(), "names.nsf"))))
    throw Failure(data.path() + " is set up already (names.nsf exists); nothing was changed");
  std::string user = args.size() > 0 ? args[0] : "CN=Taro Yamada/O=Acme";
  std::string password = args.size() > 1 ? args[1] : "";
  data.setUser(text::utf8ToUtf16(user), text::utf8ToUtf16(password));
  data.setIni("MailServer", kServer);
  data.setIni("MailFile", "mail\\user.nsf");
  data.setIni("NAMES", "names.nsf");
  auto names = data.createDatabase("names.nsf", u"Personal Address Book\n\n" ADDRESS_BOOK_CLASS);
  data.createDatabase("mail/user.nsf", u"Mail");
  data.createDatabase(std::string("Mail01/Acme!!mail.box"), u"Mail Router Mailbox");
  data.createDatabase(std::string("Mail01/Acme!!names.nsf"), u"Acme Directory\n\n" ADDRESS_BOOK_CLASS);
  std::cout << "data folder " << data.path() << ": notes.ini, user.id, names.nsf, mail/user.nsf, Mail01_Acme/\n";
  return 0;
}

int importEml(const std::string& db, const std::string& file) {
  std::ifstream in(os::resolvePath(file), std::ios::binary);
  if (!in) throw Failure("cannot read " + file);
  const std::string raw((std::istreambuf_iterator<char>(in)), {});
  const EmlMemo memo = ReadEml(raw);
  if (!memo.unreadableDate.empty())
    std::fprintf(stderr, "nsfstub: no PostedDate: the Date header is no date: %s\n", memo.unreadableDate.c_str());
  Database database(db);
  NOTEID id = 0;
  check(SaveEmlMemo(database.handle(), memo, &id), "cannot import " + file);
  std::printf("%08X\n", id);
  return 0;
}

// The options of add-person, taken out of the arguments wherever they stand.
struct PersonOptions {
  std::string kanjiName, firstName, lastName, comment;
};

PersonOptions takePersonOptions(std::vector<std::string>& args) {
  PersonOptions o;
  const std::pair<const char*, std::string*> known[] = {
      {"--kanji", &o.kanjiName}, {"--first", &o.firstName}, {"--last", &o.lastName}, {"--comment", &o.comment}};
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    auto option = std::find_if(std::begin(known), std::end(known), [&](const auto& k) { return args[i] == k.first; });
    if (option == std::end(known)) {
      rest.push_back(args[i]);
      continue;
    }
    if (i + 1 == args.size()) throw Failure(std::string(option->first) + " needs a value");
    *option->second = args[++i];
  }
  args = rest;
  return o;
}

int addPerson(const std::string& db, std::vector<std::string> args) {
  PersonOptions options = takePersonOptions(args);
  if (args.size() < 2)
    throw Failure("add-person DB FULLNAME ADDRESS [OTHER-NAME...] [--kanji NAME] [--first NAME] [--last NAME] "
                  "[--comment TEXT]");
  Database database(db);
  NOTEHANDLE note = NULLHANDLE;
  check(NSFNoteCreate(database.handle(), &note), "cannot create a note");
  std::vector<std::string> names{text::utf8ToLmbcs(args[0]).bytes()};
  for (size_t i = 2; i < args.size(); ++i) names.push_back(text::utf8ToLmbcs(args[i]).bytes());
  std::string fullNames = encodeTextList(names);
  NSFItemSetText(note, "Form", "Person", MAXWORD);
  NSFItemSetText(note, "Type", "Person", MAXWORD);
  check(NSFItemAppend(note, ITEM_SUMMARY | ITEM_NAMES, "FullName", 8, TYPE_TEXT_LIST, fullNames.data(),
                      static_cast<DWORD>(fullNames.size())),
        "cannot set FullName");
  std::string address = text::utf8ToLmbcs(args[1]).bytes();
  NSFItemSetText(note, "InternetAddress", address.data(), static_cast<WORD>(address.size()));
  const std::pair<const char*, const std::string*> optional[] = {{"KanjiName", &options.kanjiName},
                                                                 {"FirstName", &options.firstName},
                                                                 {"LastName", &options.lastName},
                                                                 {"Comment", &options.comment}};
  for (const auto& [item, value] : optional) {
    if (value->empty()) continue;
    std::string l = text::utf8ToLmbcs(*value).bytes();
    check(NSFItemSetText(note, item, l.data(), static_cast<WORD>(l.size())), std::string("cannot set ") + item);
  }
  return saveAndPrintId(note);
}

STATUS listNote(void* context, const SEARCH_MATCH* match, const void*) {
  DBHANDLE db = *static_cast<DBHANDLE*>(context);
  NOTEHANDLE note = NULLHANDLE;
  if (NSFNoteOpen(db, match->NoteID, 0, &note) != NOERROR) return NOERROR;
  std::printf("%08X  class %04X  %-8s  %s\n", match->NoteID, match->NoteClass, itemText(note, "Form").c_str(),
              itemText(note, "Subject").empty() ? itemText(note, "FullName").c_str() : itemText(note, "Subject").c_str());
  NSFNoteClose(note);
  return NOERROR;
}

int ls(const std::string& db) {
  Database database(db);
  DBHANDLE handle = database.handle();
  check(NSFSearch(handle, NULLHANDLE, nullptr, 0, NOTE_CLASS_ALL, nullptr, listNote, &handle, nullptr), "search");
  return 0;
}

WORD wordAt(const char* r, DWORD length, DWORD at) {
  if (at + 2 > length) return 0;
  return static_cast<WORD>(static_cast<unsigned char>(r[at]) | static_cast<unsigned char>(r[at + 1]) << 8);
}
DWORD dwordAt(const char* r, DWORD length, DWORD at) {
  return wordAt(r, length, at) | static_cast<DWORD>(wordAt(r, length, at + 2)) << 16;
}
BYTE byteAt(const char* r, DWORD length, DWORD at) { return at < length ? static_cast<BYTE>(r[at]) : 0; }
// The LMBCS strings from `at` to the record's end, NUL-separated, as UTF-8.
std::string stringsFrom(const char* r, DWORD length, DWORD at) {
  if (at >= length) return {};
  std::string out;
  std::string_view rest(r + at, length - at);
  while (!rest.empty()) {
    size_t nul = rest.find('\0');
    std::string_view piece = rest.substr(0, nul);
    if (!out.empty()) out += " | ";
    out += "\"" + toUtf8(piece) + "\"";
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
    if (rest.find_first_not_of('\0') == std::string_view::npos) break;
  }
  return out;
}

// One line per record: its signature, length and the fields a reader uses.
STATUS dumpRecord(const char* r, WORD signature, DWORD length, void*) {
  std::printf("    record %04X, %u bytes", signature, length);
  switch (signature) {
    case SIG_CD_TEXT: {
      FONTID f = dwordAt(r, length, 4);
      std::printf("  text face %u attr %02X colour %u size %u: %s", f & 0xFF, (f >> 8) & 0xFF, (f >> 16) & 0xFF,
                  f >> 24, stringsFrom(r, length, 8).c_str());
      break;
    }
    case SIG_CD_PARAGRAPH: std::printf("  paragraph"); break;
    case SIG_CD_PABDEFINITION: std::printf("  style %u", wordAt(r, length, 4)); break;
    case SIG_CD_PABREFERENCE: std::printf("  style reference %u", wordAt(r, length, 2)); break;
    case SIG_CD_TEXTEFFECT: std::printf("  text effect %08X", dwordAt(r, length, 4)); break;
    case SIG_CD_HOTSPOTBEGIN:
    case SIG_CD_V4HOTSPOTBEGIN: {
      WORD type = wordAt(r, length, 4);
      std::printf("  hot spot %s: %s",
                  type == HOTSPOTREC_TYPE_URL ? "URL" : type == HOTSPOTREC_TYPE_FILE ? "file" : std::to_string(type).c_str(),
                  stringsFrom(r, std::min<DWORD>(length, 12u + wordAt(r, length, 10)), 12).c_str());
      break;
    }
    case SIG_CD_HOTSPOTEND:
    case SIG_CD_V4HOTSPOTEND: std::printf("  hot spot end"); break;
    case SIG_CD_LINK2:
      std::printf("  link $Links[%u]: %s", wordAt(r, length, 4), stringsFrom(r, length, 6).c_str());
      break;
    case SIG_CD_LINKEXPORT2: std::printf("  exported link: %s", stringsFrom(r, length, 44).c_str()); break;
    case SIG_CD_BUTTON: std::printf("  button: %s", stringsFrom(r, length, 16).c_str()); break;
    case SIG_CD_BAR: std::printf("  section: %s", stringsFrom(r, length, 14).c_str()); break;
    case SIG_CD_OLEBEGIN: std::printf("  OLE object: %s", stringsFrom(r, length, 18).c_str()); break;
    case SIG_CD_TABLEBEGIN: std::printf("  table"); break;
    case SIG_CD_NESTEDTABLEBEGIN: std::printf("  nested table"); break;
    case SIG_CD_TABLEEND:
    case SIG_CD_NESTEDTABLEEND: std::printf("  table end"); break;
    case SIG_CD_TABLECELL:
    case SIG_CD_NESTEDTABLECELL:
      std::printf("  cell row %u column %u span %ux%u flags %02X", byteAt(r, length, 2), byteAt(r, length, 3),
                  byteAt(r, length, 14), byteAt(r, length, 15), byteAt(r, length, 11));
      break;
    case SIG_CD_GRAPHIC: std::printf("  picture %ux%u", wordAt(r, length, 6), wordAt(r, length, 8)); break;
    case SIG_CD_IMAGEHEADER: {
      WORD type = wordAt(r, length, 6);
      std::printf("  image %s %ux%u, %u bytes in %u segments",
                  type == 1 ? "GIF" : type == 2 ? "JPEG" : type == 3 ? "BMP" : "?", wordAt(r, length, 8),
                  wordAt(r, length, 10), dwordAt(r, length, 12), dwordAt(r, length, 16));
      break;
    }
    case SIG_CD_IMAGESEGMENT: std::printf("  image data %u bytes", wordAt(r, length, 6)); break;
    case SIG_CD_BITMAPHEADER:
      std::printf("  bitmap %ux%u, %u bits per pixel, %u segments, %u colours, %u patterns", wordAt(r, length, 22),
                  wordAt(r, length, 24), wordAt(r, length, 26), wordAt(r, length, 32), wordAt(r, length, 34),
                  wordAt(r, length, 36));
      break;
    case SIG_CD_BITMAPSEGMENT:
      std::printf("  bitmap data, %u scanlines in %u bytes", wordAt(r, length, 14), wordAt(r, length, 16));
      break;
    case SIG_CD_COLORTABLE: std::printf("  colour table, %u colours", (length - 6) / 3); break;
    case SIG_CD_PATTERNTABLE: std::printf("  pattern table, %u patterns", (length - 6) / 24); break;
    case SIG_CD_FONTTABLE: {
      WORD faces = wordAt(r, length, 4);
      std::printf("  fonts:");
      for (WORD i = 0; i < faces && 6u + 34u * (i + 1) <= length; ++i) {
        const char* face = r + 6 + 34 * i;
        std::printf(" %u=%s", static_cast<unsigned char>(face[0]),
                    toUtf8(std::string_view(face + 2, strnlen(face + 2, 32))).c_str());
      }
      break;
    }
    default: break;
  }
  std::printf("\n");
  return NOERROR;
}

STATUS dumpItem(WORD, WORD flags, const char* name, WORD nameLength, const void* value, DWORD length, void* context) {
  NOTEHANDLE note = *static_cast<NOTEHANDLE*>(context);
  std::string itemName(name, nameLength);
  WORD type = static_cast<WORD>(static_cast<const unsigned char*>(value)[0] |
                                (static_cast<const unsigned char*>(value)[1] << 8));
  std::printf("%-16s type %4u flags %04X %6u bytes", toUtf8(itemName).c_str(), type, flags, length);
  if (type == TYPE_COMPOSITE) {
    std::printf("\n");
    // The value is walked from a copy in a memory handle.
    DHANDLE copy = NULLHANDLE;
    OSMemAlloc(0, length, &copy);
    std::memcpy(OSLockObject(copy), value, length);
    OSUnlockObject(copy);
    STATUS s = EnumCompositeBuffer(BLOCKID{copy, 0}, length, dumpRecord, nullptr);
    if (s != NOERROR) std::printf("    damaged rich text (%04X)\n", s);
    OSMemFree(copy);
  } else if (type == TYPE_OBJECT) {
    auto object = decodeFileObject(std::string_view(static_cast<const char*>(value) + 2, length - 2));
    if (object) std::printf("  object %s, %u bytes\n", toUtf8(object->name).c_str(), object->size);
    else std::printf("  damaged object descriptor\n");
  } else if (type == TYPE_NOTELINK_LIST) {
    std::printf("  %u links\n", length >= 4 ? wordAt(static_cast<const char*>(value), length, 2) : 0u);
  } else if (type == TYPE_MIME_PART) {
    // The part's text follows the type word and a 20-byte part header: show
    // its first line.
    const char* bytes = static_cast<const char*>(value);
    std::string_view text = length > 22 ? std::string_view(bytes + 22, length - 22) : std::string_view();
    size_t start = text.find_first_not_of("\r\n");
    text = start == std::string_view::npos ? std::string_view() : text.substr(start);
    std::string line(text.substr(0, std::min<size_t>(text.find('\r'), 72)));
    std::printf("  MIME %s\n", line.c_str());
  } else {
    std::printf("  %s\n", itemText(note, itemName.c_str()).c_str());
  }
  return NOERROR;
}

int dump(const std::string& db, const std::string& id) {
  Database database(db);
  NOTEHANDLE note = NULLHANDLE;
  check(NSFNoteOpen(database.handle(), static_cast<NOTEID>(std::stoul(id, nullptr, 16)), 0, &note), "cannot open note " + id);
  NSFItemScan(note, dumpItem, &note);
  NSFNoteClose(note);
  return 0;
}

// A memo whose Body shows the rich text the forwarding engine renders: styled
// runs in a named font, a URL and a file hot spot (with its attachment), a
// link through "$Links", a table with a span and a nested table, a GIF image
// and a Notes bitmap.
int addSample(const std::string& db) {
  Database database(db);
  NOTEHANDLE note = NULLHANDLE;
  check(NSFNoteCreate(database.handle(), &note), "cannot create a note");
  NSFItemSetText(note, "Form", "Memo", MAXWORD);
  NSFItemSetText(note, "From", "CN=Hanako Sato/O=Acme", MAXWORD);
  std::string subject = text::utf8ToLmbcs("Rich text sample / リッチテキスト").bytes();
  NSFItemSetText(note, "Subject", subject.data(), static_cast<WORD>(subject.size()));
  TIMEDATE now{};
  OSCurrentTIMEDATE(&now);
  NSFItemSetTime(note, "PostedDate", &now);

  // A 2x2 GIF, red and blue in a checker: two colours, LZW minimum code size 2.
  static const unsigned char kGif[] = {
      'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, ',', 0, 0, 0, 0, 2, 0, 2, 0, 0,
      2, 3, 0x44, 0x02, 0x05, 0, ';'};
  fixture::NotesBitmap bitmap;
  bitmap.width = 16;
  bitmap.height = 4;
  bitmap.colours = {{255, 255, 255}, {0, 0, 160}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) bitmap.pixels.push_back(static_cast<WORD>((x / 4 + y) % 2));
  fixture::RichText rt;
  rt.paragraphStyle(1)
      .text(u"Plain, ", fixture::fontId(1))
      .text(u"bold", fixture::fontId(1, fixture::FONT_BOLD))
      .text(u" and red italic ", fixture::fontId(1, fixture::FONT_ITALIC, 2))
      .text(u"in a named font", fixture::fontId(5, 0, 0, 12))
      .paragraph()
      .urlLink("https://www.example.com/", u"a web page")
      .paragraph()
      .fileHotspot("file0000", u"readme.txt")
      .paragraph()
      .docLink(0, u"This document")
      .paragraph();
  fixture::firstSampleTable(rt)
      .image(1, 2, 2, std::string_view(reinterpret_cast<const char*>(kGif), sizeof kGif))
      .bitmap(bitmap)
      .paragraph();
  for (std::string_view piece : segments(rt.records(), 40000))
    check(NSFItemAppend(note, ITEM_SIGN, "Body", 4, TYPE_COMPOSITE, piece.data(), static_cast<DWORD>(piece.size())),
          "cannot write the body");
  std::string fonts = fixture::fontTableValue({{5, 0x22, "Acme Gothic"}});
  check(NSFItemAppend(note, 0, "$Fonts", 6, TYPE_COMPOSITE, fonts.data(), static_cast<DWORD>(fonts.size())),
        "cannot write $Fonts");
  std::string folder = os::createTempFolder("nsfstub");
  std::string readme = folder + "/readme.txt";
  {
    std::ofstream out(readme, std::ios::binary);
    out << "An attachment of the rich-text sample.\r\n";
  }
  STATUS attached = NSFNoteAttachFile(note, "$FILE", 5, readme.c_str(), "file0000", 0);
  std::filesystem::remove_all(folder);
  check(attached, "cannot attach readme.txt");
  check(NSFNoteUpdate(note, 0), "cannot save the note");
  // "$Links" points at the document itself, so it needs the saved UNID.
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  DBREPLICAINFO replica{};
  NSFDbReplicaInfoGet(database.handle(), &replica);
  NOTELINK self{};
  self.File = replica.ID;
  self.Note = UNID{oid.File, oid.Note};
  std::string links = fixture::linkTableValue({self});
  check(NSFItemAppend(note, 0, "$Links", 6, TYPE_NOTELINK_LIST, links.data(), static_cast<DWORD>(links.size())),
        "cannot write $Links");
  return saveAndPrintId(note);
}

// A second rich-text memo with the record kinds the first lacks: text
// effects, an exported link (to the memo itself), a button, a section bar, a
// later kind of URL hot spot, and 8-, 16- and 1-bit Notes bitmaps with
// patterns, a JPEG and a BMP beside a GIF.
int addSample2(const std::string& db) {
  Database database(db);
  NOTEHANDLE note = NULLHANDLE;
  check(NSFNoteCreate(database.handle(), &note), "cannot create a note");
  NSFItemSetText(note, "Form", "Memo", MAXWORD);
  NSFItemSetText(note, "From", "CN=Hanako Sato/O=Acme", MAXWORD);
  std::string subject = text::utf8ToLmbcs("Rich text sample 2 / 図と表").bytes();
  NSFItemSetText(note, "Subject", subject.data(), static_cast<WORD>(subject.size()));
  TIMEDATE now{};
  OSCurrentTIMEDATE(&now);
  NSFItemSetTime(note, "PostedDate", &now);
  // The exported link names the memo itself, so the Body follows the first save.
  check(NSFNoteUpdate(note, 0), "cannot save the note");
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  DBREPLICAINFO replica{};
  NSFDbReplicaInfoGet(database.handle(), &replica);
  NOTELINK self{};
  self.File = replica.ID;
  self.Note = UNID{oid.File, oid.Note};
  fixture::RichText rt = fixture::sample2Body(self);
  for (std::string_view piece : segments(rt.records(), 40000))
    check(NSFItemAppend(note, ITEM_SIGN, "Body", 4, TYPE_COMPOSITE, piece.data(), static_cast<DWORD>(piece.size())),
          "cannot write the body");
  return saveAndPrintId(note);
}

int unread(const std::string& db, const std::string& user) {
  Database database(db);
  std::string name = text::utf8ToLmbcs(user).bytes();
  DHANDLE table = NULLHANDLE;
  check(NSFDbGetUnreadNoteTable(database.handle(), name.data(), static_cast<WORD>(name.size()), 1, &table),
        "cannot read the unread table");
  check(NSFDbUpdateUnread(database.handle(), table), "cannot update the unread table");
  NOTEID id = 0;
  for (BOOL first = 1; IDScan(table, first, &id); first = 0) std::printf("%08X\n", id);
  IDDestroyTable(table);
  return 0;
}

// ---- Many mails at once

// add-mails DB --count N [--from NAME] [--to NAME] [--subject TEXT] [--body TEXT]:
// N plain memos written in one transaction (fast enough for load tests),
// numbered in Subject and Body; prints their note IDs.
int addMails(fixture::DataFolder& data, const std::string& db, const std::vector<std::string>& args) {
  fixture::Mail model;
  model.from = u"CN=Hanako Sato/O=Acme";
  model.sendTo = {u"CN=Taro Yamada/O=Acme"};
  model.subject = u"Generated mail";
  model.body = {u"A generated mail."};
  OSCurrentTIMEDATE(&model.posted);
  model.delivered = model.posted;
  long count = -1;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 == args.size()) throw Failure(args[i] + " needs a value");
    std::u16string value = text::utf8ToUtf16(args[i + 1]);
    if (args[i] == "--count") {
      char* end = nullptr;
      count = std::strtol(args[i + 1].c_str(), &end, 10);
      if (*end != '\0' || count < 0 || count > 1000000) throw Failure("--count takes a number from 0 to 1000000");
    } else if (args[i] == "--from") {
      model.from = value;
    } else if (args[i] == "--to") {
      model.sendTo = {value};
    } else if (args[i] == "--subject") {
      model.subject = value;
    } else if (args[i] == "--body") {
      model.body = {value};
    } else {
      throw Failure("add-mails does not know " + args[i]);
    }
  }
  if (count < 0) throw Failure("add-mails DB --count N [--from NAME] [--to NAME] [--subject TEXT] [--body TEXT]");
  std::optional<fixture::DatabaseBuilder> builder;
  try {
    builder.emplace(fixture::openDatabase(data, db));
  } catch (const std::exception& e) {
    throw Failure("cannot open " + db + " (" + e.what() + ")");
  }
  std::string out;
  for (NOTEID id : fixture::addNumberedMails(*builder, model, static_cast<int>(count))) {
    char line[16];
    std::snprintf(line, sizeof line, "%08X\n", id);
    out += line;
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}

// The router's delivery, which the stand-in lacks: every document waiting in
// the mail box goes into the mail database.
int deliver(const std::string& box, const std::string& db) {
  Database mailBox(box);
  Database mailDb(db);
  for (NOTEID id : fixture::deliverMailBox(mailBox.handle(), mailDb.handle())) std::printf("%08X\n", id);
  return 0;
}

// init-program DIR: the program folder of an installed Notes client as the
// system sees it: the client library the launcher probes for (the API itself
// is linked into PARVANEMAIN, so the file only has to be there) and an
// executable stand-in for the client, which reports its start and ends.
int initProgram(const std::string& folder) {
  std::filesystem::create_directories(folder);
  os::replaceFile(os::joinPath(folder, "NNOTES.DLL"), "Notes client library stand-in (nsfstub init-program)\n", 0644);
  os::replaceFile(os::joinPath(folder, "Notes.exe"),
                  "#!/bin/sh\n"
                  "# Notes client stand-in (nsfstub init-program): reports its start and ends.\n"
                  "printf 'Notes.exe: started in %s' \"$(pwd)\" >&2\n"
                  "for argument in \"$@\"; do printf ' [%s]' \"$argument\" >&2; done\n"
                  "printf '\\n' >&2\n",
                  0755);
  return 0;
}

// The usage on stderr for a wrong command line (status 2), on stdout when
// asked for (status 0).
int usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: nsfstub [--data DIR] init [USER [PASSWORD]] | import-eml DB FILE |\n"
               "       add-person DB FULLNAME ADDRESS [OTHER-NAME...] [--kanji NAME] [--first NAME]\n"
               "         [--last NAME] [--comment TEXT] | set-ini KEY VALUE |\n"
               "       add-sample DB | add-sample2 DB | ls DB | dump DB NOTEID | unread DB USER |\n"
               "       add-mails DB --count N [--from NAME] [--to NAME] [--subject TEXT] [--body TEXT] |\n"
               "       deliver MAILBOX DB | init-program DIR\n");
  return asked ? 0 : 2;
}

// Whether the command exists and takes that many arguments: checked before
// anything is written, so that a mistyped command leaves no data folder behind.
bool knownCommand(const std::string& command, std::size_t count) {
  if (command == "init") return count <= 2;
  if (command == "add-mails") return count >= 1;
  if (command == "add-person") return count >= 3;
  if (command == "ls" || command == "add-sample" || command == "add-sample2" || command == "init-program")
    return count == 1;
  if (command == "set-ini" || command == "import-eml" || command == "dump" || command == "unread" ||
      command == "deliver")
    return count == 2;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string data = std::getenv("NOTES_DATA") ? std::getenv("NOTES_DATA") : ".";
  if (args.size() >= 2 && args[0] == "--data") {
    data = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return usage();
  std::string command = args[0];
  if (command == "--help" || command == "-h" || command == "help") return usage(true);
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (!knownCommand(command, rest.size())) return usage();
  try {
    if (command == "init-program" && rest.size() == 1) return initProgram(rest[0]);
    fixture::DataFolder folder(data);
    if (command == "init") return init(folder, rest);
    if (command == "set-ini" && rest.size() == 2) {
      folder.setIni(rest[0], text::utf8ToCp932(rest[1]));
      return 0;
    }
    if (command == "add-mails" && rest.size() >= 1) return addMails(folder, rest[0], {rest.begin() + 1, rest.end()});
    Session session(folder.path());
    if (command == "import-eml" && rest.size() == 2) return importEml(rest[0], rest[1]);
    if (command == "add-person" && rest.size() >= 3) return addPerson(rest[0], {rest.begin() + 1, rest.end()});
    if (command == "ls" && rest.size() == 1) return ls(rest[0]);
    if (command == "add-sample" && rest.size() == 1) return addSample(rest[0]);
    if (command == "add-sample2" && rest.size() == 1) return addSample2(rest[0]);
    if (command == "dump" && rest.size() == 2) return dump(rest[0], rest[1]);
    if (command == "unread" && rest.size() == 2) return unread(rest[0], rest[1]);
    if (command == "deliver" && rest.size() == 2) return deliver(rest[0], rest[1]);
    return usage();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nsfstub: %s\n", e.what());
    return 1;
  }
}
