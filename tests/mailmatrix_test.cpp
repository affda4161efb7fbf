// Whole forwarding runs in-process, with the real rooms, for every
// combination of the settings that shape a mail (ENCODETYPE, body
// conversion, header encoding, HTML, one address per line): each run sends to
// aiosmtpd (with AUTH LOGIN or without) and stores eml files at once. Each stored mail must
// be byte for byte what the server received, and every mail must satisfy
// Python's email package, GMime and our byte checks. PARVANE_MATRIX_DOCS=n
// adds n generated documents to the fixture of every combination.
//
// Also through the engine: a long UTF-8 body arrives whole, and an endless
// address script ends the pass at the step bound with one report.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

#include "forwarder/encoders.h"
#include "forwarder/realparts.h"
#include "forwarder/tests/engine_fixture.h"
#include "forwarder/tests/mailjudge_support.h"
#include "forwarder/tests/mailserversupport.h"
#include "mailtext/base64.h"
#include "mailtext/kana.h"
#include "mailtext/pzconv.h"
#include "notes/conversions.h"
#include "platform/notesapi/fixture_richtext.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"
#include "script/addressscript.h"

namespace parvane::forwarder::testing {
namespace {

namespace fs = std::filesystem;
using notesapi::fixture::Item;
using notesapi::fixture::Mail;
using notesapi::fixture::RichText;
using notesapi::fixture::timeDate;

constexpr const char* kSmtpUser = "parvane";
constexpr const char* kSmtpPassword = "s3cret";

std::string U8(std::u16string_view s) { return text::utf16ToUtf8(s); }

std::string bytesOf(int seed, int size) {
  std::string bytes;
  std::minstd_rand random(static_cast<unsigned>(seed));
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(random() & 0xFF);
  return bytes;
}

// What ISO-2022-JP makes of half-width katakana: full-width forms, a
// following voiced mark joined in.
std::u16string widened(std::u16string_view text) {
  return text::cp932ToUtf16(mailtext::widenKanaText(text::cp932(text), mailtext::KanaWidening::Joined));
}

// One document and what every mail of it must show.
struct DocCase {
  std::string name;
  NOTEID id = 0;
  std::string unid;           // as X-Parvane-UniversalID shows it
  bool rich = false;          // a rich-text Body (rendered when HTML is on)
  bool mimeHtml = false;      // a MIME Body with an HTML part
  int pictures = 0;           // pictures of the rendered rich text
  std::u16string subject;     // decoded, before kana widening
  std::optional<std::u16string> text;     // the whole plain body, before widening
  std::vector<std::u16string> contains;   // pieces of the plain body, before widening
  std::vector<std::u16string> mimeContains;  // pieces of a MIME text (never widened)
  std::map<std::string, std::string> attachments;  // shown name (UTF-8): bytes
  std::map<std::string, std::vector<std::string>> addresses;
  std::map<std::string, std::vector<std::string>> groups;
  std::vector<std::string> headers;
};

class MailMatrixRun : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    data_->setIni("NAMES", "names.nsf");
    auto names = data_->createDatabase("names.nsf", u"Personal Address Book\n\n" ADDRESS_BOOK_CLASS);
    const struct {
      const char16_t* full;
      const char16_t* address;
      const char16_t* kanji;
    } people[] = {{u"CN=Taro Yamada/O=Acme", u"taro@acme.example", u"山田 太郎"},
                  {u"CN=Hanako Sato/O=Acme", u"hanako@acme.example", u""},
                  {u"CN=Jiro Suzuki/O=Acme", u"jiro@acme.example", u"鈴木 次郎"}};
    for (const auto& p : people) {
      notesapi::fixture::Person person;
      person.fullNames = {p.full};
      person.internetAddress = p.address;
      person.kanjiName = p.kanji;
      names.addPerson(person);
    }
    settings_.RcptTo = {"<to@example.com>", "<second@example.com>"};
    settings_.Smtp = true;
    settings_.SmtpHost = "127.0.0.1";
    settings_.Auth = true;
    settings_.AuthUser = kSmtpUser;
    settings_.AuthPass = kSmtpPassword;
    settings_.Format = 0;
    settings_.Extension = "eml";
  }

