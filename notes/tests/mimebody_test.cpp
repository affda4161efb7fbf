// A document's MIME text and the attachments no rich text lists: every part
// and closing delimiter of a MIME Body, and every attachment of a document
// reaching the mail exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "mailtext/tests/python_email.h"
#include "notes/database.h"
#include "notes/errors.h"
#include "notes/note.h"
#include "notes/richtext.h"
#include "platform/text/cp932.h"
#include "tests/notes_fixture.h"

using namespace parvane::notes;
using parvane::mailtext::pycheck::parseWithPython;
using parvane::notesapi::fixture::Mail;
using parvane::notesapi::fixture::RichText;

namespace {

std::string base64Lines(std::string_view bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out, line;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    line += kAlphabet[n >> 18];
    line += kAlphabet[(n >> 12) & 63];
    line += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    line += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    if (line.size() == 76) out += line + "\r\n", line.clear();
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

// Bytes of every value, the same for a seed.
std::string fileBytes(size_t size, int seed) {
  std::string out;
  for (size_t i = 0; i < size; ++i) out += static_cast<char>((i * 7 + i / 253 + seed) % 256);
  return out;
}

const std::string kReport = fileBytes(3000, 1);
const std::string kData = fileBytes(70000, 2);  // longer than one MIME part item holds
const std::string kPicture = "\x89PNG\r\n\x1a\n" + fileBytes(600, 3);

// A mail with a text part, an HTML part with an inline picture (a nested
// multipart with its own closing delimiter) and two attachments.
std::string mimeMessage() {
  return "From: Hanako Sato <hanako@acme.example>\r\n"
         "Subject: two files and a picture\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
         "\r\n"
         "This is a multi-part message in MIME format.\r\n"
         "--outer\r\n"
         "Content-Type: multipart/related; boundary=\"rel\"; type=\"text/html\"\r\n"
         "\r\n"
         "--rel\r\n"
         "Content-Type: text/html; charset=\"UTF-8\"\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n"
         "\r\n"
         "<p>=E4=BC=9A=E8=AD=B0<img src=3D\"cid:pic1@acme.example\"></p>\r\n"
         "--rel\r\n"
         "Content-Type: image/png; name=\"pic.png\"\r\n"
         "Content-ID: <pic1@acme.example>\r\n"
         "Content-Disposition: inline; filename=\"pic.png\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         base64Lines(kPicture) +
         "--rel--\r\n"
         "\r\n"
         "--outer\r\n"
         "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         base64Lines(kReport) +
         "--outer\r\n"
         "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
         "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         base64Lines(kData) +
         "--outer--\r\n"
         "epilogue\r\n";
}

// A MIME Body with files and no text part at all.
std::string filesOnlyMessage() {
  return "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"only\"\r\n"
         "\r\n"
         "--only\r\n"
         "Content-Type: application/pdf; name=\"report.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         base64Lines(kReport) +
         "--only\r\n"
         "Content-Type: image/png\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         base64Lines(kPicture) + "--only--\r\n";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Files without a text part, named only the ways other mailers name them:
// RFC 2231 (charset, continuations), filename without name, an encoded word;
// one of them empty.
std::string namedFilesMessage() {
  return "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"n\"\r\n"
         "\r\n"
         "--n\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename*=UTF-8''%E8%A1%A8%E3%82%BD.bin\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         base64Lines(kReport) +
         "--n\r\n"
         "Content-Type: application/pdf\r\n"
         "Content-Disposition: attachment;\r\n"
         " filename*0*=iso-2022-jp''%1B%24%42%49%3D%1B%28%42;\r\n"
         "\tfilename*1=\".pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         base64Lines(kData) +
         "--n\r\n"
         "Content-Type: text/plain\r\n"
         "Content-Disposition: attachment; filename=\"empty.txt\"\r\n"
         "\r\n"
         "--n\r\n"
         "Content-Type: image/png; name=\"=?UTF-8?B?5YaZ55yfLnBuZw==?=\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         base64Lines(kPicture) + "--n--\r\n";
}

// Single-part Bodies that are not text: each passes whole.
const std::string kForwarded =
    "MIME-Version: 1.0\r\n"
    "Content-Type: message/rfc822\r\n"
    "\r\n"
    "From: a@example.org\r\n"
    "Subject: the forwarded one\r\n"
    "\r\n"
    "Enclosed text.\r\n";
const std::string kLoneHtml =
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/html; charset=UTF-8\r\n"
    "\r\n"
    "<p>HTML only</p>\r\n";

// A Body that is one file and no text.
const std::string kSingleFile =
    "MIME-Version: 1.0\r\n"
    "Content-Type: application/pdf; name=\"scan.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n" +
    base64Lines(kReport);

// Multipart Bodies that hold no file and no text with data: each passes
// whole, its structure kept.
const std::string kEmptyParts =
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"B\"\r\n"
    "\r\n"
    "--B\r\n"
    "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
    "\r\n"
    "\r\n"
    "--B\r\n"
    "Content-Type: text/html; charset=\"iso-8859-1\"\r\n"
    "\r\n"
    "\r\n"
    "--B\r\n"
    "Content-Type: multipart/mixed; boundary=\"I\"\r\n"
    "\r\n"
    "--I\r\n"
    "Content-Type: text/plain; charset=\"koi8-r\"\r\n"
    "\r\n"
    "\r\n"
    "--I--\r\n"
    "\r\n"
    "--B--\r\n";
const std::string kHtmlAfterEmptyText =
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/alternative; boundary=\"A\"\r\n"
    "\r\n"
    "--A\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "\r\n"
    "--A\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<p>only here</p>\r\n"
    "--A--\r\n";
const std::string kNoBoundary =
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"BOUNDARY\"\r\n"
    "\r\n"
    "Hi there,\r\n"
    "\r\n"
    "This is the text.\r\n";

// Text parts whose Content-Type cannot be read, each beside a named file.
const std::string kUnreadableTypes[] = {"<html>", "", "plain; charset=us-ascii"};
std::string unreadableTextMessage(const std::string& type) {
  return "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"U\"\r\n"
         "\r\n"
         "--U\r\n"
         "Content-Type: " + type + "\r\n"
         "\r\n"
         "The agenda is attached.\r\n"
         "--U\r\n"
         "Content-Type: application/pdf; name=\"agenda.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"agenda.pdf\"\r\n"
         "\r\n" +
         base64Lines(kReport) + "--U--\r\n";
}

class MimeBodyTest : public NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    auto mail = data().createDatabase("Mail01/Acme!!mail/taro.nsf", u"Taro");
    Mail m;
    m.from = u"CN=Hanako Sato/O=Acme";
    m.subject = u"MIME";
    inline_ = mail.addMimeMail(m, mimeMessage());
    inObjects_ = mail.addMimeMail(m, mimeMessage(), true);
    sealedObjects_ = mail.addMimeMail(m, mimeMessage(), true);
    mail.seal(sealedObjects_, data().path() + "/user.id");
    filesOnly_ = mail.addMimeMail(m, filesOnlyMessage(), true);
    singleFile_ = mail.addMimeMail(m, kSingleFile);
    namedFiles_ = mail.addMimeMail(m, namedFilesMessage(), true);
    forwarded_ = mail.addMimeMail(m, kForwarded);
    loneHtml_ = mail.addMimeMail(m, kLoneHtml);
    emptyParts_ = mail.addMimeMail(m, kEmptyParts);
    htmlAfterEmptyText_ = mail.addMimeMail(m, kHtmlAfterEmptyText);
    noBoundary_ = mail.addMimeMail(m, kNoBoundary);
    for (const std::string& type : kUnreadableTypes)
      unreadableText_.push_back(mail.addMimeMail(m, unreadableTextMessage(type), true));

    Mail plain;
    plain.subject = u"Plain text with files";
    plain.body = {u"See the files."};
    plain.attachments = {{"report.pdf", kReport}, {"data.bin", kData}};
    plainWithFiles_ = mail.addMail(plain);

    // Files the rich text lists (a hot spot in Body and in Footer, an OLE
    // object) and one that nothing lists.
    Mail rich;
    rich.subject = u"Rich text";
    RichText body;
    body.text(u"本文").paragraph().fileHotspot("file0000", u"計画.bin").ole("EXT00001", "Acme.Sheet.1");
    rich.richBody = body;
    RichText footer;
    footer.text(u"footer").fileHotspot("file0001", u"footer.txt");
    rich.richFooter = footer;
    rich.attachments = {{"file0000", kReport}, {"EXT00001", "ole bytes"}, {"file0001", "footer"}, {"loose.txt", kData}};
    rich_ = mail.addMail(rich);

    start();
    ASSERT_TRUE(db_.OpenMail());
    work_ = root_ + "/work";
    std::filesystem::create_directories(work_);
  }
  void TearDown() override {
    db_.Close();
    NotesTest::TearDown();
  }

  // Name and bytes of every attachment the document lists outside its rich text.
  std::map<std::string, std::string> unlisted(TNotesDocument& doc) {
    std::map<std::string, std::string> out;
    for (int i = 0; i < doc.GetUnlistedAttachmentCount(); ++i) {
      std::string path = work_ + "/" + std::to_string(i);
      doc.ExtractUnlistedAttachment(i, path);
      EXPECT_TRUE(out.emplace(doc.GetUnlistedAttachmentName(i), readFile(path)).second) << "listed twice";
    }
    return out;
  }

  TNotesDatabase db_;
  std::string work_;
  NOTEID inline_ = 0, inObjects_ = 0, sealedObjects_ = 0, filesOnly_ = 0, singleFile_ = 0, plainWithFiles_ = 0,
         rich_ = 0, namedFiles_ = 0, forwarded_ = 0, loneHtml_ = 0, emptyParts_ = 0, htmlAfterEmptyText_ = 0,
         noBoundary_ = 0;
  std::vector<NOTEID> unreadableText_;
};

}  // namespace

