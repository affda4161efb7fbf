/*
 * Builds mail documents in a fixture mail file and pairs each with the values a mail made from it
 * must show. The documents start from one shared memo, are altered, and are then added to the
 * file, which gives the id kept with the expectation. Expected texts stay unwidened UTF-16 until
 * CatalogueExpectation applies the settings, so one document serves several encodings. Random
 * content comes from fixed seeds, so a run can be repeated and the expected bytes can be made a
 * second time.
 */
#include "forwarder/tests/mailcatalogue_support.h"

#include <random>

#include "forwarder/encoders.h"
#include "mailtext/base64.h"
#include "mailtext/kana.h"
#include "mailtext/pzconv.h"
#include "platform/notesapi/fixture_richtext.h"
#include "platform/notesapi/timedate.h"
#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace parvane::forwarder::testing {

namespace {

using notesapi::fixture::DatabaseBuilder;
using notesapi::fixture::Item;
using notesapi::fixture::Mail;
using notesapi::fixture::RichText;
using notesapi::fixture::timeDate;

std::string U8(std::u16string_view s) { return text::utf16ToUtf8(s); }

// What ISO-2022-JP makes of half-width katakana: full-width forms, a
// following voiced mark joined in.
std::u16string Widened(std::u16string_view text) {
  return text::cp932ToUtf16(mailtext::widenKanaText(text::cp932(text), mailtext::KanaWidening::Joined));
}

// Items added as they are, in shapes the mail's own fields do not make.
void AddItems(DatabaseBuilder& mailFile, NOTEID id, const std::vector<Item>& extra) {
  // The old items are loaded and saved again together with the new ones, which go to the end of
  // the list. The note must already exist, because the result of findNote is used directly, so
  // this is called with an id that addMail has returned.
  auto items = mailFile.file().loadItems(id);
  for (const Item& i : extra) items.push_back({i.name, i.flags, i.type, i.value});
  auto record = *mailFile.file().findNote(id);
  mailFile.file().saveNote(record, items);
}

// Characters every Japanese charset holds.
std::u16string LongLine(int length) {
  // The step of 7 shares no factor with the 27 characters, so each of them is used before the
  // order repeats: the indexes run 0, 7, 14, 21, then 28 % 27 = 1.
  const std::u16string kanji = u"日本語の長い本文を書きます会議資料予定表示能力東京大阪";
  std::u16string line;
  for (int i = 0; i < length; ++i) line += kanji[static_cast<std::size_t>(i * 7) % kanji.size()];
  return line;
}

}  // namespace

// The same seed and size give the same bytes, so a test can compute the expected content again
// instead of keeping it. A shorter size gives the beginning of a longer one. Seeds 0 and 1 start
// the same sequence, since this generator replaces a zero state by 1; files made from those two
// differ by their size alone.
std::string CatalogueBytes(int seed, int size) {
  std::string bytes;
  std::minstd_rand random(static_cast<unsigned>(seed));
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(random() & 0xFF);
  return bytes;
}

Mail CatalogueMemo() {
  Mail m;
  m.from = u"CN=Taro Yamada/O=Acme";
  m.sendTo = {u"CN=Hanako Sato/O=Acme", u"CN=Jiro Suzuki/O=Acme", u"CN=Saburo/O=Acme"};
  m.copyTo = {u"kyoko@example.org"};
  m.subject = u"週報 ﾃﾞｰﾀ; \"第2版\"";
  // A line with a lone dot ends the data in SMTP, and a line starting with "From " starts a new
  // mail in an mbox. 表 and ソ have the backslash code 0x5C as their second byte in CP932, which
  // breaks code that handles such text byte by byte.
  m.body = {u"今週の報告です。ｶﾞｲﾄﾞを参照。", u".", u"From the team", u"表とソフトの件"};
  m.posted = timeDate(2024, 4, 1, 9, 0, 0, 540);
  m.delivered = timeDate(2024, 4, 1, 9, 1, 0, 540);
  m.messageId = u"<m1@acme.example>";
  return m;
}