  // One run of PARVANEMAIN in-process with the real rooms.
  RunStatus RunReal() {
    WriteSettings();
    if (!notes::NotesSessionStarted()) notes::StartNotesSession({"parvane", data_->iniPath()});
    std::unique_ptr<RunParts> parts = MakeRealRunParts();
    EngineServices services{&ui_, parts.get(), [](std::chrono::milliseconds) {}, {}};
    ForwardingEngine engine(services, program_, program_ + "/PARVANEMAIN", {});
    engine.Create();
    return engine.Start();
  }

  Mail memo() const {
    Mail m;
    m.from = u"CN=Taro Yamada/O=Acme";
    m.sendTo = {u"CN=Hanako Sato/O=Acme", u"CN=Jiro Suzuki/O=Acme", u"CN=Saburo/O=Acme"};
    m.copyTo = {u"kyoko@example.org"};
    m.subject = u"週報 ﾃﾞｰﾀ; \"第2版\"";
    m.body = {u"今週の報告です。ｶﾞｲﾄﾞを参照。", u".", u"From the team", u"表とソフトの件"};
    m.posted = timeDate(2024, 4, 1, 9, 0, 0, 540);
    m.delivered = timeDate(2024, 4, 1, 9, 1, 0, 540);
    m.messageId = u"<m1@acme.example>";
    return m;
  }
  DocCase common(const Mail& m, std::string name) const {
    DocCase c;
    c.name = std::move(name);
    c.subject = m.subject;
    c.addresses = {{"From", {"taro@acme.example"}},
                   {"To", {"hanako@acme.example", "jiro@acme.example"}},
                   {"Cc", {"kyoko@example.org"}}};
    c.groups = {{"To", {"CN=Saburo/O=Acme"}}};
    c.headers = {"From", "To", "Cc", "Date", "Subject", "Message-Id", "MIME-Version", "X-Mailer",
                 "X-Parvane-Identifier", "X-Parvane-Path"};
    return c;
  }