TEST_F(MimeBodyTest, TheRawMimeBodyIsTheWholeMessageJudgedByPython) {
  const std::string message = mimeMessage();
  for (NOTEID id : {inline_, inObjects_, sealedObjects_}) {
    SCOPED_TRACE(id);
    auto doc = TNotesDocument::CreateByID(&db_, id);
    ASSERT_FALSE(doc->NotReadable());
    // Every part, every closing delimiter, the epilogue: the message as it came.
    EXPECT_EQ(doc->RawMimeBody(), message);
    auto mail = parseWithPython(doc->RawMimeBody());
    EXPECT_TRUE(mail.defects.empty()) << mail.defects.front();
    ASSERT_EQ(mail.parts.size(), 4u);
    EXPECT_EQ(mail.parts[0].contentType, "text/html");
    EXPECT_NE(mail.parts[0].text.find("会議"), std::string::npos);
    const std::tuple<const char*, const char*, const std::string*> files[] = {
        {"image/png", "pic.png", &kPicture},
        {"application/pdf", "report.pdf", &kReport},
        {"application/octet-stream", "data.bin", &kData}};
    for (size_t i = 0; i < std::size(files); ++i) {
      const auto& [type, name, bytes] = files[i];
      EXPECT_EQ(mail.parts[i + 1].contentType, type);
      EXPECT_EQ(mail.parts[i + 1].fileName, name);
      EXPECT_TRUE(mail.parts[i + 1].payload == *bytes) << name;
    }
    // The attachments travel inside the MIME text, so nothing else lists them.
    EXPECT_EQ(doc->GetUnlistedAttachmentCount(), 0);
  }
}