// Only the subject is taken from the mail. The addresses, groups and headers are those of the
// unaltered memo, so a caller that changes the people or the form must overwrite them. The subject
// must be set before this call or assigned again after it.
CatalogueDoc MemoCase(const Mail& m, std::string name) {
  CatalogueDoc c;
  c.name = std::move(name);
  c.subject = m.subject;
  c.addresses = {{"From", {"taro@acme.example"}},
                 {"To", {"hanako@acme.example", "jiro@acme.example"}},
                 {"Cc", {"kyoko@example.org"}}};
  // Saburo has no Internet address, so his Notes name is expected as a group in To and not among
  // the addresses.
  c.groups = {{"To", {"CN=Saburo/O=Acme"}}};
  c.headers = {"From", "To", "Cc", "Date", "Subject", "Message-Id", "MIME-Version", "X-Mailer",
               "X-Parvane-Identifier", "X-Parvane-Path"};
  return c;
}

// Each block completes its mail before adding it, and then changes only those expectations in
// which the document differs from the memo.
std::vector<CatalogueDoc> AddCatalogue(DatabaseBuilder& mailFile) {
  std::vector<CatalogueDoc> docs;
  {
    Mail m = CatalogueMemo();
    m.blindCopyTo = {u"CN=Hanako Sato/O=Acme"};
    m.received = {u"from relay.example by mx.acme.example;\r\n Mon, 1 Apr 2024 09:00:00 +0900"};
    m.replyTo = {u"返信先 <reply@acme.example>"};
    m.mailer = u"Notes 9";
    m.smtpOriginator = u"taro@acme.example";
    CatalogueDoc c = MemoCase(m, "plain");
    c.id = mailFile.addMail(m);
    // The body entries joined by line feeds. The dot stands alone here, so any doubling done for
    // transport must be undone by the time the mail is judged.
    c.text = u"今週の報告です。ｶﾞｲﾄﾞを参照。\n.\nFrom the team\n表とソフトの件";
    c.addresses["Reply-To"] = {"reply@acme.example"};
    c.headers.push_back("Bcc");
    c.headers.push_back("Received");
    docs.push_back(c);
  }
  {
    Mail m = CatalogueMemo();
    RichText rt;
    rt.text(u"リッチな本文です。").paragraph();
    const std::u16string names[] = {u"表.txt", u"ソフト|一覧.bin",
                                    u"とても長い名前の添付ファイルでございますので途中で切れないように.dat"};
    // "|" may not stand in a file name: it is written as its code.
    const std::string shown[] = {U8(u"表.txt"), U8(u"ソフトx7C一覧.bin"),
                                 U8(u"とても長い名前の添付ファイルでございますので途中で切れないように.dat")};
    // The object name ties a hotspot in the body to its stored bytes, while the name a reader sees
    // is given only in the hotspot. The three files have 2000, 5000 and 8000 bytes.
    for (int i = 0; i < 3; ++i) {
      const std::string object = "file000" + std::to_string(i);
      rt.fileHotspot(object, names[i]).paragraph();
      m.attachments.push_back({object, CatalogueBytes(i, 2000 + 3000 * i)});
    }
    m.body.clear();
    m.richBody = rt;
    // In UTF-8 this subject takes 133 octets, which become 180 Base64 characters. One encoded word
    // may have 75, so the subject has to be split over several.
    m.subject = u"資料送付 " + std::u16string(40, u'長');
    CatalogueDoc c = MemoCase(m, "rich");
    c.rich = true;
    c.id = mailFile.addMail(m);
    for (int i = 0; i < 3; ++i) c.attachments[shown[i]] = CatalogueBytes(i, 2000 + 3000 * i);
    c.contains = {u"リッチな本文です。"};
    docs.push_back(c);
  }
  {
    Mail m = CatalogueMemo();
    m.from = u"CN=Hanako Sato/O=Acme";
    m.sendTo = {u"CN=Taro Yamada/O=Acme"};
    m.copyTo.clear();
    m.subject = u"図と表";
    m.body.clear();
    m.richBody = notesapi::fixture::sample2Body(NOTELINK{});
    CatalogueDoc c = MemoCase(m, "sample2");
    c.rich = true;
    c.pictures = 6;
    // This mail has one recipient, no copies and no name without an address, so the memo's Cc and
    // group expectations must go.
    c.addresses = {{"From", {"hanako@acme.example"}}, {"To", {"taro@acme.example"}}};
    c.groups.clear();
    c.headers = {"From", "To", "Date", "Subject", "MIME-Version"};
    c.id = mailFile.addMail(m);
    docs.push_back(c);
  }
  {
    Mail m = CatalogueMemo();
    m.form = u"NonDelivery Report";
    m.failureReason = u"配信できませんでした: 宛先不明";
    m.deliveryStatus = {u"Status: 5.1.1", u"Action: failed"};
    CatalogueDoc c = MemoCase(m, "report");
    c.id = mailFile.addMail(m);
    // A report is expected to carry the failure reason as its subject, in place of the subject
    // MemoCase copied.
    c.subject = m.failureReason;
    // An empty list demands that From holds no address at all. Leaving the key out would skip the
    // check instead.
    c.addresses = {{"From", {}}};
    c.groups = {{"From", {"Mail Router"}}};
    c.contains = {u"Delivery Failure Report", u"Status: 5.1.1",
                  u"To: \tHanako Sato/Acme,Jiro Suzuki/Acme,Saburo/Acme"};
    c.headers = {"From", "Date", "Subject", "MIME-Version"};
    docs.push_back(c);
  }
  {
    // A report on a mail to many, Notes names and Internet addresses mixed:
    // every name is shown abbreviated, none is lost. Its delivery status is
    // one text holding line ends, where the other report has a line each.
    Mail m = CatalogueMemo();
    m.form = u"NonDelivery Report";
    m.failureReason = u"宛先が多すぎます";
    m.sendTo = {u"kyoko@example.org"};
    std::u16string shown = u"kyoko@example.org";
    // The recipients and their expected display grow in step: "CN=Member 0/OU=Sales/O=Acme" is to
    // be shown as "Member 0/Sales/Acme". With the first address that makes 31 names in To.
    for (int i = 0; i < 30; ++i) {
      const std::u16string n = text::utf8ToUtf16(std::to_string(i));
      m.sendTo.push_back(u"CN=Member " + n + u"/OU=Sales/O=Acme");
      shown += u",Member " + n + u"/Sales/Acme";
    }
    m.copyTo = {u"CN=Hanako Sato/O=Acme", u"jiro@acme.example"};
    CatalogueDoc c = MemoCase(m, "report-many");
    c.id = mailFile.addMail(m);
    AddItems(mailFile, c.id, {Item::text("SMTPDSNDeliveryStatus", u"Status: 5.4.6\r\nAction: failed")});
    c.subject = m.failureReason;
    c.addresses = {{"From", {}}};
    c.groups = {{"From", {"Mail Router"}}};
    c.contains = {u"To: \t" + shown + u"\nCc: \tHanako Sato/Acme,jiro@acme.example", u"Status: 5.4.6"};
    c.headers = {"From", "Date", "Subject", "MIME-Version"};
    docs.push_back(c);
  }
  {
    Mail m = CatalogueMemo();
    m.form = u"Return Receipt";
    m.body.clear();
    m.deliveryDate = timeDate(2024, 5, 2, 10, 30, 0, 540);
    m.intendedRecipient = u"CN=Hanako Sato/O=Acme";
    CatalogueDoc c = MemoCase(m, "receipt");
    c.id = mailFile.addMail(m);
    // The receipt keeps the memo's people and headers; its subject gets a prefix before the
    // original one.
    c.subject = u"受信確認: " + m.subject;
    c.contains = {u"受信確認レポート"};
    docs.push_back(c);
  }
  {
    // Items holding line ends and text that may not stand in a header.
    Mail m = CatalogueMemo();
    m.from = u"";
    m.principal = u"";
    m.subject = u"一行目\r\n\t二行目 ｶﾞ";
    m.body = {u"CRだけ\rの行", u"LFだけ\nの行"};
    m.messageId = u"<日本@acme.example>";  // not 7-bit: the made one stands in
    m.references = u"<a@x.example>\r\n <b@x.example>";
    CatalogueDoc c = MemoCase(m, "edge");
    c.id = mailFile.addMail(m);
    // With neither From nor Principal filled, the sender is expected as a group. Erasing the key
    // leaves the addresses of From unchecked.
    c.addresses.erase("From");
    c.groups["From"] = {"undisclosed-sender"};
    c.headers.push_back("In-Reply-To");  // from the References, its line end gone
    // The line end goes; the TAB after it stands between two encoded
    // words, where readers keep white space only inside a word: a blank.
    c.subject = u"一行目 二行目 ｶﾞ";
    // A bare CR and a bare LF inside an entry both count as line ends, so two body entries are
    // expected as four lines.
    c.text = u"CRだけ\nの行\nLFだけ\nの行";
    docs.push_back(c);
  }
  {
    // Its Reply-To is one text, where the plain memo's is a list.
    Mail m = CatalogueMemo();
    m.subject = u"Re: 週報";
    m.references = u"<a@x.example> <b@x.example> <c@x.example>";
    CatalogueDoc c = MemoCase(m, "reply");
    c.id = mailFile.addMail(m);
    AddItems(mailFile, c.id, {Item::text("ReplyTo", u"返信先 <reply@acme.example>")});
    c.contains = {u"今週の報告です。"};
    c.addresses["Reply-To"] = {"reply@acme.example"};
    c.headers.push_back("In-Reply-To");
    c.headers.push_back("References");
    docs.push_back(c);
  }
  {
    Mail m = CatalogueMemo();
    m.subject = u"長い本文";
    // In UTF-8 the first line is 9000 octets long without a break, far over the 998 octets
    // CheckMailBytes allows, so the mail has to encode or fold it.
    m.body = {LongLine(3000), u"二行目"};
    CatalogueDoc c = MemoCase(m, "long");
    c.id = mailFile.addMail(m);
    c.text = m.body[0] + u"\n二行目";
    docs.push_back(c);
  }
  {
    Mail m = CatalogueMemo();
    m.subject = u"添付つきのテキスト";
    // No hotspot gives a display name here, so the shown name has to come from the object name,
    // which is stored as LMBCS and expected as UTF-8.
    m.attachments = {{text::utf16ToLmbcs(u"見積.xlsx").bytes(), CatalogueBytes(7, 5000)}};
    CatalogueDoc c = MemoCase(m, "plainfiles");
    c.id = mailFile.addMail(m);
    c.attachments[U8(u"見積.xlsx")] = CatalogueBytes(7, 5000);
    c.contains = {u"今週の報告です。"};
    docs.push_back(c);
  }
  {
    Mail m = CatalogueMemo();
    m.subject = u"MIMEの本文";
    // Each of the two texts has 29 octets and so 40 Base64 characters, within the 76 the byte
    // checks allow on a line. They can go in without being cut.
    const std::string message =
        "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\n"
        "Content-Type: text/plain; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        mailtext::base64Encode(U8(u"MIMEで届いた本文 ｶﾅ")) + "\r\n--b1\r\n" +
        "Content-Type: text/html; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        mailtext::base64Encode(U8(u"<p>MIMEで届いた本文</p>")) + "\r\n--b1--\r\n";
    CatalogueDoc c = MemoCase(m, "mime");
    c.mime = true;
    c.mimeHtml = true;
    c.id = mailFile.addMimeMail(m, message);
    c.mimeContains = {u"MIMEで届いた本文 ｶﾅ"};
    docs.push_back(c);
  }
  {
    Mail m = CatalogueMemo();
    m.subject = u"MIMEの添付";
    const std::string inlineBytes = CatalogueBytes(8, 3000), objectBytes = CatalogueBytes(9, 7000);
    // The text part is 7-bit ISO-2022-JP and so needs no transfer encoding. The file parts go
    // through Base64Lines because of their size.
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
    CatalogueDoc c = MemoCase(m, "mimefiles");
    c.mime = true;
    c.id = mailFile.addMimeMail(m, message, true);
    c.mimeContains = {u"添付をお送りします"};
    // Only this file is expected as an attachment; inline.bin has the disposition inline, which
    // the attachment count leaves out.
    c.attachments["object.pdf"] = objectBytes;
    docs.push_back(c);
  }
  return docs;
}