  // The kinds of documents a mailbox holds: plain Japanese text with
  // half-width kana and lines SMTP must protect, rich text with files named
  // with 表, ソ and at length, the rich-text sample with six kinds of
  // pictures, a non-delivery report, a return receipt, a reply, a body of
  // 3,000 characters, a plain body with files, MIME bodies with an HTML part
  // and with inline and object attachments.
  void BuildFixture() {
    {
      Mail m = memo();
      m.blindCopyTo = {u"CN=Hanako Sato/O=Acme"};
      m.received = {u"from relay.example by mx.acme.example;\r\n Mon, 1 Apr 2024 09:00:00 +0900"};
      m.replyTo = {u"返信先 <reply@acme.example>"};
      m.mailer = u"Notes 9";
      DocCase c = common(m, "plain");
      c.id = mail_->addMail(m);
      c.text = u"今週の報告です。ｶﾞｲﾄﾞを参照。\n.\nFrom the team\n表とソフトの件";
      c.addresses["Reply-To"] = {"reply@acme.example"};
      c.headers.push_back("Received");
      docs_.push_back(c);
    }
    {
      Mail m = memo();
      RichText rt;
      rt.text(u"リッチな本文です。").paragraph();
      const std::u16string names[] = {u"表.txt", u"ソフト|一覧.bin",
                                      u"とても長い名前の添付ファイルでございますので途中で切れないように.dat"};
      for (int i = 0; i < 3; ++i) {
        const std::string object = "file000" + std::to_string(i);
        rt.fileHotspot(object, names[i]).paragraph();
        m.attachments.push_back({object, bytesOf(i, 2000 + 3000 * i)});
      }
      m.body.clear();
      m.richBody = rt;
      m.subject = u"資料送付 " + std::u16string(40, u'長');
      DocCase c = common(m, "rich");
      c.rich = true;
      c.id = mail_->addMail(m);
      for (int i = 0; i < 3; ++i) c.attachments[U8(EscapeFileName(names[i]))] = bytesOf(i, 2000 + 3000 * i);
      c.contains = {u"リッチな本文です。"};
      docs_.push_back(c);
    }
    {
      Mail m = memo();
      m.from = u"CN=Hanako Sato/O=Acme";
      m.sendTo = {u"CN=Taro Yamada/O=Acme"};
      m.copyTo.clear();
      m.subject = u"図と表";
      m.body.clear();
      m.richBody = notesapi::fixture::sample2Body(NOTELINK{});
      DocCase c = common(m, "sample2");
      c.rich = true;
      c.pictures = 6;
      c.addresses = {{"From", {"hanako@acme.example"}}, {"To", {"taro@acme.example"}}};
      c.groups.clear();
      c.headers = {"From", "To", "Date", "Subject", "MIME-Version"};
      c.id = mail_->addMail(m);
      docs_.push_back(c);
    }
    {
      Mail m = memo();
      m.form = u"NonDelivery Report";
      m.failureReason = u"配信できませんでした: 宛先不明";
      m.deliveryStatus = {u"Status: 5.1.1", u"Action: failed"};
      DocCase c = common(m, "report");
      c.id = mail_->addMail(m);
      c.subject = m.failureReason;
      c.addresses = {{"From", {}}};
      c.groups = {{"From", {"Mail Router"}}};
      c.contains = {u"Delivery Failure Report", u"Status: 5.1.1"};
      c.headers = {"From", "Date", "Subject", "MIME-Version"};
      c.contains.push_back(u"To: \tHanako Sato/Acme,Jiro Suzuki/Acme,Saburo/Acme");
      docs_.push_back(c);
    }
    {
      // A report on a mail to many, Notes names and Internet addresses mixed:
      // every name is shown abbreviated, none is lost.
      Mail m = memo();
      m.form = u"NonDelivery Report";
      m.failureReason = u"宛先が多すぎます";
      m.sendTo = {u"kyoko@example.org"};
      std::u16string shown = u"kyoko@example.org";
      for (int i = 0; i < 30; ++i) {
        const std::u16string n = text::utf8ToUtf16(std::to_string(i));
        m.sendTo.push_back(u"CN=Member " + n + u"/OU=Sales/O=Acme");
        shown += u",Member " + n + u"/Sales/Acme";
      }
      m.copyTo = {u"CN=Hanako Sato/O=Acme", u"jiro@acme.example"};
      DocCase c = common(m, "report-many");
      c.id = mail_->addMail(m);
      c.subject = m.failureReason;
      c.addresses = {{"From", {}}};
      c.groups = {{"From", {"Mail Router"}}};
      c.contains = {u"To: \t" + shown + u"\nCc: \tHanako Sato/Acme,jiro@acme.example"};
      c.headers = {"From", "Date", "Subject", "MIME-Version"};
      docs_.push_back(c);
    }
    {
      Mail m = memo();
      m.form = u"Return Receipt";
      m.body.clear();
      m.deliveryDate = timeDate(2024, 5, 2, 10, 30, 0, 540);
      m.intendedRecipient = u"CN=Hanako Sato/O=Acme";
      DocCase c = common(m, "receipt");
      c.id = mail_->addMail(m);
      c.subject = u"受信確認: " + m.subject;
      c.contains = {u"受信確認レポート"};
      docs_.push_back(c);
    }
    {
      // Items holding line ends and text that may not stand in a header.
      Mail m = memo();
      m.from = u"";
      m.principal = u"";
      m.subject = u"一行目\r\n\t二行目 ｶﾞ";
      m.body = {u"CRだけ\rの行", u"LFだけ\nの行"};
      m.messageId = u"<日本@acme.example>";  // not 7-bit: the made one stands in
      m.references = u"<a@x.example>\r\n <b@x.example>";
      DocCase c = common(m, "edge");
      c.id = mail_->addMail(m);
      c.addresses.erase("From");
      c.groups["From"] = {"undisclosed-sender"};
      c.headers.push_back("In-Reply-To");  // from the References, its line end gone
      // The line end goes; the TAB after it stands between two encoded
      // words, where readers keep white space only inside a word: a blank.
      c.subject = u"一行目 二行目 ｶﾞ";
      c.text = u"CRだけ\nの行\nLFだけ\nの行";
      docs_.push_back(c);
    }
    {
      Mail m = memo();
      m.subject = u"Re: 週報";
      m.references = u"<a@x.example> <b@x.example> <c@x.example>";
      DocCase c = common(m, "reply");
      c.id = mail_->addMail(m);
      c.contains = {u"今週の報告です。"};
      c.headers.push_back("In-Reply-To");
      c.headers.push_back("References");
      docs_.push_back(c);
    }
    {
      Mail m = memo();
      m.subject = u"長い本文";
      m.body = {LongLine(3000), u"二行目"};
      DocCase c = common(m, "long");
      c.id = mail_->addMail(m);
      c.text = m.body[0] + u"\n二行目";
      docs_.push_back(c);
    }
    {
      Mail m = memo();
      m.subject = u"添付つきのテキスト";
      m.attachments = {{text::utf16ToLmbcs(u"見積.xlsx").bytes(), bytesOf(7, 5000)}};
      DocCase c = common(m, "plainfiles");
      c.id = mail_->addMail(m);
      c.attachments[U8(u"見積.xlsx")] = bytesOf(7, 5000);
      c.contains = {u"今週の報告です。"};
      docs_.push_back(c);
    }
    {
      Mail m = memo();
      m.subject = u"MIMEの本文";
      const std::string message =
          "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\n"
          "Content-Type: text/plain; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
          mailtext::base64Encode(U8(u"MIMEで届いた本文 ｶﾅ")) + "\r\n--b1\r\n" +
          "Content-Type: text/html; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
          mailtext::base64Encode(U8(u"<p>MIMEで届いた本文</p>")) + "\r\n--b1--\r\n";
      DocCase c = common(m, "mime");
      c.mimeHtml = true;
      c.id = mail_->addMimeMail(m, message);
      c.mimeContains = {u"MIMEで届いた本文 ｶﾅ"};
      docs_.push_back(c);
    }
    {
      Mail m = memo();
      m.subject = u"MIMEの添付";
      const std::string inlineBytes = bytesOf(8, 3000), objectBytes = bytesOf(9, 7000);
      const std::string message =
          "Content-Type: multipart/mixed; boundary=\"m1\"\r\n\r\n--m1\r\n"
          "Content-Type: text/plain; charset=\"ISO-2022-JP\"\r\n\r\n" +
          mailtext::TPzConv().SjisToJis(text::cp932(u"添付をお送りします")) + "\r\n--m1\r\n" +
          "Content-Type: application/octet-stream; name=\"inline.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
          "Content-Disposition: inline; filename=\"inline.bin\"\r\n\r\n" +
          Base64Lines(inlineBytes) + "\r\n--m1\r\n" +
          "Content-Type: application/pdf; name=\"object.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
          "Content-Disposition: attachment; filename=\"object.pdf\"\r\n\r\n" +
          Base64Lines(objectBytes) + "\r\n--m1--\r\n";
      DocCase c = common(m, "mimefiles");
      c.id = mail_->addMimeMail(m, message, true);
      c.mimeContains = {u"添付をお送りします"};
      c.attachments["object.pdf"] = objectBytes;
      docs_.push_back(c);
    }
  }