TEST_F(MimeBodyTest, EveryAttachmentIsListedExactlyOnce) {
  {
    // A plain-text Body with files: no rich text lists them, so the document does.
    auto doc = TNotesDocument::CreateByID(&db_, plainWithFiles_);
    EXPECT_EQ(doc->GetAttachmentCount(), 2);
    auto files = unlisted(*doc);
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"report.pdf", kReport}, {"data.bin", kData}}));
  }
  {
    // The rich text lists three; the fourth object is listed by the document alone.
    auto doc = TNotesDocument::CreateByID(&db_, rich_);
    EXPECT_EQ(doc->GetAttachmentCount(), 4);
    std::vector<std::string> inRichText;
    for (const char* name : {"Body", "Footer"}) {
      TNotesRichTextItem item(doc.get(), name);
      for (int i = 0; i < item.GetAttachmentCount(); ++i) inRichText.push_back(item.GetAttachmentName(i));
    }
    std::sort(inRichText.begin(), inRichText.end());
    EXPECT_EQ(inRichText,
              (std::vector<std::string>{"EXT00001.FILE", "footer.txt", parvane::text::utf8ToCp932("計画.bin")}));
    EXPECT_EQ(unlisted(*doc), (std::map<std::string, std::string>{{"loose.txt", kData}}));
  }
  {
    // A MIME Body without a text part has no RawMimeBody: its files are
    // listed decoded, whether their bodies lie in objects or in the text,
    // and the objects that hold them are not listed a second time.
    auto doc = TNotesDocument::CreateByID(&db_, filesOnly_);
    EXPECT_EQ(doc->RawMimeBody(), "");
    EXPECT_EQ(unlisted(*doc), (std::map<std::string, std::string>{{"report.pdf", kReport}, {"ATT00002", kPicture}}));
  }
  {
    // Files named by Content-Disposition alone, in RFC 2231 form or by an
    // encoded word keep their names; the empty one is a file too.
    auto doc = TNotesDocument::CreateByID(&db_, namedFiles_);
    EXPECT_EQ(doc->RawMimeBody(), "");
    EXPECT_EQ(unlisted(*doc), (std::map<std::string, std::string>{{parvane::text::utf8ToCp932("表ソ.bin"), kReport},
                                                                   {parvane::text::utf8ToCp932("表.pdf"), kData},
                                                                   {"empty.txt", ""},
                                                                   {parvane::text::utf8ToCp932("写真.png"), kPicture}}));
  }
}

