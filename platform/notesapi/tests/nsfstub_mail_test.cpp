// nsfstub's Person options, its mail import and its generated mails, read
// back through the API.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/mailsyntax/parameters.h"
#include "platform/notesapi/fixture.h"
#include "platform/notesapi/notesapi.h"
#include "platform/os/tempfiles.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

using namespace parvane;
using namespace parvane::notesapi;

namespace {

struct ToolRun {
  int status;
  std::string output;
};

ToolRun nsfstub(const std::string& data, const std::string& arguments) {
  std::string command = std::string(NSFSTUB_PATH) + " --data '" + data + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ToolRun run{-1, {}};
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  run.status = WEXITSTATUS(pclose(pipe));
  return run;
}

// A data folder made by `nsfstub init`, and a session over it for reading.
class NsfstubData : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = os::createTempFolder("nsfstub");
    data_ = root_ + "/data";
    ASSERT_EQ(nsfstub(data_, "init").status, 0);
    std::string arg = "=" + data_ + "/notes.ini";
    char* argv[] = {const_cast<char*>("test"), arg.data()};
    ASSERT_EQ(NotesInitExtended(2, argv), NOERROR);
  }
  void TearDown() override {
    NotesTerm();
    std::filesystem::remove_all(root_);
  }
  // The text of an item of a note (UTF-8, lists joined by ";"); "<missing>" when absent.
  std::string itemText(const char* db, NOTEID id, const char* item) {
    DBHANDLE handle = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen(db, &handle), NOERROR);
    EXPECT_EQ(NSFNoteOpen(handle, id, 0, &note), NOERROR);
    std::string out = "<missing>";
    BLOCKID b{}, v{};
    WORD type = 0;
    DWORD length = 0;
    if (NSFItemInfo(note, item, static_cast<WORD>(std::strlen(item)), &b, &type, &v, &length) == NOERROR) {
      char buffer[4096];
      NSFItemConvertToText(note, item, buffer, sizeof buffer, ';');
      out = text::utf16ToUtf8(text::lmbcsToUtf16(text::Lmbcs(std::string(buffer))));
    }
    NSFNoteClose(note);
    NSFDbClose(handle);
    return out;
  }
  WORD itemType(const char* db, NOTEID id, const char* item) {
    DBHANDLE handle = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen(db, &handle), NOERROR);
    EXPECT_EQ(NSFNoteOpen(handle, id, 0, &note), NOERROR);
    BLOCKID b{}, v{};
    WORD type = 0;
    DWORD length = 0;
    NSFItemInfo(note, item, static_cast<WORD>(std::strlen(item)), &b, &type, &v, &length);
    NSFNoteClose(note);
    NSFDbClose(handle);
    return type;
  }
  // The text runs of the rich-text Body as `nsfstub dump` shows them, joined (UTF-8).
  std::string bodyText(const char* db, NOTEID id) {
    char number[16];
    std::snprintf(number, sizeof number, "%08X", id);
    const std::string dump = nsfstub(data_, std::string("dump ") + db + " " + number).output;
    std::string text;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
      const size_t face = line.find("  text face ");
      if (face == std::string::npos) continue;
      const size_t colon = line.find(": ", face);
      if (colon == std::string::npos) continue;
      std::string run = line.substr(colon + 2);  // shown in quotes
      if (run.size() >= 2 && run.front() == '"' && run.back() == '"') run = run.substr(1, run.size() - 2);
      text += run;
    }
    return text;
  }
  // The note ID a command printed last (warnings may come before it).
  static NOTEID idOf(const ToolRun& run) {
    size_t end = run.output.find_last_not_of('\n');
    size_t start = run.output.find_last_of('\n', end);
    return static_cast<NOTEID>(std::stoul(run.output.substr(start == std::string::npos ? 0 : start + 1), nullptr, 16));
  }

  std::string root_, data_;
};

}  // namespace