  // Characters every Japanese charset holds.
  static std::u16string LongLine(int length) {
    const std::u16string kanji = u"日本語の長い本文を書きます会議資料予定表示能力東京大阪";
    std::u16string line;
    for (int i = 0; i < length; ++i) line += kanji[static_cast<std::size_t>(i * 7) % kanji.size()];
    return line;
  }

  // Documents made from a seed: Japanese text, half-width kana, names with
  // 表 and ソ, long names, rich text with files, replies.
  void Generate(int count) {
    static const std::u16string pool =
        u"あいうえおかきくけこさしすせそたちつてとなにぬねのアイウエオカキクケコ日本語表示能力予定会議資料"
        u"ソフト開発部課長abcXYZ0123 ";
    static const std::u16string kana[] = {u"ｶﾞ", u"ﾊﾟ", u"ｱ", u"ﾃﾞ", u"ｿ", u"ﾎﾟ"};
    std::minstd_rand random(20240401);
    auto text = [&](int length) {
      std::u16string t;
      for (int i = 0; i < length; ++i) {
        if (random() % 10 == 0) t += kana[random() % 6];
        else t += pool[random() % pool.size()];
      }
      return t;
    };
    for (int n = 0; n < count; ++n) {
      Mail m = memo();
      m.subject = text(5 + static_cast<int>(random() % 90));
      std::vector<std::u16string> lines;
      for (int l = 0; l < 1 + static_cast<int>(random() % 20); ++l) lines.push_back(text(static_cast<int>(random() % 120)));
      m.body = lines;
      DocCase c = common(m, "gen" + std::to_string(n));
      std::u16string joined;
      for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? u"\n" : u"") + lines[i];
      const int kind = static_cast<int>(random() % 3);
      if (kind == 1) {
        RichText rt;
        rt.text(u"本文").paragraph();
        const int files = 1 + static_cast<int>(random() % 3);
        for (int f = 0; f < files; ++f) {
          const std::u16string name = text(1 + static_cast<int>(random() % 30)) + u"表ソ.bin";
          const std::string object = "file" + std::to_string(f);
          const std::string bytes = bytesOf(n * 10 + f, static_cast<int>(random() % 20000));
          rt.fileHotspot(object, name).paragraph();
          m.attachments.push_back({object, bytes});
          c.attachments[U8(EscapeFileName(name))] = bytes;
        }
        m.body.clear();
        m.richBody = rt;
        c.rich = true;
        joined = u"本文";
      } else if (kind == 2) {
        m.references = u"<p" + text::utf8ToUtf16(std::to_string(n)) + u"@x.example>";
        c.headers.push_back("In-Reply-To");
      }
      c.subject = m.subject;
      c.id = mail_->addMail(m);
      // Blanks at line ends do not survive every reader alike; compare a
      // piece from inside the text.
      std::size_t cut = std::min<std::size_t>(joined.size(), 20);
      while (cut < joined.size() && (joined[cut] == u'ﾞ' || joined[cut] == u'ﾟ')) ++cut;  // kana and mark stay one
      c.contains = {joined.substr(0, cut)};
      docs_.push_back(c);
    }
  }

  // The universal IDs, so that each mail finds its document.
  void ReadUnids() {
    if (!notes::NotesSessionStarted()) notes::StartNotesSession({"parvane", data_->iniPath()});
    notes::TNotesDatabase db;
    db.Open("", "mail/taro.nsf");
    for (DocCase& c : docs_) {
      auto doc = notes::TNotesDocument::CreateByID(&db, c.id);
      c.unid = notes::UNIDToHex(doc->GetUNID(), false);
    }
    db.Close();
  }

  MailExpectation Expect(const DocCase& doc) const {
    const bool iso = settings_.EncodeType == 0;
    const bool textWidened = iso && settings_.BodyEncode;
    MailExpectation e;
    e.addresses = doc.addresses;
    e.addresses["Resent-To"] = {"to@example.com", "second@example.com"};
    e.groups = doc.groups;
    // ISO-2022-JP has no half-width katakana.
    e.subject = U8(iso ? widened(JoinVoicedKana(doc.subject, 0)) : doc.subject);
    if (doc.text) e.text = U8(textWidened ? widened(*doc.text) : *doc.text);
    for (const std::u16string& piece : doc.contains) e.contains.push_back(U8(textWidened ? widened(piece) : piece));
    for (const std::u16string& piece : doc.mimeContains) e.contains.push_back(U8(piece));
    e.html = doc.mimeHtml || (settings_.BodyHtml && doc.rich);
    e.attachments = doc.attachments;
    e.pictures = settings_.BodyHtml ? doc.pictures : 0;
    e.headers = doc.headers;
    return e;
  }

  void MakeAllUnread() {
    std::vector<NOTEID> ids;
    for (const DocCase& c : docs_) ids.push_back(c.id);
    mail_->markUnread(kUser, ids);
    fs::remove(program_ + "/PARVANE.da3");
  }

  std::vector<DocCase> docs_;
};