// A single-part Body that is not text travels as the whole message, like a
// text one: a lone file, an enclosed message, lone HTML.
TEST_F(MimeBodyTest, ASinglePartBodyPassesWhole) {
  const std::pair<NOTEID, std::string> cases[] = {
      {singleFile_, kSingleFile}, {forwarded_, kForwarded}, {loneHtml_, kLoneHtml}};
  for (const auto& [id, message] : cases) {
    auto doc = TNotesDocument::CreateByID(&db_, id);
    EXPECT_EQ(doc->RawMimeBody(), message);
    EXPECT_EQ(doc->GetUnlistedAttachmentCount(), 0) << "the content travels inside the MIME text";
  }
  const auto forwarded = parseWithPython(TNotesDocument::CreateByID(&db_, forwarded_)->RawMimeBody());
  EXPECT_TRUE(forwarded.defects.empty());
  ASSERT_EQ(forwarded.parts.size(), 1u);
  EXPECT_NE(forwarded.parts[0].text.find("Enclosed text."), std::string::npos);
}

// A multipart Body without text that has data but with no file either has
// nothing to go as attachments: it passes whole, so its parts (empty ones,
// HTML after an empty text) and its structure reach the mail, and a body
// that no boundary cuts keeps its text.
TEST_F(MimeBodyTest, AMultipartBodyWithoutFilesPassesWhole) {
  struct Case {
    NOTEID id;
    const std::string* message;
    std::vector<std::string> types;  // the leaves as Python's email reads them
    const char* payload;             // held by the first leaf
  } cases[] = {
      {emptyParts_, &kEmptyParts, {"text/plain", "text/html", "text/plain"}, ""},
      {htmlAfterEmptyText_, &kHtmlAfterEmptyText, {"text/plain", "text/html"}, ""},
      // Python keeps the type it cannot cut and reads the body as one payload.
      {noBoundary_, &kNoBoundary, {"multipart/mixed"}, "This is the text."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.message);
    auto doc = TNotesDocument::CreateByID(&db_, c.id);
    EXPECT_EQ(doc->RawMimeBody(), *c.message);
    EXPECT_EQ(doc->GetUnlistedAttachmentCount(), 0);
    const auto mail = parseWithPython(doc->RawMimeBody());
    std::vector<std::string> types;
    for (const auto& part : mail.parts) types.push_back(part.contentType);
    EXPECT_EQ(types, c.types);
    ASSERT_FALSE(mail.parts.empty());
    EXPECT_NE(mail.parts[0].payload.find(c.payload), std::string::npos);
  }
}

TEST_F(MimeBodyTest, ExtractingAnUnlistedAttachmentReplacesTheTargetInOneStep) {
  auto doc = TNotesDocument::CreateByID(&db_, filesOnly_);
  std::string path = work_ + "/report.pdf";
  std::ofstream(path) << "an older, longer file that must not shine through at the end of the new one";
  doc->ExtractUnlistedAttachment(0, path);
  EXPECT_TRUE(readFile(path) == kReport);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work_), std::filesystem::directory_iterator()), 1);
  EXPECT_THROW(doc->ExtractUnlistedAttachment(0, root_ + "/no/such/folder/x"), ELotusNotes);
  EXPECT_THROW(doc->ExtractUnlistedAttachment(5, path), std::out_of_range);
}

// A part whose Content-Type cannot be read is text/plain: it is the mail's
// text, so the Body passes whole with its file rather than the text going
// out as a nameless file.
TEST_F(MimeBodyTest, ATextPartOfAnUnreadableTypeIsTheText) {
  for (size_t i = 0; i < std::size(kUnreadableTypes); ++i) {
    SCOPED_TRACE(kUnreadableTypes[i]);
    auto doc = TNotesDocument::CreateByID(&db_, unreadableText_[i]);
    EXPECT_EQ(doc->RawMimeBody(), unreadableTextMessage(kUnreadableTypes[i]));
    EXPECT_EQ(doc->GetUnlistedAttachmentCount(), 0);
    const auto mail = parseWithPython(doc->RawMimeBody());
    ASSERT_EQ(mail.parts.size(), 2u);
    EXPECT_EQ(mail.parts[0].contentType, "text/plain");
    EXPECT_EQ(mail.parts[0].text, "The agenda is attached.");
    EXPECT_EQ(mail.parts[1].fileName, "agenda.pdf");
    EXPECT_EQ(mail.parts[1].payload, kReport);
  }
}