std::vector<CatalogueDoc> AddGeneratedDocuments(DatabaseBuilder& mailFile, int count) {
  static const std::u16string pool =
      u"あいうえおかきくけこさしすせそたちつてとなにぬねのアイウエオカキクケコ日本語表示能力予定会議資料"
      u"ソフト開発部課長abcXYZ0123 ";
  static const std::u16string kana[] = {u"ｶﾞ", u"ﾊﾟ", u"ｱ", u"ﾃﾞ", u"ｿ", u"ﾎﾟ"};
  // All draws come from this one generator in a fixed order. A draw added or removed changes
  // everything after it, while a larger count leaves the earlier documents as they were.
  std::minstd_rand random(20240401);
  // This local name does not get in the way of text::utf8ToUtf16 below, since a name before :: is
  // looked up among namespaces and types only.
  auto text = [&](int length) {
    std::u16string t;
    for (int i = 0; i < length; ++i) {
      // About one piece in ten is half-width kana, and some of these are a kana with its mark, so
      // the result may have up to twice as many UTF-16 units as the length asked for.
      if (random() % 10 == 0) t += kana[random() % 6];
      else t += pool[random() % pool.size()];
    }
    return t;
  };
  std::vector<CatalogueDoc> docs;
  for (int n = 0; n < count; ++n) {
    Mail m = CatalogueMemo();
    m.subject = text(5 + static_cast<int>(random() % 90));
    std::vector<std::u16string> lines;
    // The bound is drawn anew at each test, so short bodies are more frequent than long ones.
    // There is at least one line and at most 20, and a line may be empty.
    for (int l = 0; l < 1 + static_cast<int>(random() % 20); ++l) lines.push_back(text(static_cast<int>(random() % 120)));
    m.body = lines;
    CatalogueDoc c = MemoCase(m, "gen" + std::to_string(n));
    std::u16string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? u"\n" : u"") + lines[i];
    // Kind 1 becomes rich text with files, kind 2 a reply, and kind 0 stays a plain memo.
    const int kind = static_cast<int>(random() % 3);
    if (kind == 1) {
      RichText rt;
      rt.text(u"本文").paragraph();
      const int files = 1 + static_cast<int>(random() % 3);
      for (int f = 0; f < files; ++f) {
        const std::u16string name = text(1 + static_cast<int>(random() % 30)) + u"表ソ.bin";
        const std::string object = "file" + std::to_string(f);
        // At most three files per document keep n * 10 + f different for every file. The size may
        // be 0, which covers empty attachments.
        const std::string bytes = CatalogueBytes(n * 10 + f, static_cast<int>(random() % 20000));
        rt.fileHotspot(object, name).paragraph();
        m.attachments.push_back({object, bytes});
        c.attachments[U8(EscapeFileName(name))] = bytes;
      }
      m.body.clear();
      m.richBody = rt;
      c.rich = true;
      // The rich body has replaced the generated lines, so the piece to look for must come from it
      // too.
      joined = u"本文";
    } else if (kind == 2) {
      m.references = u"<p" + text::utf8ToUtf16(std::to_string(n)) + u"@x.example>";
      c.headers.push_back("In-Reply-To");
    }
    c.subject = m.subject;
    c.id = mailFile.addMail(m);
    // Blanks at line ends do not survive every reader alike; compare a
    // piece from inside the text.
    std::size_t cut = std::min<std::size_t>(joined.size(), 20);
    while (cut < joined.size() && (joined[cut] == u'ﾞ' || joined[cut] == u'ﾟ')) ++cut;  // kana and mark stay one
    c.contains = {joined.substr(0, cut)};
    docs.push_back(c);
  }
  return docs;
}