std::string CombinationName(int combination) {
  return "ENCODETYPE=" + std::to_string(combination & 1) + " body=" + std::to_string((combination >> 1) & 1) +
         " header=" + std::to_string((combination >> 2) & 1) + " html=" + std::to_string((combination >> 3) & 1) +
         " perline=" + std::to_string((combination >> 4) & 1);
}

TEST_F(MailMatrixRun, EveryCombinationSentAndStoredAlike) {
  if (!AiosmtpdServer::Available()) GTEST_SKIP() << "aiosmtpd is not installed";
  BuildFixture();
  if (const char* more = std::getenv("PARVANE_MATRIX_DOCS")) Generate(std::atoi(more));
  ReadUnids();
  // Half the combinations log in with AUTH, half send to a server that asks
  // for none; each setting meets both.
  AiosmtpdServer withAuth({kSmtpUser, kSmtpPassword, "", "", 1800});
  AiosmtpdServer withoutAuth({"", "", "", "", 1800});
  const std::string judgeFolder = root_ + "/judged";
  fs::create_directories(judgeFolder);

  std::vector<JudgedMail> judged;
  std::map<const AiosmtpdServer*, std::size_t> seenOf;
  for (int combination = 0; combination < 32; ++combination) {
    const std::string name = CombinationName(combination);
    settings_.EncodeType = combination & 1;
    settings_.BodyEncode = (combination & 2) != 0;
    settings_.MimeEncode = (combination & 4) != 0;
    settings_.BodyHtml = (combination & 8) != 0;
    settings_.AdrEdit = (combination & 16) != 0;
    settings_.Auth = __builtin_popcount(static_cast<unsigned>(combination)) % 2 == 0;
    const AiosmtpdServer& server = settings_.Auth ? withAuth : withoutAuth;
    settings_.SmtpPort = server.PortText();
    std::size_t& seen = seenOf[&server];
    const std::string store = root_ + "/store" + std::to_string(combination);
    fs::create_directories(store);
    settings_.MailBoxPath = store;
    MakeAllUnread();
    ASSERT_EQ(RunReal(), RunStatus::Normal) << name << "\n" << text::utf16ToUtf8(text::cp932ToUtf16(Log()));

    const std::vector<std::string> all = server.Messages();
    const std::vector<std::string> received(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    std::vector<std::string> stored;
    for (const auto& entry : fs::directory_iterator(store)) stored.push_back(ReadFileBytes(entry.path().string()));
    ASSERT_EQ(received.size(), docs_.size()) << name;
    const std::vector<std::string> envelopes = server.Envelopes();
    for (std::size_t i = seen - received.size(); i < seen; ++i) {
      EXPECT_EQ(envelopes[i], "from@example.com|to@example.com,second@example.com|" +
                                  std::string(settings_.Auth ? "True" : "None")) << name;
    }
    // Each stored file is exactly what the server received.
    std::vector<std::string> sortedReceived = received;
    std::sort(sortedReceived.begin(), sortedReceived.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_TRUE(sortedReceived == stored) << name;

    for (const std::string& mail : received) {
      const auto unid = HeaderField(mail, "X-Parvane-UniversalID");
      const auto doc = std::find_if(docs_.begin(), docs_.end(),
                                    [&](const DocCase& c) { return unid && *unid == c.unid; });
      ASSERT_NE(doc, docs_.end()) << name << ": a mail of no document\n" << mail.substr(0, 2000);
      const std::string file = judgeFolder + "/c" + std::to_string(combination) + "-" + doc->name + ".eml";
      WriteFileBytes(file, mail);
      if (const char* keep = std::getenv("PARVANE_KEEP_MAILS"))
        WriteFileBytes(std::string(keep) + "/" + fs::path(file).filename().string(), mail);
      judged.push_back({file, Expect(*doc)});
      const auto names = HeaderFieldNames(mail);
      EXPECT_EQ(std::count(names.begin(), names.end(), "MIME-Version"), 1) << file;
      EXPECT_EQ(std::count(names.begin(), names.end(), "Content-Type"), 1) << file;
      EXPECT_EQ(std::count(names.begin(), names.end(), "Subject"), 1) << file;
    }
  }
  const std::vector<std::string> problems = JudgeMails(judged);
  std::string shown;
  for (std::size_t i = 0; i < problems.size() && i < 120; ++i) shown += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems in " << judged.size() << " mails:\n" << shown;
}

}  // namespace
}  // namespace parvane::forwarder::testing