TEST_F(NsfstubData, AddPersonTakesTheNameOptionsAnywhereAfterTheDatabase) {
  ToolRun person = nsfstub(data_,
                           "add-person names.nsf --kanji '佐藤 花子' 'CN=Hanako Sato/O=Acme' hanako@acme.example "
                           "--first Hanako --last Sato 'Hanako Sato' --comment 'E-MAIL=hs@example.org'");
  ASSERT_EQ(person.status, 0) << person.output;
  NOTEID id = idOf(person);
  EXPECT_EQ(itemText("names.nsf", id, "FullName"), "CN=Hanako Sato/O=Acme;Hanako Sato");
  EXPECT_EQ(itemText("names.nsf", id, "InternetAddress"), "hanako@acme.example");
  EXPECT_EQ(itemText("names.nsf", id, "KanjiName"), "佐藤 花子");
  EXPECT_EQ(itemText("names.nsf", id, "FirstName"), "Hanako");
  EXPECT_EQ(itemText("names.nsf", id, "LastName"), "Sato");
  EXPECT_EQ(itemText("names.nsf", id, "Comment"), "E-MAIL=hs@example.org");

  ToolRun bare = nsfstub(data_, "add-person names.nsf 'CN=Jiro Ito/O=Acme' jiro@acme.example");
  ASSERT_EQ(bare.status, 0) << bare.output;
  EXPECT_EQ(itemText("names.nsf", idOf(bare), "KanjiName"), "<missing>");
  // An option without its value is refused, and nothing is added.
  ToolRun refused = nsfstub(data_, "add-person names.nsf 'CN=Jiro Ito/O=Acme' jiro@acme.example --comment");
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("--comment needs a value"), std::string::npos) << refused.output;
}