MailExpectation CatalogueExpectation(const CatalogueDoc& doc, const settings::ParvaneSettings& settings) {
  const bool iso = settings.EncodeType == 0;
  // The subject is widened whenever the charset is ISO-2022-JP, but body text only when BodyEncode
  // is set as well.
  const bool textWidened = iso && settings.BodyEncode;
  MailExpectation e;
  e.addresses = doc.addresses;
  e.groups = doc.groups;
  // ISO-2022-JP has no half-width katakana.
  e.subject = U8(iso ? Widened(JoinVoicedKana(doc.subject, 0)) : doc.subject);
  if (doc.text) e.text = U8(textWidened ? Widened(*doc.text) : *doc.text);
  for (const std::u16string& piece : doc.contains) e.contains.push_back(U8(textWidened ? Widened(piece) : piece));
  for (const std::u16string& piece : doc.mimeContains) e.contains.push_back(U8(piece));
  // HTML can come from the document's own MIME text under any settings, or from rich text when
  // BodyHtml is on.
  e.html = doc.mimeHtml || (settings.BodyHtml && doc.rich);
  e.attachments = doc.attachments;
  // Without HTML this is a firm 0 and not an unset value, so the expectation still states a
  // picture count.
  e.pictures = settings.BodyHtml ? doc.pictures : 0;
  e.headers = doc.headers;
  return e;
}

}  // namespace parvane::forwarder::testing
