// Every combination of the settings that shape a mail (ENCODETYPE, body
// conversion, header encoding, HTML, one address per line) over a set of
// documents, each mail judged by Python's email package, GMime and the byte
// checks. PARVANE_MATRIX_DOCS=n adds n generated documents to every
// combination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "forwarder/encoders.h"
#include "mailtext/base64.h"
#include "mailtext/kana.h"
#include "mailtext/pzconv.h"
#include "mailtext_fixture.h"
#include "platform/notesapi/timedate.h"

namespace parvane::forwarder::testing {
namespace {

using notesapi::fixture::Item;
using notesapi::fixture::RichText;
using notesapi::fixture::timeDate;

// One document and what every mail of it must show.
struct DocCase {
  std::string name;
  NOTEID id = 0;
  bool mime = false;             // the Body is a MIME text
  bool mimeHtml = false;         // that text has an HTML part
  bool rich = false;             // a rich-text Body (rendered when HTML is on)
  std::u16string subject;        // the decoded Subject, before kana widening
  std::vector<std::u16string> contains;  // pieces of the plain text, before widening
  std::vector<std::u16string> mimeContains;  // pieces of a MIME text (never widened)
  std::map<std::string, std::string> attachments;  // shown name (UTF-8): bytes
  std::map<std::string, std::vector<std::string>> addresses;
  std::map<std::string, std::vector<std::string>> groups;
  std::vector<std::string> headers;
  int pictures = 0;
};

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

class MailTextMatrixTest : public MailTextFixture {
 protected:
  Mail memo() {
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
  void addItems(NOTEID id, const std::vector<Item>& extra) {
    auto items = builder_->file().loadItems(id);
    for (const Item& i : extra) items.push_back({i.name, i.flags, i.type, i.value});
    auto record = *builder_->file().findNote(id);
    builder_->file().saveNote(record, items);
  }
  DocCase common(const Mail& m) {
    DocCase c;
    c.subject = m.subject;
    c.addresses = {{"From", {"taro@acme.example"}},
                   {"To", {"hanako@acme.example", "jiro@acme.example"}},
                   {"Cc", {"kyoko@example.org"}}};
    c.groups = {{"To", {"CN=Saburo/O=Acme"}}};
    c.headers = {"From", "To", "Cc", "Date", "Subject", "Message-Id", "MIME-Version", "X-Mailer",
                 "X-Parvane-Identifier", "X-Parvane-Path"};
    return c;
  }

  std::vector<DocCase> fixtureDocuments() {
    std::vector<DocCase> docs;
    {
      Mail m = memo();
      m.blindCopyTo = {u"CN=Hanako Sato/O=Acme"};
      m.received = {u"from relay.example by mx.acme.example;\r\n Mon, 1 Apr 2024 09:00:00 +0900"};
      DocCase c = common(m);
      c.name = "plain";
      c.id = builder_->addMail(m);
      addItems(c.id, {Item::text("ReplyTo", u"返信先 <reply@acme.example>"), Item::text("$Mailer", u"Notes 9"),
                      Item::text("SMTPOriginator", u"taro@acme.example")});
      c.contains = {u"今週の報告です。ｶﾞｲﾄﾞを参照。\n.\nFrom the team\n表とソフトの件"};
      c.addresses["Reply-To"] = {"reply@acme.example"};
      c.headers.push_back("Bcc");
      c.headers.push_back("Received");
      docs.push_back(c);
    }
    {
      Mail m = memo();
      RichText rt;
      rt.text(u"リッチな本文です。").paragraph();
      const std::u16string names[] = {u"表.txt", u"ソフト|一覧.bin",
                                      u"とても長い名前の添付ファイルでございますので途中で切れないように.dat"};
      const std::string shown[] = {U8(u"表.txt"), U8(u"ソフトx7C一覧.bin"),
                                   U8(u"とても長い名前の添付ファイルでございますので途中で切れないように.dat")};
      for (int i = 0; i < 3; ++i) {
        const std::string object = "file000" + std::to_string(i);
        rt.fileHotspot(object, names[i]).paragraph();
        m.attachments.push_back({object, bytesOf(i, 2000 + 3000 * i)});
      }
      m.body.clear();
      m.richBody = rt;
      m.subject = u"資料送付 " + std::u16string(40, u'長');
      DocCase c = common(m);
      c.name = "rich";
      c.rich = true;
      c.id = builder_->addMail(m);
      for (int i = 0; i < 3; ++i) c.attachments[shown[i]] = bytesOf(i, 2000 + 3000 * i);
      c.contains = {u"リッチな本文です。"};
      docs.push_back(c);
    }
    {
      Mail m = memo();
      m.form = u"NonDelivery Report";
      DocCase c = common(m);
      c.name = "report";
      c.id = builder_->addMail(m);
      addItems(c.id, {Item::text("FailureReason", u"配信できませんでした: 宛先不明"),
                      Item::text("SMTPDSNDeliveryStatus", u"Status: 5.1.1\r\nAction: failed")});
      c.subject = u"配信できませんでした: 宛先不明";
      c.addresses = {{"From", {}}};
      c.groups = {{"From", {"Mail Router"}}};
      c.contains = {u"Delivery Failure Report", u"Status: 5.1.1"};
      c.headers = {"From", "Date", "Subject", "MIME-Version"};
      docs.push_back(c);
    }
    {
      Mail m = memo();
      m.form = u"Return Receipt";
      m.body.clear();
      DocCase c = common(m);
      c.name = "receipt";
      c.id = builder_->addMail(m);
      addItems(c.id, {Item::time("DeliveryDate", timeDate(2024, 5, 2, 10, 30, 0, 540)),
                      Item::text("IntendedRecipient", u"CN=Hanako Sato/O=Acme")});
      c.subject = u"受信確認: " + m.subject;
      c.contains = {u"受信確認レポート"};
      docs.push_back(c);
    }
    {
      Mail m = memo();
      m.subject = u"Re: 週報";
      m.references = u"<a@x.example> <b@x.example> <c@x.example>";
      DocCase c = common(m);
      c.name = "reply";
      c.id = builder_->addMail(m);
      c.contains = {u"今週の報告です。"};
      c.headers.push_back("In-Reply-To");
      c.headers.push_back("References");
      docs.push_back(c);
    }
    {
      Mail m = memo();
      m.subject = u"長い本文";
      std::u16string line;
      // Characters every Japanese charset holds.
      const std::u16string kanji = u"日本語の長い本文を書きます会議資料予定表示能力東京大阪";
      for (int i = 0; i < 3000; ++i) line += kanji[static_cast<std::size_t>(i * 7) % kanji.size()];
      m.body = {line, u"二行目"};
      DocCase c = common(m);
      c.name = "long";
      c.id = builder_->addMail(m);
      c.contains = {line + u"\n二行目"};
      docs.push_back(c);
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
      DocCase c = common(m);
      c.name = "mime";
      c.mime = true;
      c.mimeHtml = true;
      c.id = builder_->addMimeMail(m, message);
      c.mimeContains = {u"MIMEで届いた本文 ｶﾅ"};
      docs.push_back(c);
    }
    {
      Mail m = memo();
      m.subject = u"添付つきのテキスト";
      m.attachments = {{text::utf16ToLmbcs(u"見積.xlsx").bytes(), bytesOf(7, 5000)}};
      DocCase c = common(m);
      c.name = "plainfiles";
      c.id = builder_->addMail(m);
      c.attachments[U8(u"見積.xlsx")] = bytesOf(7, 5000);
      c.contains = {u"今週の報告です。"};
      docs.push_back(c);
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
      DocCase c = common(m);
      c.name = "mimefiles";
      c.mime = true;
      c.id = builder_->addMimeMail(m, message, true);
      c.mimeContains = {u"添付をお送りします"};
      c.attachments["object.pdf"] = objectBytes;
      docs.push_back(c);
    }
    return docs;
  }

  // Documents made from a seed: Japanese text, half-width kana, names with
  // 表 and ソ, long names, rich text with files, replies.
  std::vector<DocCase> generatedDocuments(int count) {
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
    std::vector<DocCase> docs;
    for (int n = 0; n < count; ++n) {
      Mail m = memo();
      m.subject = text(5 + static_cast<int>(random() % 90));
      std::vector<std::u16string> lines;
      for (int l = 0; l < 1 + static_cast<int>(random() % 20); ++l) lines.push_back(text(static_cast<int>(random() % 120)));
      m.body = lines;
      DocCase c = common(m);
      c.name = "gen" + std::to_string(n);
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
      c.id = builder_->addMail(m);
      // Blanks at line ends do not survive every reader alike; compare a
      // piece from inside the text.
      std::size_t cut = std::min<std::size_t>(joined.size(), 20);
      while (cut < joined.size() && (joined[cut] == u'ﾞ' || joined[cut] == u'ﾟ')) ++cut;  // kana and mark stay one
      c.contains = {joined.substr(0, cut)};
      docs.push_back(c);
    }
    return docs;
  }
};

TEST_F(MailTextMatrixTest, EveryCombinationReadsAsSent) {
  renderer_.prototype.pictures = {"\x89PNG picture one", "\x89PNG picture two"};
  std::vector<DocCase> docs = fixtureDocuments();
  if (const char* more = std::getenv("PARVANE_MATRIX_DOCS")) {
    const auto generated = generatedDocuments(std::atoi(more));
    docs.insert(docs.end(), generated.begin(), generated.end());
  }
  const std::string folder = root_ + "/matrix";
  std::filesystem::create_directories(folder);

  std::vector<JudgedMail> judged;
  for (int combination = 0; combination < 32; ++combination) {
    settings_.EncodeType = combination & 1;
    settings_.BodyEncode = (combination & 2) != 0;
    settings_.MimeEncode = (combination & 4) != 0;
    settings_.BodyHtml = (combination & 8) != 0;
    settings_.AdrEdit = (combination & 16) != 0;
    const bool iso = settings_.EncodeType == 0;
    for (const DocCase& doc : docs) {
      std::string mimeBody;
      if (doc.mime) {
        auto opened = open(doc.id);
        mimeBody = RepairQuotedPrintable(opened->RawMimeBody());
        ASSERT_FALSE(mimeBody.empty()) << "the fixture's MIME body";
      }
      const std::string mail = buildMail(doc.id, true, mimeBody);
      const std::string file = folder + "/c" + std::to_string(combination) + "-" + doc.name + ".eml";
      WriteFileBytes(file, mail);
      if (const char* keep = std::getenv("PARVANE_KEEP_MAILS"))
        WriteFileBytes(std::string(keep) + "/c" + std::to_string(combination) + "-" + doc.name + ".eml", mail);

      MailExpectation e;
      e.addresses = doc.addresses;
      e.groups = doc.groups;
      // ISO-2022-JP has no half-width katakana.
      e.subject = U8(iso ? widened(JoinVoicedKana(doc.subject, 0)) : doc.subject);
      const bool textWidened = iso && settings_.BodyEncode;
      for (const std::u16string& piece : doc.contains) e.contains.push_back(U8(textWidened ? widened(piece) : piece));
      for (const std::u16string& piece : doc.mimeContains) e.contains.push_back(U8(piece));
      e.html = doc.mimeHtml || (settings_.BodyHtml && doc.rich);
      e.attachments = doc.attachments;
      e.pictures = settings_.BodyHtml && doc.rich ? 2 : 0;
      e.headers = doc.headers;
      judged.push_back({file, e});

      const auto names = HeaderFieldNames(mail);
      EXPECT_EQ(std::count(names.begin(), names.end(), "MIME-Version"), 1) << file;
      EXPECT_EQ(std::count(names.begin(), names.end(), "Content-Type"), 1) << file;
    }
  }
  const std::vector<std::string> problems = JudgeMails(judged);
  std::string shown;
  for (std::size_t i = 0; i < problems.size() && i < 40; ++i) shown += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems in " << judged.size() << " mails:\n" << shown;
}

}  // namespace
}  // namespace parvane::forwarder::testing