TEST_F(NsfstubData, ImportEmlStoresDecodedHeadersAndThePostedDate) {
  struct Case {
    const char* headers;
    std::vector<std::pair<const char*, std::string>> items;  // item, text
    std::optional<TIMEDATE> posted;
  };
  const Case cases[] = {
      {"From: =?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <taro@acme.example>\r\n"
       "To: =?shift_jis?B?jbKToQ==?= <sato@acme.example>, \"Ito, Jiro\" <jiro@acme.example>\r\n"
       "Cc: =?utf-8?b?5Lya6K2w?= <kaigi@acme.example>\r\n"
       // A character cut across two words, a plain run and a word of an unknown charset.
       "Subject: =?UTF-8?Q?=E4=BC=9A=E8?=\r\n =?UTF-8?Q?=AD=B0?= の件 =?x-bogus?B?QUJD?=\r\n"
       "Date: Tue, 7 Apr 2026 18:05:09 +0900\r\n",
       {{"From", "山田 太郎 <taro@acme.example>"},
        {"SendTo", "佐藤 <sato@acme.example>;\"Ito, Jiro\" <jiro@acme.example>"},
        {"CopyTo", "会議 <kaigi@acme.example>"},
        {"Subject", "会議 の件 =?x-bogus?B?QUJD?="}},
       fixture::timeDate(2026, 4, 7, 18, 5, 9, 540)},
      // Q words with "_" for a blank; no seconds; a zone west of Greenwich.
      {"From: plain@acme.example\r\nSubject: =?iso-8859-1?q?caf=E9_au_lait?=\r\nDate: 7 Apr 2026 01:02 -0430\r\n",
       {{"From", "plain@acme.example"}, {"Subject", "café au lait"}},
       fixture::timeDate(2026, 4, 7, 1, 2, 0, -270)},
      {"From: plain@acme.example\r\nSubject: old zone\r\nDate: Mon, 6 Apr 26 23:59:59 EST\r\n",
       {{"Subject", "old zone"}},
       fixture::timeDate(2026, 4, 6, 23, 59, 59, -300)},
      // Line breaks and other control characters decoded into a name stay
      // with their address as blanks; a line break decoded into an entry
      // that is no mailbox, or left bare in an address, is a blank too.
      {"From: =?UTF-8?B?VGFybwlZYW1hZGE=?= <taro@acme.example>\r\n"
       "To: =?UTF-8?B?TGluZQ0KQnJlYWs=?= <lb@acme.example>, c@acme.example\r\n"
       "Cc: =?UTF-8?B?TGluZQ0KQnJlYWs=?=:;, =?UTF-8?B?QQ==?= <\"x\ry\"@acme.example>\r\n"
       "Date: Tue, 7 Apr 2026 18:05:09 +0900\r\n",
       {{"From", "Taro Yamada <taro@acme.example>"},
        {"SendTo", "Line  Break <lb@acme.example>;c@acme.example"},
        {"CopyTo", "Line  Break:;;A <\"x y\"@acme.example>"}},
       fixture::timeDate(2026, 4, 7, 18, 5, 9, 540)},
      // A Date that is no date sets no PostedDate (the import goes on).
      {"From: plain@acme.example\r\nSubject: no date\r\nDate: 31 Feb 2026 10:00:00 +0000\r\n",
       {{"Subject", "no date"}, {"PostedDate", "<missing>"}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    std::ofstream(root_ + "/in.eml", std::ios::binary) << c.headers << "\r\nbody\r\n";
    ToolRun run = nsfstub(data_, "import-eml mail/user.nsf '" + root_ + "/in.eml'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("no PostedDate") != std::string::npos, !c.posted) << run.output;
    NOTEID id = idOf(run);
    for (const auto& [item, expected] : c.items) EXPECT_EQ(itemText("mail/user.nsf", id, item), expected) << item;
    if (!c.posted) continue;
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("mail/user.nsf", &db), NOERROR);
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    TIMEDATE posted{};
    EXPECT_TRUE(NSFItemGetTime(note, "PostedDate", &posted));
    // The same instant and the sender's zone.
    EXPECT_EQ(posted.Innards[0], c.posted->Innards[0]);
    EXPECT_EQ(posted.Innards[1], c.posted->Innards[1]);
    NSFNoteClose(note);
    NSFDbClose(db);
  }
}

TEST_F(NsfstubData, AddMailsWritesNumberedUnreadMemos) {
  ToolRun run = nsfstub(data_, "add-mails 'MAIL\\USER.NSF' --count 3 --subject 'お知らせ' --to 'CN=Jiro Ito/O=Acme'");
  ASSERT_EQ(run.status, 0) << run.output;
  std::vector<NOTEID> ids;
  for (size_t at = 0; at + 9 <= run.output.size(); at += 9)
    ids.push_back(static_cast<NOTEID>(std::stoul(run.output.substr(at, 8), nullptr, 16)));
  ASSERT_EQ(ids.size(), 3u) << run.output;
  for (size_t n = 1; n <= ids.size(); ++n) {
    NOTEID id = ids[n - 1];
    EXPECT_EQ(itemText("mail/user.nsf", id, "Subject"), "お知らせ " + std::to_string(n));
    EXPECT_EQ(itemText("mail/user.nsf", id, "SendTo"), "CN=Jiro Ito/O=Acme");
    EXPECT_EQ(itemText("mail/user.nsf", id, "Form"), "Memo");
    EXPECT_NE(itemText("mail/user.nsf", id, "PostedDate"), "<missing>");
  }
  ToolRun unread = nsfstub(data_, "unread mail/user.nsf 'CN=Taro Yamada/O=Acme'");
  EXPECT_EQ(unread.output, run.output);

  for (const char* bad :
       {"add-mails mail/user.nsf", "add-mails mail/user.nsf --count -1", "add-mails mail/user.nsf --count 2x",
        "add-mails mail/user.nsf --count 1 --colour red", "add-mails mail/missing.nsf --count 1"}) {
    ToolRun refused = nsfstub(data_, bad);
    EXPECT_EQ(refused.status, 1) << bad << ": " << refused.output;
  }
  EXPECT_EQ(nsfstub(data_, "unread mail/user.nsf 'CN=Taro Yamada/O=Acme'").output, run.output);
}

// A plain body is stored as the text it says, whatever its transfer encoding
// and charset; a charset nobody knows keeps the message as MIME. Folded
// headers keep their blanks, and a second To or Cc adds its addresses.
TEST_F(NsfstubData, ImportEmlReadsThePlainBodyByItsCharset) {
  struct Case {
    const char* what;
    std::string headers, body;
    const char* text;  // the Body's text (UTF-8); nullptr: kept as MIME
  } cases[] = {
      {"ISO-2022-JP", "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n",
       "\x1b\x24\x42\x49\x3d\x25\x3d\x46\x7c\x4b\x5c\x1b\x28\x42\r\n", "表ソ日本"},
      {"ISO-2022-JP with half-width kana", "Content-Type: text/plain; charset=\"iso-2022-jp\"\r\n",
       "\x1b\x28\x49\x3f\x4c\x44\x1b\x24\x42\x49\x3d\x1b\x28\x42\r\n", "ｿﾌﾄ表"},
      {"Shift_JIS with CP932 extensions in Base64",
       "Content-Type: text/plain; charset=Shift_JIS\r\nContent-Transfer-Encoding: base64\r\n", "h0CHiu7g\r\n",
       "①㈱髙"},
      {"EUC-JP in quoted-printable",
       "Content-Type: text/plain; charset=euc-jp\r\nContent-Transfer-Encoding: quoted-printable\r\n",
       "=C9=BD=A5=BD =\r\nend\r\n", "表ソ end"},
      {"UTF-8 in Base64", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: BASE64\r\n",
       "6KGo772/\r\n", "表ｿ"},
      {"ISO-8859-2", "Content-Type: text/plain; charset=iso-8859-2\r\nContent-Transfer-Encoding: 8bit\r\n",
       "\xa3\xf3\x64\xbc\r\n", "Łódź"},
      {"Windows-1251", "Content-Type: text/plain; charset=windows-1251\r\n", "\xcf\xf0\xe8\xe2\xe5\xf2\r\n",
       "Привет"},
      {"no charset, plain ASCII", "", "plain\r\n", "plain"},
      {"unknown charset", "Content-Type: text/plain; charset=x-nobody\r\n", "abc\r\n", nullptr},
      {"bytes the charset cannot hold", "Content-Type: text/plain; charset=us-ascii\r\n", "caf\xe9\r\n", nullptr},
      // A type nobody can read is text/plain, its parameters still count.
      {"a type in angle brackets", "Content-Type: <html>\r\n", "plain\r\n", "plain"},
      {"a type without a slash", "Content-Type: text; charset=iso-8859-2\r\n", "\xa3\r\n", "Ł"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(root_ + "/in.eml", std::ios::binary)
        << "From: a@acme.example\r\nTo: b@acme.example\r\nSubject: x\r\nMIME-Version: 1.0\r\n" << c.headers << "\r\n"
        << c.body;
    ToolRun run = nsfstub(data_, "import-eml mail/user.nsf '" + root_ + "/in.eml'");
    ASSERT_EQ(run.status, 0) << run.output;
    const NOTEID id = idOf(run);
    EXPECT_EQ(itemType("mail/user.nsf", id, "Body"), c.text ? TYPE_COMPOSITE : TYPE_MIME_PART);
    if (c.text) {
      EXPECT_EQ(bodyText("mail/user.nsf", id), c.text);
    }
  }

  std::ofstream(root_ + "/in.eml", std::ios::binary)
      << "From: a@acme.example\r\nTo: b@acme.example,\r\n\tc@acme.example\r\nCc: d@acme.example\r\n"
         "Subject: folded\r\n\tsubject\r\nTo: e@acme.example\r\nCc: \"Doe, F\" <f@acme.example>\r\n\r\nbody\r\n";
  ToolRun run = nsfstub(data_, "import-eml mail/user.nsf '" + root_ + "/in.eml'");
  ASSERT_EQ(run.status, 0) << run.output;
  const NOTEID id = idOf(run);
  EXPECT_EQ(itemText("mail/user.nsf", id, "Subject"), "folded\tsubject");
  EXPECT_EQ(itemText("mail/user.nsf", id, "SendTo"), "b@acme.example;c@acme.example;e@acme.example");
  EXPECT_EQ(itemText("mail/user.nsf", id, "CopyTo"), "d@acme.example;\"Doe, F\" <f@acme.example>");
}

// A line that is no header field ends the headers even without the empty
// line before the body: it is the body's first line, not a header lost. An
// mbox "From " line before the headers is no part of the mail.
TEST_F(NsfstubData, ImportEmlStartsTheBodyAtTheFirstLineThatIsNoHeader) {
  struct Case {
    const char* what;
    std::string mail;
    const char* subject;
    std::vector<const char*> bodyHolds;  // plain Body: texts it holds
    const char* mimeData;                // MIME Body: the root's decoded data; nullptr: plain
  } cases[] = {
      {"no header at all", "Send list submissions to\r\n\tlist@zzz.example\r\n\r\nhello\r\n", "",
       {"Send list submissions to", "list@zzz.example", "hello"}, nullptr},
      {"no empty line after the headers",
       "From: a@acme.example\r\nSubject: here\r\ncounter to the rule, no empty line\r\nsecond\r\n", "here",
       {"counter to the rule, no empty line", "second"}, nullptr},
      {"a blank before the colon is no field name", "From: a@acme.example\r\nSubject: x\r\nnot a field: value\r\n",
       "x", {"not a field: value"}, nullptr},
      {"an mbox From line", "From a@acme.example Fri Apr 06 16:46:09 2001\r\nFrom: a@acme.example\r\n"
       "Subject: enveloped\r\n\r\nbody\r\n", "enveloped", {"body"}, nullptr},
      {"MIME without the empty line",
       "From a@acme.example Fri Apr 06 16:46:09 2001\nFrom: a@acme.example\nSubject: html\nMIME-Version: 1.0\n"
       "Content-Type: text/html\n<p>html</p>\n", "html", {}, "<p>html</p>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(root_ + "/in.eml", std::ios::binary) << c.mail;
    ToolRun run = nsfstub(data_, "import-eml mail/user.nsf '" + root_ + "/in.eml'");
    ASSERT_EQ(run.status, 0) << run.output;
    const NOTEID id = idOf(run);
    EXPECT_EQ(itemText("mail/user.nsf", id, "Subject"), c.subject);
    EXPECT_EQ(itemType("mail/user.nsf", id, "Body"), c.mimeData ? TYPE_MIME_PART : TYPE_COMPOSITE);
    const std::string body = bodyText("mail/user.nsf", id);
    for (const char* text : c.bodyHolds) EXPECT_NE(body.find(text), std::string::npos) << text << " in " << body;
    if (!c.mimeData) continue;
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    DHANDLE dir = NULLHANDLE, data = NULLHANDLE;
    MIMEENTITY root = 0;
    DWORD length = 0;
    ASSERT_EQ(NSFDbOpen("mail/user.nsf", &db), NOERROR);
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    ASSERT_EQ(MIMEOpenDirectory(note, &dir), NOERROR);
    ASSERT_EQ(MIMEGetRootEntity(dir, &root), NOERROR);
    EXPECT_EQ(MIMEEntityContentSubtype(root), MIME_SUBTYPE_HTML);
    ASSERT_EQ(MIMEGetDecodedEntityData(note, root, 0, 0xFFFF, &data, &length), NOERROR);
    EXPECT_EQ(std::string(static_cast<const char*>(OSLockObject(data)), length), c.mimeData);
    OSUnlockObject(data);
    OSMemFree(data);
    MIMEFreeDirectory(dir);
    NSFNoteClose(note);
    NSFDbClose(db);
  }
}

// A mail whose only body is a file (sent as an attachment, or naming a file)
// is that file, whatever its type: the document keeps the message as MIME,
// so the file keeps its name and bytes and no text of it lands in a
// rich-text Body.
TEST_F(NsfstubData, ImportEmlKeepsABodyThatIsOnlyAFileAsThatFile) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  struct Case {
    const char* what;
    std::string headers, body;
    std::string name, bytes;
    bool attachment;  // Content-Disposition: attachment
  } cases[] = {
      {"text/plain as an attachment",
       "Content-Type: text/plain; charset=us-ascii\r\nContent-Disposition: attachment; filename=\"report.csv\"\r\n",
       "item,count\r\ndisplay,3\r\n", "report.csv", "item,count\r\ndisplay,3\r\n", true},
      {"text/plain in Base64, the name in RFC 2231 form",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment; filename*=UTF-8''%E8%A1%A8.csv\r\n",
       "YSwxDQo=\r\n", "表.csv", "a,1\r\n", true},
      {"application/octet-stream in Base64",
       "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment; filename=\"data.bin\"\r\n",
       "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xN\r\n"
       "Tk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqb\r\n"
       "nJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp\r\n"
       "6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==\r\n",
       "data.bin", binary, true},
      {"inline text that names a file", "Content-Type: text/plain; name=\"notes.txt\"\r\n", "note\r\n",
       "notes.txt", "note\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(root_ + "/in.eml", std::ios::binary)
        << "From: a@acme.example\r\nTo: b@acme.example\r\nSubject: file\r\nMIME-Version: 1.0\r\n" << c.headers
        << "\r\n" << c.body;
    ToolRun run = nsfstub(data_, "import-eml mail/user.nsf '" + root_ + "/in.eml'");
    ASSERT_EQ(run.status, 0) << run.output;
    const NOTEID id = idOf(run);
    EXPECT_EQ(itemType("mail/user.nsf", id, "Body"), TYPE_MIME_PART);
    EXPECT_EQ(bodyText("mail/user.nsf", id), "");
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    DHANDLE dir = NULLHANDLE;
    MIMEENTITY root = 0;
    ASSERT_EQ(NSFDbOpen("mail/user.nsf", &db), NOERROR);
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    ASSERT_EQ(MIMEOpenDirectory(note, &dir), NOERROR);
    ASSERT_EQ(MIMEGetRootEntity(dir, &root), NOERROR);
    auto read = [](DHANDLE handle, DWORD length) {
      std::string out(static_cast<const char*>(OSLockObject(handle)), length);
      OSUnlockObject(handle);
      OSMemFree(handle);
      return out;
    };
    auto header = [&](const char* name) {
      DHANDLE value = NULLHANDLE;
      DWORD length = 0;
      EXPECT_EQ(MIMEEntityGetHeader(root, name, &value, &length), NOERROR);
      return read(value, length);
    };
    EXPECT_EQ(text::utf16ToUtf8(mailsyntax::AttachmentFileName(header("Content-Type"), header("Content-Disposition"))),
              c.name);
    DWORD flags = 0;
    EXPECT_EQ(MIMEGetEntityPartFlags(note, root, &flags), NOERROR);
    EXPECT_EQ((flags & MIME_PART_ATTACHMENT) != 0, c.attachment);
    DHANDLE data = NULLHANDLE;
    DWORD length = 0;
    ASSERT_EQ(MIMEGetDecodedEntityData(note, root, 0, 0xFFFF, &data, &length), NOERROR);
    EXPECT_EQ(read(data, length), c.bytes);
    MIMEFreeDirectory(dir);
    NSFNoteClose(note);
    NSFDbClose(db);
  }
}
