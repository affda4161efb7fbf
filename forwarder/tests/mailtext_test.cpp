// The mail text of whole documents: header lines, body structure, the
// title-only notice and the mbox separator, each mail judged by Python's email
// package, GMime and the byte checks.
#include <gtest/gtest.h>

#include <filesystem>

#include "forwarder/encoders.h"
#include "mailtext_fixture.h"
#include "notes/conversions.h"
#include "platform/notesapi/timedate.h"
#include "platform/os/clock.h"

namespace parvane::forwarder::testing {
namespace {

using notesapi::fixture::Attachment;
using notesapi::fixture::Item;
using notesapi::fixture::RichText;
using notesapi::fixture::timeDate;

// Counts occurrences that don't overlap: after a hit the search resumes behind the whole piece.
// The piece must not be empty, because the loop moves forward by its length.
std::size_t count(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t i = 0; (i = text.find(piece, i)) != std::string_view::npos; i += piece.size()) ++n;
  return n;
}

// Builds documents through the fixture, changes their stored records where a test needs that, and
// hands finished mails to the judges. Each test starts from memo() and alters only what it is
// about.
class MailTextTest : public MailTextFixture {
 protected:
  // The base document most expectations here rest on. The body lines ".", ".x" and "From here" are
  // those an SMTP or mbox writer might alter, and the half-width katakana in the subject must
  // arrive in full width. The last argument of timeDate is minutes east of UTC, so 540 reads as
  // +0900.
  Mail memo() {
    Mail m;
    m.from = u"CN=Taro Yamada/O=Acme";
    m.sendTo = {u"CN=Hanako Sato/O=Acme", u"CN=Jiro Suzuki/O=Acme"};
    m.copyTo = {u"CN=Saburo/O=Acme"};
    m.subject = u"週報 ｶﾞｲﾄﾞ; 第1版";
    m.body = {u"今週の報告です。", u".", u".x", u"From here"};
    m.posted = timeDate(2024, 4, 1, 9, 0, 0, 540);
    m.delivered = timeDate(2024, 4, 1, 9, 1, 0, 540);
    m.messageId = u"<1@acme.example>";
    return m;
  }
  // Judges one mail and returns the problems found.
  std::vector<std::string> judge(const std::string& mail, MailExpectation expect, const std::string& name = "m") {
    // The name becomes the file name under root_, so two mails judged under one name in a test
    // overwrite each other. Tests that judge several mails pass different names to keep them all.
    const std::string file = root_ + "/" + name + ".eml";
    WriteFileBytes(file, mail);
    if (const char* keep = std::getenv("PARVANE_KEEP_MAILS")) WriteFileBytes(std::string(keep) + "/" + name + ".eml", mail);
    return JudgeMails({{file, std::move(expect)}});
  }
  // Loads the items the note already has, appends the new ones and saves the complete list again.
  // Nothing is replaced: an extra item with a name already present stands beside the first. The
  // note must exist, since the lookup result is dereferenced unchecked.
  void addItems(NOTEID id, const std::vector<Item>& extra) {
    auto items = builder_->file().loadItems(id);
    for (const Item& i : extra) items.push_back({i.name, i.flags, i.type, i.value});
    auto record = *builder_->file().findNote(id);
    builder_->file().saveNote(record, items);
  }
  // Takes the identifier from the stored record, because addMail returns only the note's number
  // and the reply tests need the UNID to link documents and to compute identifiers.
  UNID unidOf(NOTEID id) {
    const auto record = *builder_->file().findNote(id);
    return UNID{record.oid.File, record.oid.Note};
  }
  // Length and pattern both depend on i, so swapped or truncated files show up in a comparison.
  // File 0 has 3000 bytes running 0, 7, 14 and so on, file 1 has 4000 in steps of 8. The values
  // wrap at 256, so zero bytes, line breaks and bytes above 127 occur.
  static std::string attachmentBytes(int i) {
    std::string bytes;
    for (int k = 0; k < 3000 + i * 1000; ++k) bytes += static_cast<char>((k * (7 + i)) % 256);
    return bytes;
  }
  // Adds a document with a rich Body and 0 to 3 attachments; the name arrays hold no more. The
  // memo is taken by value, so its plain body can be cleared here without touching the caller's
  // copy.
  NOTEID addRich(Mail m, int attachments) {
    RichText rt;
    rt.text(u"リッチな本文").paragraph();
    const char* names[] = {"file0000", "file0001", "file0002"};
    const std::u16string shown[] = {u"表.txt", u"ソフト|一覧.bin", u"a:b.dat"};
    for (int i = 0; i < attachments; ++i) {
      // The hotspot ties the internal name, such as file0000, to the name a reader sees. The
      // attachment itself is stored under the internal name only, so the mail can get the visible
      // name only from the rich text.
      rt.fileHotspot(names[i], shown[i]).paragraph();
      m.attachments.push_back({names[i], attachmentBytes(i)});
    }
    m.body.clear();
    m.richBody = rt;
    return builder_->addMail(m);
  }
  // The names as they must arrive: a character not allowed in file names is written as x and its
  // hexadecimal code, so "|" (0x7C) becomes x7C and ":" (0x3A) becomes x3A. The order matches the
  // names in addRich, and n may be at most 3.
  std::map<std::string, std::string> expectedAttachments(int n) {
    const std::string shown[] = {U8(u"表.txt"), U8(u"ソフトx7C一覧.bin"), "ax3Ab.dat"};
    std::map<std::string, std::string> out;
    for (int i = 0; i < n; ++i) out[shown[i]] = attachmentBytes(i);
    return out;
  }
};

TEST_F(MailTextTest, PlainDocumentIsOneTextPart) {
  const NOTEID id = builder_->addMail(memo());
  const std::string mail = buildMail(id);

  EXPECT_EQ(count(mail, "Content-Type:"), 1u) << mail;
  EXPECT_EQ(count(mail, "MIME-Version: 1.0\r\n"), 1u);
  // A document with neither files nor HTML must not be wrapped in a multipart, so no boundary line
  // may occur.
  EXPECT_EQ(count(mail, "--mixed"), 0u);
  EXPECT_EQ(HeaderField(mail, "Date"), "Mon, 1 Apr 2024 09:00:00 +0900");
  EXPECT_EQ(HeaderField(mail, "Message-Id"), "<1@acme.example>");
  // The text is written as it is: the output alone stuffs dots on the wire.
  EXPECT_NE(mail.find("\r\n.\r\n.x\r\nFrom here\r\n"), std::string::npos);

  MailExpectation e;
  e.addresses = {{"From", {"taro@acme.example"}},
                 {"To", {"hanako@acme.example", "jiro@acme.example"}},
                 {"Cc", {}}};
  // Saburo's name yields no Internet address. It is kept as the name of an empty group, which
  // leaves the Cc field valid and still shows the reader who was meant.
  e.groups = {{"Cc", {"CN=Saburo/O=Acme"}}};
  // Each half-width kana and its separate voicing mark merge into one full-width character: ｶﾞ,
  // two characters, arrives as ガ.
  e.subject = U8(u"週報 ガイド; 第1版");
  e.text = U8(u"今週の報告です。\n.\n.x\nFrom here");
  e.html = false;
  e.attachments = std::map<std::string, std::string>{};
  e.headers = {"From", "To", "Cc", "Date", "Subject", "Message-Id", "MIME-Version", "X-Mailer", "X-Parvane-Path",
               "X-Parvane-UniversalID", "X-Parvane-Identifier", "X-Parvane-DatabaseTitle"};
  // None of these fields has a source in memo() or in the settings of this test, so they must be
  // left out altogether, not written empty.
  e.absent = {"Bcc", "Reply-To", "In-Reply-To", "References", "Disposition-Notification-To", "Resent-From"};
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
  EXPECT_EQ(HeaderField(mail, "X-Mailer"), std::string("Parvane") + kParvaneVersion);
  EXPECT_EQ(HeaderField(mail, "X-Parvane-Path"), "/opt/parvane/");
}

TEST_F(MailTextTest, TraceResentAndReceiptHeaders) {
  settings_.UseResent = true;
  settings_.DispNotif = true;
  settings_.MailFrom = "<forwarder@acme.example>";
  // The blank entry in the middle must vanish, and the other two must give the same form of
  // address with or without angle brackets. Resent-To below therefore lists exactly two.
  settings_.RcptTo = {"<one@example.org>", "  ", "two@example.org"};
  Mail m = memo();
  m.returnReceipt = true;
  // The first value is stored folded over two lines and must come out on one, with the line break
  // and the blank after it reduced to a single blank. The second carries Japanese text, which a
  // header line can't hold as it is.
  m.received = {u"from a.example by b.example;\r\n Mon, 1 Apr 2024 09:00:00 +0900", u"from c by d; 受信"};
  const NOTEID id = builder_->addMail(m);
  // The line break inside $Mailer would end the header field early if it were copied through, so
  // X-Mailer-ORG must show a blank in its place.
  addItems(id, {Item::text("$Mailer", u"Lotus Notes\r\nRelease 9"), Item::text("Encrypt", u"1"),
                Item::text("ReplyTo", u"CN=Jiro Suzuki/O=Acme")});
  const std::string mail = buildMail(id);
  const auto names = HeaderFieldNames(mail);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Received"), 2);
  // Trace fields belong above the mail's other header fields, so the first name in the header has
  // to be Received.
  EXPECT_EQ(names.front(), "Received");
  EXPECT_EQ(HeaderField(mail, "Received"), "from a.example by b.example; Mon, 1 Apr 2024 09:00:00 +0900");
  EXPECT_EQ(HeaderField(mail, "X-Mailer-ORG"), "Lotus Notes Release 9");
  EXPECT_EQ(HeaderField(mail, "X-Parvane-Encrypt"), "1");
  EXPECT_EQ(HeaderField(mail, "X-Parvane-Form"), "Memo");
  MailExpectation e;
  // The receipt request goes to the sender of the document, while Resent-From and Resent-To come
  // from the settings. The judges compare bare addresses, without brackets or display names.
  e.addresses = {{"Disposition-Notification-To", {"taro@acme.example"}},
                 {"Resent-From", {"forwarder@acme.example"}},
                 {"Resent-To", {"one@example.org", "two@example.org"}},
                 {"Reply-To", {"jiro@acme.example"}}};
  e.headers = {"Resent-Date", "X-SMTPOriginator", "X-Parvane-DatabaseServer", "X-Parvane-DatabaseFileName"};
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
}

TEST_F(MailTextTest, HtmlOnlyForRenderedRichText) {
  settings_.BodyHtml = true;
  renderer_.prototype.pictures = {"PNG-one", "PNG-two"};
  const NOTEID plain = builder_->addMail(memo());
  const NOTEID richNoFiles = addRich(memo(), 0);
  const NOTEID richOneFile = addRich(memo(), 1);

  // A plain Body gets no HTML page, so it stays one text part.
  std::string mail = buildMail(plain);
  EXPECT_EQ(count(mail, "Content-Type:"), 1u);
  // The renderer must not even be asked for a plain Body. This count holds only because no rich
  // document has been built before it in this test.
  EXPECT_EQ(renderer_.calls, 0);

  mail = buildMail(richNoFiles);
  // Without files the outer multipart is the alternative one, and the HTML with its pictures sits
  // inside it as a related part. The two levels need different boundaries, or a reader would end
  // the outer part at an inner delimiter.
  EXPECT_NE(mail.find("Content-Type: multipart/alternative; boundary=\"mixed000000000000000\""), std::string::npos);
  EXPECT_NE(mail.find("Content-Type: multipart/related; type=\"text/html\"; boundary=\"mixed1111111111111111\""),
            std::string::npos);
  EXPECT_NE(mail.find("Content-ID: <pic00001.png>\r\nContent-Location: pic00001.png"), std::string::npos);
  // In multipart/alternative the last version a reader can show is the preferred one, so the HTML
  // has to follow the plain text.
  EXPECT_LT(mail.find("text/plain"), mail.find("text/html"));
  MailExpectation e;
  e.html = true;
  e.pictures = 2;
  e.contains = {U8(u"リッチな本文")};
  EXPECT_EQ(judge(mail, e, "alt"), std::vector<std::string>{});

  // With a file the mail is mixed, the attachment part first.
  mail = buildMail(richOneFile);
  EXPECT_NE(mail.find("Content-Type: multipart/mixed; boundary=\"mixed000000000000000\""), std::string::npos);
  EXPECT_LT(mail.find("application/octet-stream"), mail.find("text/plain"));
  // The same expectation is used again with the attachment added: the text, the HTML and both
  // pictures must survive the change of structure from alternative to mixed.
  e.attachments = expectedAttachments(1);
  EXPECT_EQ(judge(mail, e, "mixed"), std::vector<std::string>{});
  // The visible name is 表.txt, and the three UTF-8 bytes of 表 are E8 A1 A8.
  EXPECT_NE(mail.find("filename*=UTF-8''%E8%A1%A8.txt"), std::string::npos);

  // Without a renderer there is no HTML part, never an empty one.
  mail = buildMail(richNoFiles, false);
  EXPECT_EQ(mail.find("text/html"), std::string::npos);
}

TEST_F(MailTextTest, LinkListInTheTextWhenHtmlIsOff) {
  const NOTEID id = addRich(memo(), 0);
  // The renderer supplies the links with a placeholder and an HTML entity. In the plain text DOC
  // must have become a Notes address and &nbsp; an ordinary blank, so the two pieces checked below
  // enclose the variable part of the link.
  renderer_.prototype.links = u"see [ParvaneLink:DOC]&nbsp;here";
  const std::string mail = buildMail(id);
  MailExpectation e;
  e.contains = {"see [ParvaneLink:Notes://Mail01/", "] here"};
  e.html = false;
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
}

TEST_F(MailTextTest, PictureThatFailsIsLoggedAndTheOthersFollow) {
  settings_.BodyHtml = true;
  renderer_.prototype.pictures = {"one", "two", "three"};
  // Three pictures are offered and the middle one fails, so two must arrive. A loop that stopped
  // at the failure would deliver only the first.
  renderer_.prototype.failSecond = true;
  const std::string mail = buildMail(addRich(memo(), 0));
  MailExpectation e;
  e.html = true;
  e.pictures = 2;
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
  EXPECT_NE(logText().find(text::cp932(u"RTF.Graphicエラー")), std::string::npos);
  // Pictures are numbered from 1, so the failed second one is logged as pic00002.png together with
  // the step and the error text.
  EXPECT_NE(logText().find("STEP=0479.11,pic00002.png, pic00002.png,picture failed"), std::string::npos)
      << logText();
}

TEST_F(MailTextTest, NonDeliveryReportIsMixedWithTheReportFirst) {
  settings_.BodyHtml = true;
  Mail m = memo();
  m.form = u"NonDelivery Report";
  // With no sender left, the From field has to be made up: it becomes the empty group "Mail
  // Router:;", which is valid syntax without an address that replies could go to.
  m.from.clear();
  const NOTEID id = builder_->addMail(m);
  addItems(id, {Item::text("FailureReason", u"宛先不明です"),
                 Item::text("SMTPDSNDeliveryStatus", u"Final-Recipient: rfc822;nobody@example.com\r\nStatus: 5.1.1")});
  const std::string mail = buildMail(id);
  EXPECT_NE(mail.find("Content-Type: multipart/mixed"), std::string::npos);
  EXPECT_EQ(HeaderField(mail, "From"), "Mail Router:;");
  const std::size_t report = mail.find("--mixed000000000000000\r\n");
  ASSERT_NE(report, std::string::npos);
  MailExpectation e;
  e.addresses = {{"From", {}}};
  e.groups = {{"From", {"Mail Router"}}};
  // The reason for the failure takes the place of the subject that memo() set.
  e.subject = U8(u"宛先不明です");
  e.contains = {"Delivery Failure Report", "Status: 5.1.1", "DeliveryStatus:"};
  // HTML is switched on, but the Body is plain, so the report doesn't bring an HTML part either.
  e.html = false;
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
  // Both the report and the Body reach the reader.
  EXPECT_NE(mail.find("Delivery Failure Report"), std::string::npos);
  EXPECT_EQ(count(mail, "Content-Type: text/plain"), 2u);
}

TEST_F(MailTextTest, ReturnReceiptWithoutBody) {
  Mail m = memo();
  m.form = u"Return Receipt";
  m.body.clear();
  // The posted date is cleared while the delivered date of 1 April stays. The Date of 2 May below
  // shows that DeliveryDate is used ahead of it.
  m.posted = {};
  const NOTEID id = builder_->addMail(m);
  addItems(id, {Item::time("DeliveryDate", timeDate(2024, 5, 2, 10, 30, 0, 540)),
                 Item::text("IntendedRecipient", u"CN=Hanako Sato/O=Acme")});
  const std::string mail = buildMail(id);
  EXPECT_EQ(HeaderField(mail, "Date"), "Thu, 2 May 2024 10:30:00 +0900");
  MailExpectation e;
  e.subject = U8(u"受信確認: 週報 ガイド; 第1版");
  // The recipient appears in the abbreviated form of the name: CN=Hanako Sato/O=Acme is shown as
  // Hanako Sato/Acme.
  e.contains = {U8(u"受信確認レポート"), U8(u"開封者: Hanako Sato/Acme"), U8(u"日付:   2024/05/02 10:30:00")};
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
}

// One Mail is changed step by step and stored after each change: first without a posted date, then
// without either date, then with a posted date again. Each stored document keeps the state at its
// own addMail call.
TEST_F(MailTextTest, DateFallsBackToDeliveredDateThenNow) {
  Mail m = memo();
  m.posted = {};
  const NOTEID delivered = builder_->addMail(m);
  m.delivered = {};
  const NOTEID none = builder_->addMail(m);
  // The zone offset is -300 minutes and the last argument marks daylight saving time, which adds
  // an hour: the header must say -0400, not -0500.
  m.posted = timeDate(2024, 7, 1, 8, 30, 0, -300, true);  // New York in summer
  const NOTEID summer = builder_->addMail(m);

  EXPECT_EQ(HeaderField(buildMail(delivered), "Date"), "Mon, 1 Apr 2024 09:01:00 +0900");
  EXPECT_EQ(HeaderField(buildMail(summer), "Date"), "Mon, 1 Jul 2024 08:30:00 -0400");
  // The fallback to the current time is written in the local zone, so the zone is fixed too. The
  // clock below stands at midnight UTC, which is 09:00 in Tokyo. tzset makes the C library read
  // the changed variable, and the lines at the end undo both for later tests.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  os::ClockOverride clock(os::TimePoint(std::chrono::sys_days{std::chrono::year{2025} / 1 / 2}));
  EXPECT_EQ(HeaderField(buildMail(none), "Date"), "Thu, 2 Jan 2025 09:00:00 +0900");
  unsetenv("TZ");
  tzset();
}

TEST_F(MailTextTest, ReplyIdentifiers) {
  Mail parent = memo();
  // LocalDomain is not a usable domain in a mail, so it has to be replaced by acme.example
  // wherever this identifier is quoted.
  parent.messageId = u"<parent@LocalDomain>";
  const NOTEID parentId = builder_->addMail(parent);
  const UNID parentUnid = unidOf(parentId);

  struct Case {
    const char* name;
    std::u16string references, inReplyTo, messageId;
    UNID ref;
    // A missing value means that In-Reply-To or References must be absent. For the Message-Id it
    // means that one is made from the document's own UNID, as the header is needed in every mail.
    std::optional<std::string> wantInReplyTo, wantReferences, wantMessageId;
  };
  // An identifier that belongs to no stored document. The reply header must still be written, with
  // an identifier computed from the UNID alone, so that it is the same each time the lost parent
  // is referred to.
  UNID missing{};
  missing.File.Innards[0] = 0x1234;
  missing.Note.Innards[0] = 0x5678;
  const std::string madeMissing = "<" + MakeMessageId(missing, "acme.example") + ">";
  // The rows show the order of sources for In-Reply-To: the document's own value, then the last of
  // its references, then the parent's Message-Id, then one made from the parent's UNID. When there
  // are no references, References repeats the In-Reply-To value.
  const Case cases[] = {
      {"the last of three references", u"<a@x.example> <b@x.example>\r\n <c@x.example>", u"", u"<m@x.example>", {},
       "<c@x.example>", "<a@x.example> <b@x.example> <c@x.example>", "<m@x.example>"},
      {"the document's own In_Reply_To", u"<a@x.example> <b@x.example>", u"<own@LocalDomain>", u"<m@x.example>", {},
       "<own@acme.example>", "<a@x.example> <b@x.example>", "<m@x.example>"},
      {"the parent's identifier", u"", u"", u"<m@x.example>", parentUnid, "<parent@acme.example>",
       "<parent@acme.example>", "<m@x.example>"},
      {"a parent that is gone", u"", u"", u"<m@x.example>", missing, madeMissing, madeMissing, "<m@x.example>"},
      {"no identifier that is 7-bit", u"", u"", u"<日本@x.example>", {}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Mail m = memo();
    m.references = c.references;
    m.inReplyTo = c.inReplyTo;
    m.messageId = c.messageId;
    m.ref = c.ref;
    const NOTEID id = builder_->addMail(m);
    const std::string mail = buildMail(id);
    EXPECT_EQ(HeaderField(mail, "In-Reply-To"), c.wantInReplyTo) << c.name;
    EXPECT_EQ(HeaderField(mail, "References"), c.wantReferences) << c.name;
    const std::string made = "<" + MakeMessageId(unidOf(id), "acme.example") + ">";
    EXPECT_EQ(HeaderField(mail, "Message-Id"), c.wantMessageId.value_or(made)) << c.name;
    EXPECT_EQ(CheckMailBytes(mail), std::vector<std::string>{}) << c.name;
  }
  // Comes from the last row: the identifier with Japanese characters is ignored and logged, then
  // replaced by a made one.
  EXPECT_NE(logText().find(text::cp932(u"メッセージIDではないため無視")), std::string::npos);
}

TEST_F(MailTextTest, BoundaryThatOccursInTheTextIsReplaced) {
  settings_.BodyHtml = true;
  Mail m = memo();
  RichText rt;
  // The text holds the usual boundary and also the first substitute, _1, so the search has to go
  // on to _2. Trying only one substitute would let the text cut the part short.
  rt.text(u"--mixed000000000000000").paragraph().text(u"--mixed000000000000000_1--").paragraph();
  m.body.clear();
  m.richBody = rt;
  const std::string mail = buildMail(builder_->addMail(m));
  EXPECT_NE(mail.find("boundary=\"mixed000000000000000_2\""), std::string::npos);
  MailExpectation e;
  e.contains = {"--mixed000000000000000\n--mixed000000000000000_1--"};
  e.html = true;
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
}

TEST_F(MailTextTest, OwnMimeTextPassesAsBytes) {
  // The part holds raw 8-bit UTF-8 and a line with a single dot. Both must come through byte for
  // byte, since encoding them again or doubling the dot would change a mail that is already
  // complete.
  const std::string mime =
      "Content-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n--inner\r\n"
      "Content-Type: text/plain; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
      U8(u"生のUTF-8本文 ①") + "\r\n.\r\n--inner--\r\n";
  const std::string mail = buildMail(builder_->addMail(memo()), true, mime);
  EXPECT_NE(mail.find(mime), std::string::npos);
  MailExpectation e;
  // The text comes from the given MIME text, not from the Body of memo(). The line break before
  // the closing delimiter belongs to the delimiter, so the expected text ends at the dot.
  e.text = U8(u"生のUTF-8本文 ①\n.");
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
}

TEST_F(MailTextTest, AttachmentThatFailsToExtract) {
  Mail m = memo();
  const NOTEID id = addRich(m, 3);
  // The second attachment's object is lost.
  auto record = *builder_->file().findNote(id);
  notesapi::DatabaseFile::ObjectChanges objects;
  // Only the listed objects are kept. The item and the hotspot for file0001 stay in the note, so
  // the document still promises a file that can't be extracted.
  objects.kept = {"file0000", "file0002"};
  builder_->file().saveNote(record, builder_->file().loadItems(id), objects);

  // With FileError on, the loss of one file is logged under its visible name and the mail goes out
  // with the other two.
  settings_.FileError = true;
  const std::string mail = buildMail(id);
  MailExpectation e;
  auto files = expectedAttachments(3);
  files.erase(U8(u"ソフトx7C一覧.bin"));
  e.attachments = files;
  e.contains = {U8(u"リッチな本文")};
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
  EXPECT_NE(logText().find(text::cp932(u"添付ファイル処理エラー")), std::string::npos);
  EXPECT_NE(logText().find(text::cp932(u"ソフトx7C一覧.bin")), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(work_)) << "extracted files are removed";

  settings_.FileError = false;
  auto doc = open(id);
  // Here the steps of buildMail are run by hand to see the exception itself. The header lines are
  // built before the body is written, and the open document must outlive the MailOfDocument that
  // points to it.
  MailText text(environment());
  MailOfDocument of{doc.get(), work_, {}};
  RecordingOutput out;
  text.BuildHeaderLines(of);
  // A known value is set first, so the 0480 found after the exception must have been set by
  // WriteBody itself.
  step_.Set("0459");
  EXPECT_THROW(text.WriteBody(of, out), EAttachmentError) << "ends the pass, not only this mail";
  EXPECT_EQ(step_.Get(), "0480");
  EXPECT_TRUE(std::filesystem::is_empty(work_));
}

TEST_F(MailTextTest, FilesBesideAPlainBodyArriveOnce) {
  settings_.FileList = true;
  Mail m = memo();
  // The first name is stored in LMBCS, as Notes keeps it, and must arrive as UTF-8. In the second
  // the semicolon (0x3B) becomes x3B.
  m.attachments = {{text::utf16ToLmbcs(u"報告.pdf").bytes(), attachmentBytes(0)}, {"a;b.txt", attachmentBytes(1)}};
  const std::string mail = buildMail(builder_->addMail(m));
  MailExpectation e;
  e.attachments = std::map<std::string, std::string>{{U8(u"報告.pdf"), attachmentBytes(0)},
                                                     {"ax3Bb.txt", attachmentBytes(1)}};
  // FileList adds a line to the text for a file that has no place of its own in a plain Body.
  e.contains = {U8(u"今週の報告です。"), U8(u"(Parvane:See attached file: 報告.pdf)")};
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
  EXPECT_NE(mail.find("Content-Type: multipart/mixed"), std::string::npos);
}

// Ignoring attachment errors never hides a failing output.
TEST_F(MailTextTest, OutputFailureInTheAttachmentsEndsTheMail) {
  // Accepts everything up to the header of the first attachment part and then fails like a lost
  // connection. The failure thus falls inside the attachment handling, where FileError would let
  // an extraction error pass.
  class FailingOutput : public RecordingOutput {
   public:
    void PutMailLine(std::string_view text) override {
      if (text.find("application/octet-stream") != std::string_view::npos)
        throw classlib::EWriteError(std::string("connection lost"));
      RecordingOutput::PutMailLine(text);
    }
  };
  settings_.FileError = true;
  const NOTEID id = addRich(memo(), 2);
  auto doc = open(id);
  MailText text(environment());
  MailOfDocument of{doc.get(), work_, {}};
  FailingOutput out;
  text.BuildHeaderLines(of);
  // The error has to arrive with its own type, and the files extracted so far must be gone even
  // though the body was never finished.
  EXPECT_THROW(text.WriteBody(of, out), classlib::EWriteError);
  EXPECT_TRUE(std::filesystem::is_empty(work_));
}

TEST_F(MailTextTest, LongUtf8BodyKeepsLinesShort) {
  settings_.EncodeType = 1;
  Mail m = memo();
  std::u16string line;
  // 3000 characters of three bytes each make one line of 9000 bytes, far above the 998 that SMTP
  // allows. The body has to be encoded to shorten it, and the reader must get back a single line
  // without added breaks.
  for (int i = 0; i < 3000; ++i) line += static_cast<char16_t>(u'亜' + i % 500);
  m.body = {line};
  const std::string mail = buildMail(builder_->addMail(m));
  MailExpectation e;
  e.text = U8(line);
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
}

TEST_F(MailTextTest, TitleOnlyNotice) {
  settings_.RcptTo2 = "boss@example.org\r\nsecond@example.org";
  const NOTEID id = builder_->addMail(memo());
  auto doc = open(id);
  MailText text(environment());
  MailOfDocument of{doc.get(), work_, {}};
  RecordingOutput out;
  text.SendTitleOnlyNotice(of, out);
  ASSERT_EQ(out.mails.size(), 1u);
  const auto& notice = out.mails[0];
  // Both addresses, split at the line break, receive the notice, but the To field checked below
  // names only the first.
  EXPECT_EQ(notice.recipients, (std::vector<std::string>{"boss@example.org", "second@example.org"}));
  EXPECT_FALSE(notice.stored);
  EXPECT_TRUE(notice.endOfData);
  EXPECT_TRUE(notice.ended);
  EXPECT_EQ(step_.Get(), "0440");
  MailExpectation e;
  e.addresses = {{"From", {"taro@acme.example"}}, {"To", {"boss@example.org"}}};
  e.subject = "Parvane";
  // The subject of the notice is fixed, so the original date and subject have to appear in its
  // text.
  e.contains = {"Date: Mon, 1 Apr 2024 09:00:00 +0900", U8(u"件名: 週報 ガイド; 第1版")};
  e.headers = {"MIME-Version"};
  EXPECT_EQ(judge(notice.text, e), std::vector<std::string>{});
}

// Text the Japanese charset cannot carry (NEC and IBM extensions of CP932)
// goes as UTF-8: every text part decodes strictly under its label, and the
// characters arrive instead of "?". The judges decode each text part with
// Python's strict codec of its label.
TEST_F(MailTextTest, TextTheJapaneseCharsetCannotCarryArrivesWhole) {
  settings_.BodyHtml = true;
  renderer_.prototype.html = u"<P>髙橋様 ①</P>";
  Mail m = memo();
  m.subject = u"①㈱髙橋 ｶﾞｲﾄﾞ";
  RichText rt;
  rt.text(u"㈱山田の髙橋です①").paragraph();
  m.body.clear();
  m.richBody = rt;
  const NOTEID id = builder_->addMail(m);
  // The same document is built with body conversion on and off, because both Japanese forms must
  // give way to UTF-8 when the text doesn't fit.
  for (bool bodyEncode : {true, false}) {
    settings_.BodyEncode = bodyEncode;
    const std::string mail = buildMail(id);
    EXPECT_EQ(count(mail, "Content-Type: text/plain; charset=\"UTF-8\""), 1u) << mail;
    EXPECT_EQ(count(mail, "Content-Type: text/html; charset=\"UTF-8\""), 1u) << mail;
    MailExpectation e;
    e.subject = U8(u"①㈱髙橋 ガイド");
    e.contains = {U8(u"㈱山田の髙橋です①")};
    e.html = true;
    EXPECT_EQ(judge(mail, e, bodyEncode ? "iso" : "sjis"), std::vector<std::string>{});
    // The text ends in ①, so a substituted character would leave a question mark at the end of a
    // line. Encoded words end in "?=" and don't match.
    EXPECT_EQ(mail.find("?\r\n"), std::string::npos);
  }
}

// RFC 2047 allows 76 characters on a line with an encoded word: the Subject of
// some 16 kanji, a long display name, X-Parvane-Path in UTF-8 and the name= of
// an attachment all keep to it (the judges' byte checks report any longer
// line), and readers decode the same texts back.
TEST_F(MailTextTest, HeaderLinesWithEncodedWordsKeepTo76Characters) {
  addresses_.table[u"CN=Taro Yamada/O=Acme"] = u"山田 太郎（営業部第一課 課長代理） <taro@acme.example>";
  programFolder_ = text::cp932(u"/opt/転送プログラム/パルヴァーネ設定フォルダ/");
  const std::u16string shown = u"第３四半期営業報告書（最終版）添付資料一覧表.xlsx";
  Mail m = memo();
  // These 17 characters are 51 bytes in UTF-8 and 68 in base64. With the 12 characters that frame
  // an encoded word that is 80, so even without the field name the subject must be split.
  m.subject = u"週次報告書の提出期限変更に関する件";
  RichText rt;
  rt.text(u"本文").paragraph().fileHotspot("file0000", shown).paragraph();
  m.attachments.push_back({"file0000", attachmentBytes(0)});
  m.body.clear();
  m.richBody = rt;
  const NOTEID id = builder_->addMail(m);
  for (int type : {0, 1}) {
    settings_.EncodeType = type;
    const std::string mail = buildMail(id);
    MailExpectation e;
    e.subject = U8(m.subject);
    e.attachments = std::map<std::string, std::string>{{U8(shown), attachmentBytes(0)}};
    e.addresses = {{"From", {"taro@acme.example"}}};
    EXPECT_EQ(judge(mail, e, "type" + std::to_string(type)), std::vector<std::string>{});
  }
}

TEST_F(MailTextTest, MboxSeparatorIsOneToken) {
  // Zone and clock are both fixed, so a line that uses the current time reads 09:00:00 on 1 April
  // 2024 wherever the test runs.
  setenv("TZ", "UTC", 1);
  tzset();
  os::ClockOverride clock(os::TimePoint(std::chrono::sys_days{std::chrono::year{2024} / 4 / 1}) +
                          std::chrono::hours{9});
  Mail m = memo();
  const NOTEID named = builder_->addMail(m);
  m.from = u"CN=Nobody/O=Elsewhere";
  const NOTEID unconverted = builder_->addMail(m);
  m.from = u"bbb@ddd.com (John X. Doe)";
  const NOTEID commented = builder_->addMail(m);
  // The sender still has a usable address, yet the report must get MAILER-DAEMON: the form decides
  // before the address does.
  m.form = u"NonDelivery Report";
  const NOTEID report = builder_->addMail(m);
  struct {
    NOTEID id;
    const char* line;
  } cases[] = {{named, "From taro@acme.example Mon Apr 01 09:00:00 2024"},
               {unconverted, "From MAILER-DAEMON Mon Apr 01 09:00:00 2024"},
               {commented, "From bbb@ddd.com Mon Apr 01 09:00:00 2024"},
               {report, "From MAILER-DAEMON Mon Apr 01 09:00:00 2024"}};
  for (const auto& c : cases) {
    auto doc = open(c.id);
    MailText text(environment());
    // The separator needs neither BuildHeaderLines nor WriteBody first; a fresh MailText with the
    // open document is enough.
    EXPECT_EQ(text.MboxFromLine({doc.get(), work_, {}}), c.line);
  }
  unsetenv("TZ");
  tzset();
}

// Internet addresses as imported mail brings them: a comment names the
// sender, a group keeps its members.
TEST_F(MailTextTest, InternetAddressesWithCommentsAndGroups) {
  Mail m = memo();
  m.from = u"bbb@ddd.com (John X. Doe)";
  m.sendTo = {u"A Group:Ed Jones <c@a.test>,joe@where.test;"};
  m.copyTo = {};
  const std::string mail = buildMail(builder_->addMail(m));
  // The comment moves in front of the address as display name. It needs quotation marks because of
  // the dot after the initial.
  EXPECT_EQ(HeaderField(mail, "From"), "\"John X. Doe\" <bbb@ddd.com>");
  MailExpectation e;
  e.addresses = {{"From", {"bbb@ddd.com"}}, {"To", {"c@a.test", "joe@where.test"}}};
  // The group name must not be taken for an address, and the From comment must not turn into a
  // group.
  e.groups = {{"From", {}}, {"To", {"A Group"}}};
  EXPECT_EQ(judge(mail, e), std::vector<std::string>{});
}

// Two shapes imported mail brings: a Subject folded before its Japanese word
// (a TAB there) and addresses apart by blanks alone. The TAB stays white
// space outside the encoded word, and every address arrives, under both
// charsets.
TEST_F(MailTextTest, TabBeforeAnEncodedWordAndAddressesApartByBlanks) {
  Mail m = memo();
  m.subject = u"Re: TEST\tテスト";
  m.from = u"tim@power.example concierge@power.example";
  m.sendTo = {u"tim@power.example concierge@power.example"};
  m.copyTo = {};
  const NOTEID id = builder_->addMail(m);
  for (int type : {0, 1}) {
    settings_.EncodeType = type;
    const std::string mail = buildMail(id);
    // The word is short enough for a single encoded word, so the first one is the whole of it. The
    // TAB stands in front of it unchanged, since inside the word it would no longer separate the
    // two.
    EXPECT_EQ(HeaderField(mail, "Subject"), "Re: TEST\t" + EncodedWords(u"テスト", type).front()) << type;
    EXPECT_EQ(HeaderField(mail, "From"), "tim@power.example, concierge@power.example") << type;
    MailExpectation e;
    e.subject = "Re: TEST\t" + U8(u"テスト");
    e.addresses = {{"From", {"tim@power.example", "concierge@power.example"}},
                   {"To", {"tim@power.example", "concierge@power.example"}}};
    EXPECT_EQ(judge(mail, e, "type" + std::to_string(type)), std::vector<std::string>{});
    auto doc = open(id);
    // A separator has room for one sender, so the first address is used. The 23 characters
    // compared are "From ", the 17 of the address and the blank after it; the time that follows is
    // left out.
    EXPECT_EQ(MailText(environment()).MboxFromLine({doc.get(), work_, {}}).substr(0, 23), "From tim@power.example ");
  }
}

// A MIME Body without a text part: its files keep the names they came with,
// an empty one included. A single-part Body that is not text travels whole.
TEST_F(MailTextTest, MimeBodiesWithoutATextPart) {
  Mail m = memo();
  m.body.clear();
  // The second part is text/plain but marked as an attachment, so it must be treated as a file and
  // not as the mail's text. Its content is empty, and it has to arrive under its name with zero
  // bytes.
  const std::string files =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"f\"\r\n\r\n--f\r\n"
      "Content-Type: application/pdf\r\n"
      "Content-Disposition: attachment; filename*=UTF-8''%E5%A0%B1%E5%91%8A.pdf\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      Base64Lines(attachmentBytes(0)) +
      "\r\n--f\r\n"
      "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"empty.txt\"\r\n\r\n--f--\r\n";
  const NOTEID filesId = builder_->addMimeMail(m, files, true);
  MailExpectation e;
  e.attachments = std::map<std::string, std::string>{{U8(u"報告.pdf"), attachmentBytes(0)}, {"empty.txt", ""}};
  // Such a document has no text of its own, which the judges remark on.
  auto beyondMissingText = [](std::vector<std::string> problems) {
    std::erase_if(problems, [](const std::string& p) {
      return p.ends_with(": empty body") || p.ends_with(": no body") || p.ends_with(": no text part");
    });
    return problems;
  };
  EXPECT_EQ(beyondMissingText(judge(buildMail(filesId, true, open(filesId)->RawMimeBody()), e, "files")),
            std::vector<std::string>{});

  const std::string forwarded =
      "MIME-Version: 1.0\r\nContent-Type: message/rfc822\r\n\r\n"
      "From: a@example.org\r\nSubject: inner\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"
      "The enclosed text.\r\n";
  const NOTEID forwardedId = builder_->addMimeMail(m, forwarded);
  const std::string mail = buildMail(forwardedId, true, open(forwardedId)->RawMimeBody());
  // The Content-Type of the Body becomes that of the mail, and after the blank line the inner mail
  // starts at once: it is neither wrapped in a multipart nor encoded.
  EXPECT_NE(mail.find("Content-Type: message/rfc822\r\n\r\nFrom: a@example.org\r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("The enclosed text.\r\n"), std::string::npos);
  EXPECT_EQ(beyondMissingText(judge(mail, {}, "forwarded")), std::vector<std::string>{});
}

}  // namespace
}  // namespace parvane::forwarder::testing