namespace parvane::forwarder::testing {
namespace {

// A body of 3,000 characters on one line, sent as UTF-8: the server accepts
// it and it decodes to the original, half-width kana and all.
TEST_F(MailMatrixRun, LongUtf8BodyArrivesWhole) {
  if (!AiosmtpdServer::Available()) GTEST_SKIP() << "aiosmtpd is not installed";
  const std::u16string pool = u"日本語の本文ｶﾞｲﾄﾞ表示ソフトabc 123、。";
  std::u16string body;
  for (int i = 0; i < 3000; ++i) body += pool[static_cast<std::size_t>(i * 11) % pool.size()];
  Mail m = memo();
  m.subject = u"三千字";
  m.body = {body};
  DocCase c = common(m, "utf8");
  c.id = mail_->addMail(m);
  c.text = body;
  docs_.push_back(c);

  AiosmtpdServer server({kSmtpUser, kSmtpPassword, "", ""});
  settings_.SmtpPort = server.PortText();
  settings_.EncodeType = 1;
  settings_.MailBox = false;
  ASSERT_EQ(RunReal(), RunStatus::Normal) << text::utf16ToUtf8(text::cp932ToUtf16(Log()));
  const std::vector<std::string> received = server.Messages();
  ASSERT_EQ(received.size(), 1u);
  const std::string file = root_ + "/utf8.eml";
  WriteFileBytes(file, received[0]);
  EXPECT_EQ(JudgeMails({{file, Expect(c)}}), std::vector<std::string>{});
  EXPECT_TRUE(Unread().empty());
}

// An address script that never ends stops at the step bound: the pass ends
// with one error entry naming the bound and its step, one abnormal-end
// report goes out, and the document stays unread for the next run.
TEST_F(MailMatrixRun, EndlessAddressScriptEndsThePassAtTheStepBound) {
  if (!AiosmtpdServer::Available()) GTEST_SKIP() << "aiosmtpd is not installed";
  Mail m = memo();  // CN=Saburo/O=Acme is in no book: the script is asked
  const NOTEID id = mail_->addMail(m);
  WriteFile(program_ + "/PPAADRS.txt", "while 1 = 1 do ;\r\n");
  settings_.Ppa = ".\\PPAADRS.txt";

  AiosmtpdServer server({kSmtpUser, kSmtpPassword, "", ""});
  settings_.SmtpPort = server.PortText();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(RunReal(), RunStatus::Abnormal);
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(took, std::chrono::seconds(120));
  std::printf("endless script run: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  const std::string log = text::utf16ToUtf8(text::cp932ToUtf16(Log()));
  const std::string bound = "スクリプトの実行ステップ数が上限(" + std::to_string(script::kUserScriptStepBound) +
                            ")に達したため中断しました";
  std::size_t errors = 0;
  for (std::size_t at = log.find("\"エラー\""); at != std::string::npos; at = log.find("\"エラー\"", at + 1)) {
    ++errors;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("STEP="), std::string::npos) << line;
    EXPECT_NE(line.find(bound), std::string::npos) << line;
  }
  EXPECT_EQ(errors, 1u) << log;

  // The report, sent and stored alike; nothing of the document went out.
  const std::vector<std::string> received = server.Messages();
  ASSERT_EQ(received.size(), 1u) << log;
  std::vector<std::string> stored;
  for (const auto& entry : fs::directory_iterator(root_ + "/store")) stored.push_back(ReadFileBytes(entry.path().string()));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], received[0]);
  const std::string file = root_ + "/report.eml";
  WriteFileBytes(file, received[0]);
  if (const char* keep = std::getenv("PARVANE_KEEP_MAILS")) WriteFileBytes(std::string(keep) + "/report.eml", received[0]);
  MailExpectation e;
  e.contains = {bound};
  EXPECT_EQ(JudgeMails({{file, e}}), std::vector<std::string>{});
  EXPECT_EQ(Unread(), std::vector<NOTEID>{id});
}

}  // namespace
}  // namespace parvane::forwarder::testing
