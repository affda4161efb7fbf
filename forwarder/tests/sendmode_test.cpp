// The send mode: address lists and their conversion back to Notes names,
// the inline-picture markers, the mail file's decisions, and whole sends
// into a fixture mail database and the router's mail box (delivered by the
// router stand-in), with the faults that must never cost the user the mail
// file or leave a work folder behind.
#include "forwarder/sendmode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "forwarder/mailtext.h"
#include "memtable/datafiles.h"
#include "notes/database.h"
#include "notes/note.h"
#include "notes/richtext.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/field.h"
#include "platform/notesapi/fixture_router.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "platform/ui/headless.h"
#include "tests/scripthost_fixture.h"

namespace parvane::forwarder {
namespace {

using text::cp932;
using text::utf8ToUtf16;

// Takes three bytes at a time and writes four digits of six bits each. Bytes past the end count as
// 0 and their digits become '=': the single byte "M" (0x4D) gives 19, 'T', then 1 << 4 = 16, 'Q',
// so "TQ==". Empty input gives an empty string.
std::string base64(std::string_view bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast matters for bytes from 0x80 up: where char is signed, 0x89 would widen to a huge
    // unsigned value and b0 >> 2 would index far outside the 64 digits.
    const unsigned b0 = static_cast<unsigned char>(bytes[i]);
    const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    out += digits[b0 >> 2];
    out += digits[((b0 & 3) << 4) | (b1 >> 4)];
    // With two bytes left the third digit still carries the low four bits of b1, filled up with
    // zeros; '=' stands here only when b1 is missing too.
    out += i + 1 < bytes.size() ? digits[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out += i + 2 < bytes.size() ? digits[b2 & 63] : '=';
  }
  return out;
}

// Base64 body lines of 76 characters.
std::string base64Lines(std::string_view bytes) {
  // The text is encoded as a whole and cut afterwards. 76 digits are 19 groups of four, or 57
  // bytes, so no group is split between lines. The last line also ends in CRLF, which puts a
  // boundary appended after it at the start of its own line. No bytes give no lines.
  const std::string b = base64(bytes);
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

// Adds one cache row: ADRS is the name a lookup gives back, INETADRS the address it is found by,
// which may carry a display name. The row counts only after Post, and the callers run
// SetupAdrsTable first so that both fields exist.
void addRow(memtable::TjexMemTable& table, std::string_view notesName, std::string_view inetAddress) {
  table.Append();
  table.FieldByName("ADRS")->SetAsString(std::string(notesName));
  table.FieldByName("INETADRS")->SetAsString(std::string(inetAddress));
  table.Post();
}

// ---- Addresses --------------------------------------------------------------------------

TEST(SendModeAddresses, StripAddressComment) {
  // Each pair is the input and the bare address expected from it. Angle brackets win over the text
  // before them, a trailing parenthesis is dropped, outer blanks go, and parentheses inside a
  // quoted name are part of that name, not a comment.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"\"Taro Yamada\" <taro@example.com>", u"taro@example.com"},
      {u"Taro <taro@example.com>", u"taro@example.com"},
      {u"taro@example.com (Taro Yamada)", u"taro@example.com"},
      {u"  taro@example.com  ", u"taro@example.com"},
      // A quoted local part is the address itself.
      {u"\"taro yamada\"@example.com", u"\"taro yamada\"@example.com"},
      // Doubled quotes go first, so the name between them stays text.
      {u"\"\"Taro\"\" <taro@example.com>", u"taro@example.com"},
      {u"\"(not a comment)\" <a@b.example>", u"a@b.example"},
      {u"", u""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StripAddressComment(in), out) << text::utf16ToUtf8(in);
}

TEST(SendModeAddresses, ListsAreCutOutsideQuotesBracketsAndComments) {
  using V = std::vector<std::u16string>;
  // Comma and semicolon both separate. The comma in the quoted name does not, and the blank after
  // a separator is not part of the next entry.
  EXPECT_EQ(CutAddressList(u"\"Yamada, Taro\" <t@x.example>, b@y.example; c@z.example"),
            (V{u"\"Yamada, Taro\" <t@x.example>", u"b@y.example", u"c@z.example"}));
  // Two separators in a row leave an empty entry, so positions in the list are kept.
  // AddressTokens, checked further down, is the form that drops blank entries.
  EXPECT_EQ(CutAddressList(u"a@x.example,,b@y.example"), (V{u"a@x.example", u"", u"b@y.example"}));
  // The semicolon in the parenthesis and the comma in the quotes cut nothing. The backslash keeps
  // the quote after q from ending the quoted name; were it taken as the end, the comma after
  // "uote" would split the entry.
  EXPECT_EQ(CutAddressList(u"a@x.example (Sato; Hanako), \"q\\\"uote, x\" <q@x.example>"),
            (V{u"a@x.example (Sato; Hanako)", u"\"q\\\"uote, x\" <q@x.example>"}));
  EXPECT_EQ(AddressTokens(u" , a@x.example ,"), V{u"a@x.example"});
  // A quote or comment that never closes cuts nothing away.
  EXPECT_EQ(CutAddressList(u"\"Yamada <t@x.example>, b@y.example"), (V{u"\"Yamada <t@x.example>", u"b@y.example"}));
  // The parenthesis never closes, so it counts as plain text and the comma behind it separates
  // again; otherwise the second address would vanish into the first entry.
  EXPECT_EQ(CutAddressList(u"a@x.example (note, b@y.example"), (V{u"a@x.example (note", u"b@y.example"}));
  EXPECT_EQ(CutAddressList(u"<a@x.example, b@y.example>"), (V{u"<a@x.example", u"b@y.example>"}));
}

TEST(SendModeAddresses, CacheMatchesWholeAddressesIgnoringAsciiCase) {
  memtable::TjexMemTable adrs;
  memtable::SetupAdrsTable(adrs);
  addRow(adrs, "Taro Yamada/Acme", "taro@example.com");
  addRow(adrs, "Hanako Sato/Acme", "\"Hanako\" <Hanako@Example.com>");
  addRow(adrs, "Jiro/Acme", "a@example.com");
  // The book is built before two more rows are added at the end of the test, so the last lookup
  // also shows that it follows later changes to the table.
  InetAddressBook book(adrs);

  // One list goes through both conversions. InetToNotesNames puts the Notes name in place of a
  // known address and leaves an unknown one as written. InetToNotesNamesOrDot keeps a known
  // address, without its display name but in the case it was written in, and turns an unknown one
  // into ".".
  struct Case {
    std::u16string list, names, orDot;
  };
  const Case cases[] = {
      {u"taro@example.com", u"Taro Yamada/Acme", u"taro@example.com"},
      {u"\"T\" <TARO@EXAMPLE.COM>", u"Taro Yamada/Acme", u"TARO@EXAMPLE.COM"},
      {u"hanako@example.com", u"Hanako Sato/Acme", u"hanako@example.com"},
      // A part of a known address is no known address.
      {u"aro@example.com", u"aro@example.com", u"."},
      {u"taro@example.co", u"taro@example.co", u"."},
      {u"ta@example.com", u"ta@example.com", u"."},
      // An empty entry stays empty and is no unknown address.
      {u"taro@example.com,,a@example.com", u"Taro Yamada/Acme,,Jiro/Acme", u"taro@example.com,,a@example.com"},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book.InetToNotesNames(c.list), c.names) << text::utf16ToUtf8(c.list);
    EXPECT_EQ(book.InetToNotesNamesOrDot(c.list), c.orDot) << text::utf16ToUtf8(c.list);
  }
  // The newest row wins; an empty row matches nothing.
  addRow(adrs, "Taro Yamada2/Acme", "taro@example.com");
  // This is now the newest row. If an empty address matched anything, the lookup below would give
  // Empty/Acme instead of Taro Yamada2/Acme.
  addRow(adrs, "Empty/Acme", "");
  EXPECT_EQ(book.InetToNotesNames(u"taro@example.com"), u"Taro Yamada2/Acme");
}

// The identifier is built from the file half and the note half of the originator id and then the
// time. In each of the three Innards[1] comes before Innards[0], both as eight upper-case hex
// digits with leading zeros, so 0x1 must appear as 00000001. Different values in each place would
// reveal swapped halves.
TEST(SendModeAddresses, LocalMessageId) {
  ORIGINATORID oid{};
  oid.File.Innards[1] = 0x0123ABCD;
  oid.File.Innards[0] = 0x1;
  oid.Note.Innards[1] = 0xFFFFFFFF;
  oid.Note.Innards[0] = 0x00A0B0C0;
  // The braces fill Innards[0] first, so 0xC1257A00 is Innards[1] and comes first in the expected
  // text.
  TIMEDATE now{{0x00000002, 0xC1257A00}};
  EXPECT_EQ(MakeLocalMessageId(oid, now),
            u"<OF0123ABCD.00000001-ONFFFFFFFF.00A0B0C0-C1257A00.00000002@LocalDomain>");
}

// ---- Body ------------------------------------------------------------------------------------

std::string describe(const std::vector<BodyPiece>& pieces) {
  // Writes the pieces as one short string so that kinds, order and contents are compared at once:
  // L(...) for a line without markers, T(...) for text beside a picture, P and the part number for
  // a picture, | for the end of a paragraph.
  std::string out;
  for (const auto& p : pieces) {
    switch (p.kind) {
      case BodyPiece::Kind::Lines: out += "L(" + text::utf16ToUtf8(p.text) + ")"; break;
      case BodyPiece::Kind::Text: out += "T(" + text::utf16ToUtf8(p.text) + ")"; break;
      case BodyPiece::Kind::Picture: out += "P" + std::to_string(p.part); break;
      case BodyPiece::Kind::Paragraph: out += "|"; break;
    }
  }
  return out;
}

TEST(SendModeBody, InlineMarkersBecomePicturesInPlace) {
  // The index in this list is the part number that a picture piece carries. Entry 0 has no name,
  // so a.png is P1 and the photo P3.
  const std::vector<std::u16string> names{u"", u"a.png", u"b.gif", u"写真.jpg"};
  struct Case {
    std::u16string line;
    std::string pieces;
    std::set<int> embedded;
  };
  // A marker is '>' before the name and '<' after it, so the last row, with the brackets the other
  // way round, stays an ordinary line. Markers side by side leave no empty text piece between
  // them. The embedded set says which parts were placed, not how often or in what order: b.gif
  // comes first in its line, yet the set reads {1, 2}.
  const Case cases[] = {
      {u"no picture here", "L(no picture here)|", {}},
      {u"", "L()|", {}},
      {u"see >a.png< here", "T(see )P1T( here)|", {1}},
      {u">A.PNG<", "P1|", {1}},  // compared in upper case
      {u"x>b.gif<y>a.png<z", "T(x)P2T(y)P1T(z)|", {1, 2}},
      {u">a.png<>a.png<", "P1P1|", {1}},
      {u"前>写真.jpg<後", "T(前)P3T(後)|", {3}},
      {u"a.png <a.png>", "L(a.png <a.png>)|", {}},
  };
  for (const auto& c : cases) {
    // A new set for each row, so that a picture placed by one line cannot show up in the next
    // row's result.
    std::set<int> embedded;
    EXPECT_EQ(describe(PlaceInlinePictures({c.line}, names, embedded)), c.pieces) << text::utf16ToUtf8(c.line);
    EXPECT_EQ(embedded, c.embedded) << text::utf16ToUtf8(c.line);
  }
}

TEST(SendModeBody, ManyMarkersInOneLine) {
  std::u16string line;
  for (int i = 0; i < 100000; ++i) line += u"x>a.png<";
  std::set<int> embedded;
  const auto pieces = PlaceInlinePictures({line}, {u"a.png"}, embedded);
  // Each repetition gives a text and a picture, and the line ends with one paragraph: 2 * 100000 +
  // 1. The size is asserted, not merely expected, because the lines below index into the vector.
  ASSERT_EQ(pieces.size(), 200001u);
  EXPECT_EQ(pieces.front().text, u"x");
  EXPECT_EQ(pieces[1].kind, BodyPiece::Kind::Picture);
  EXPECT_EQ(pieces.back().kind, BodyPiece::Kind::Paragraph);

  // Thousands of parts and thousands of markers of the last one: each range
  // must not search the whole text for every part again.
  std::vector<std::u16string> names;
  // The markers name the last of 3000 parts, the worst case for a search that tries the names in
  // order.
  for (int i = 0; i < 3000; ++i) names.push_back(u"p" + text::utf8ToUtf16(std::to_string(i)) + u".bin");
  std::u16string many;
  for (int i = 0; i < 3000; ++i) many += u">p2999.bin<.";
  embedded.clear();
  const auto placed = PlaceInlinePictures({many}, names, embedded);
  // 3000 pictures, 3000 texts holding "." and one paragraph make 6001 pieces. The set still has a
  // single member, since it is the same part each time.
  EXPECT_EQ(placed.size(), 6001u);
  EXPECT_EQ(embedded, std::set<int>{2999});
}

TEST(SendModeBody, FontSize) {
  // Whole numbers from 0 to 255 are taken, with blanks around them allowed; anything else falls
  // back to 10. 256 must not wrap round to 0, and 99999999999, too large for a 32-bit int, must
  // not be cut to some other size.
  const std::pair<const char*, int> cases[] = {{"12", 12}, {" 9 ", 9}, {"0", 0},    {"255", 255}, {"256", 10},
                                               {"-1", 10}, {"abc", 10}, {"1e3", 10}, {"99999999999", 10}};
  for (const auto& [in, out] : cases) EXPECT_EQ(SendMailFontSize(in), out) << in;
}

// ---- The mail file ---------------------------------------------------------------------------

TEST(SendModeMailFile, HeadersBodyAndExternalCheck) {
  memtable::TjexMemTable adrs;
  memtable::SetupAdrsTable(adrs);
  addRow(adrs, "Taro Yamada/Acme", "taro@example.com");
  addRow(adrs, "Hanako Sato/Acme", "hanako@example.com");
  InetAddressBook book(adrs);

  // A Subject in two encoded words, one holding a line break; an 8-bit UTF-8 body.
  const std::string known =
      "From: Taro <taro@example.com>\r\n"
      "To: hanako@example.com\r\n"
      "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n =?UTF-8?B?YQ1iCmM=?=\r\n"
      "In-Reply-To:  <OF1.2-ON3.4@acme.example> \r\n"
      "Disposition-Notification-To: taro@example.com\r\n"
      "Content-Type: text/plain; charset=UTF-8\r\n"
      "Content-Transfer-Encoding: 8bit\r\n\r\n"
      "こんにちは\r\nsecond\r\n";
  MailFileContent mail(known, book);
  // The second encoded word holds the bytes a, CR, b, LF, c. Each of the two control characters
  // becomes a blank, so no line break gets into the Subject. The folding between the two encoded
  // words disappears, which is why nothing separates 語 from a.
  EXPECT_EQ(mail.Subject(), u"日本語a b c");
  EXPECT_EQ(mail.InReplyTo(), u"<OF1.2-ON3.4@acme.example>");
  EXPECT_TRUE(mail.ReturnReceipt());
  // Sender and recipient are both in the table, so the mail is internal: ConvertedTo gives the
  // Notes name, while InetSendTo keeps the Internet address beside it.
  EXPECT_FALSE(mail.External());
  EXPECT_EQ(mail.ConvertedTo(), u"Hanako Sato/Acme");
  EXPECT_EQ(mail.InetSendTo(), std::vector<std::u16string>{u"hanako@example.com"});
  ASSERT_TRUE(mail.FirstBodyLine());
  EXPECT_EQ(*mail.FirstBodyLine(), u"こんにちは");

  // One unknown Cc: nothing is converted and the Internet items hold dots.
  const std::string external =
      "From: taro@example.com\r\nTo: hanako@example.com\r\nCc: \"Out, Side\" <out@else.example>\r\n"
      "Subject: x\r\n\r\nbody\r\n";
  MailFileContent ext(external, book);
  EXPECT_TRUE(ext.External());
  EXPECT_EQ(ext.ConvertedTo(), u"hanako@example.com");
  // The comma in the quoted display name must not split the Cc; it stays one entry, and InetCopyTo
  // therefore has one value.
  EXPECT_EQ(ext.ConvertedCc(), u"\"Out, Side\" <out@else.example>");
  EXPECT_EQ(ext.InetSendTo(), std::vector<std::u16string>{u"."});
  EXPECT_EQ(ext.InetCopyTo(), std::vector<std::u16string>{u"."});
  EXPECT_EQ(ext.InetFrom(), std::vector<std::u16string>{u"taro@example.com"});
  // The checked tokens still tell which address was unknown: the two known ones stand as
  // themselves and only the Cc is a dot. InetSendTo above is a dot although hanako is known,
  // because one unknown address decides for the recipient lists as a whole. InetFrom is not
  // affected.
  EXPECT_EQ(ext.CheckedTokens(), (std::vector<std::u16string>{u"taro@example.com", u"hanako@example.com", u"."}));
  EXPECT_FALSE(ext.ReturnReceipt());
}

// ---- Whole sends into a fixture mail database -------------------------------------------------

class SendModeTest : public ScriptHostTest {
 protected:
  // The base class goes first because the folder and the data directory come from it. TMPDIR is
  // then pointed at a folder of this test's own, so that work folders are created where
  // workFolderLeft looks for them.
  void SetUp() override {
    ScriptHostTest::SetUp();
    root_ = folder_.Path();
    tmp_ = root_ + "/tmp";
    std::filesystem::create_directories(tmp_);
    // getenv may give null, from which no string can be built. The empty string stands for "not
    // set", and TearDown then unsets the variable instead of restoring it.
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp_.c_str(), 1);
    // The builder is kept because a test may add mails to this database before it is opened. The
    // user's mail file and mail.box are on the same server; names.nsf is local.
    mailDb_ = std::make_unique<Builder>(data().createDatabase("Mail01/Acme!!mail\\taro.nsf", u"Taro's mail"));
    data().createDatabase("Mail01/Acme!!mail.box", u"Router");
    data().createDatabase("names.nsf", u"Personal Address Book");
    memtable::SetupAdrsTable(adrs_);
    addRow(adrs_, "Taro Yamada/Acme", "taro@acme.example");
    addRow(adrs_, "Hanako Sato/Acme", "Hanako Sato <hanako@acme.example>");
    settings_.Send = true;
    settings_.SaveSendMail = false;
  }
  void TearDown() override {
    // The databases are released before the base class takes down the session and files they were
    // opened on.
    mail_.reset();
    box_.reset();
    if (oldTmp_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", oldTmp_.c_str(), 1);
    ScriptHostTest::TearDown();
  }

  // Needs a started session and starts one if there is none. An ASSERT that fails here ends only
  // this helper, not the test that called it.
  void openDatabases() {
    if (!notes::NotesSessionStarted()) start();
    mail_ = std::make_unique<notes::TNotesDatabase>();
    ASSERT_TRUE(mail_->OpenMail());
    box_ = std::make_unique<notes::TNotesDatabase>();
    ASSERT_TRUE(box_->Open("CN=Mail01/O=Acme", "mail.box"));
  }

  std::string writeMailFile(std::string_view bytes, std::string name = "mail.PvxEml") {
    // Binary mode keeps CRLF and raw bytes as given. The stream is a temporary, so the file is
    // flushed and closed by the end of that statement, before a send reads it. Calls without a
    // name write to the same file and replace its contents.
    const std::string path = root_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Opens the databases on first use, so a test that needs fixture mails can add them beforehand.
  // Each call makes a new SendMode, which lets a test change settings_ between two sends.
  // Exceptions pass through to the caller.
  SendResult send(const std::string& path) {
    if (!mail_) openDatabases();
    SendMode mode(SendModeEnvironment{&settings_, &log_, &adrs_, mail_.get(), &ui_, root_});
    return mode.L_SendMail(path);
  }

  bool workFolderLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(tmp_))
      if (entry.path().filename().string().starts_with("PV~")) return true;
    return false;
  }

  // Without a formula the whole database is searched. Any count but one is recorded as a failure
  // and gives null, since ASSERT cannot be used in a function that returns a value; callers
  // therefore check the pointer before using it.
  std::unique_ptr<notes::TNotesDocument> onlyDocument(notes::TNotesDatabase& db, std::string_view formula = "") {
    auto found = db.Search(formula);
    EXPECT_EQ(found->Count(), 1);
    return found->Count() == 1 ? found->GetDocument(0) : nullptr;
  }

  // An item with several values comes back as one text with ";" between them.
  std::u16string item(notes::TNotesDocument& doc, std::string_view name) { return doc.GetItem(name).GetText(); }

  // The files attached to a rich-text item, by name.
  std::map<std::string, std::string> attachedFiles(notes::TNotesRichTextItem& body) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < body.GetAttachmentCount(); ++i) {
      // The output files are numbered, so a name taken from the mail never becomes part of a path
      // here. They go into root_, outside the folder that workFolderLeft examines. Two attachments
      // of the same name would leave only the later one in the map.
      const std::string out = root_ + "/out" + std::to_string(i);
      body.ExtractAttachment(i, out);
      std::ifstream in(out, std::ios::binary);
      files[body.GetAttachmentName(i)] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  settings::ParvaneSettings settings_;
  memtable::TjexMemTable adrs_;
  // Must stay above ui_, which is constructed with this stream: members are built in the order of
  // their declaration and destroyed in reverse.
  std::ostringstream uiOut_;
  ui::HeadlessUiServices ui_{uiOut_};
  std::unique_ptr<Builder> mailDb_;
  std::unique_ptr<notes::TNotesDatabase> mail_, box_;
  std::string root_, tmp_, oldTmp_;
};

TEST_F(SendModeTest, AMemoWithKnownAddressesIsSentAndDelivered) {
  // With no mailer name set, the $Mailer item is expected to hold the program's own name and
  // version.
  settings_.Mailer.clear();
  settings_.SendMailFont = cp932(u"ＭＳ ゴシック");
  settings_.SendMailFontSize = "12";
  const std::string picture = "\x89PNG\r\n\x1a\n picture bytes";
  std::string attachment(5000, '\0');
  // 7 is odd, so the bytes run through all 256 values again and again: i = 37 gives 259, stored as
  // 3. NUL, CR, LF and high bytes are among them, and a step that treats the data as text would
  // alter the file.
  for (std::size_t i = 0; i < attachment.size(); ++i) attachment[i] = static_cast<char>(i * 7);
  const std::string path = writeMailFile(
      "From: Taro <taro@acme.example>\r\n"
      "To: \"Sato, Hanako\" <HANAKO@acme.example>\r\n"
      "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n"
      "Return-Receipt-To: taro@acme.example\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
      "--b1\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
      "本文です\r\nsee >pic.png< here\r\n"
      "--b1\r\nContent-Type: image/png; name=\"pic.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64Lines(picture) +
      "--b1\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      base64Lines(attachment) + "--b1--\r\n");
  const SendResult result = send(path);
  EXPECT_TRUE(result.sent);
  EXPECT_FALSE(result.saved);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(workFolderLeft());

  // The document is looked for in the router's mail box, because saving is switched off and a sent
  // memo goes there.
  auto sent = onlyDocument(*box_);
  ASSERT_TRUE(sent);
  EXPECT_EQ(item(*sent, "Form"), u"Memo");
  EXPECT_EQ(item(*sent, "Subject"), u"日本語");
  EXPECT_EQ(item(*sent, "SendTo"), u"Hanako Sato/Acme");
  EXPECT_EQ(item(*sent, "Recipients"), u"Hanako Sato/Acme");
  // The address without its display name, in the capitals of the header. The table has it in lower
  // case with another display name, and the match that gave SendTo ignored both differences.
  EXPECT_EQ(item(*sent, "InetSendTo"), u"HANAKO@acme.example");
  EXPECT_EQ(item(*sent, "EnterSendTo"), u"Hanako Sato/Acme");
  EXPECT_EQ(item(*sent, "From"), u"CN=Taro Yamada/O=Acme");
  EXPECT_EQ(item(*sent, "ReturnReceipt"), u"1");
  EXPECT_EQ(item(*sent, "$Mailer"), u"Parvane Ver " + utf8ToUtf16(kParvaneVersion));
  EXPECT_TRUE(item(*sent, "$MessageID").starts_with(u"<OF"));
  EXPECT_TRUE(item(*sent, "$MessageID").ends_with(u"@LocalDomain>"));
  EXPECT_FALSE(item(*sent, "PostedDate").empty());
  sent->LoadFontTable();
  bool fontNamed = false;
  // The face may stand anywhere in the table. Its name is compared as code page 932 bytes, the
  // same form in which it was set in the settings.
  for (const auto& face : *sent->FaceList()) fontNamed = fontNamed || face.name == cp932(u"ＭＳ ゴシック");
  EXPECT_TRUE(fontNamed);

  // The router stand-in delivers it; text and files arrive whole.
  const auto ids = notesapi::fixture::deliverMailBox(box_->Handle(), mail_->Handle());
  ASSERT_EQ(ids.size(), 1u);
  auto delivered = notes::TNotesDocument::CreateByID(mail_.get(), ids[0]);
  EXPECT_FALSE(item(*delivered, "DeliveredDate").empty());
  notes::TNotesRichTextItem body(delivered.get(), "Body");
  const std::u16string text = body.GetText();
  EXPECT_NE(text.find(u"本文です"), std::u16string::npos);
  // The marker cuts its line in two, so only the text before the picture is looked for. The
  // picture itself counts as an attachment too, hence two files below.
  EXPECT_NE(text.find(u"see "), std::u16string::npos);
  ASSERT_EQ(body.GetAttachmentCount(), 2);
  std::map<std::string, std::string> files = attachedFiles(body);
  EXPECT_EQ(files["pic.png"], picture);
  EXPECT_EQ(files["data.bin"], attachment);

  // Every step leaves its line in the log; the checked tokens are lines of one entry.
  const std::string raw = capture_.Text();
  EXPECT_NE(raw.find("\"外部アドレスの有無チェック\",\"0, taro@acme.example\r\nHANAKO@acme.example\""),
            std::string::npos);
  const std::vector<std::string> log = takeLog();
  auto has = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) != log.end(); };
  EXPECT_TRUE(has("L_SendMail|" + path));
  EXPECT_TRUE(has("ヘッダ取得|OK"));
  EXPECT_TRUE(has("Bodies.Strings[0]|本文です"));
  EXPECT_TRUE(has("ヘッダセット|OK"));
  EXPECT_TRUE(has("To|Hanako Sato/Acme"));
  EXPECT_TRUE(has("Cc|"));
  EXPECT_TRUE(has("Subject|日本語"));
  EXPECT_TRUE(has("L_SendMail|exit"));
  // The full path holds the name of the work folder, which the test does not know, so only the
  // start of the entry and the file name at its end are compared.
  bool attachLogged = false;
  for (const auto& e : log) attachLogged = attachLogged || (e.starts_with("Rt.Attach|") && e.ends_with("/data.bin"));
  EXPECT_TRUE(attachLogged);
}

TEST_F(SendModeTest, AnAnswerBecomesAReply) {
  // Two forwarded documents: one kept its local identifier, one holds a double quote.
  notesapi::fixture::Mail question;
  question.from = u"CN=Hanako Sato/O=Acme";
  question.sendTo = {u"CN=Taro Yamada/O=Acme"};
  question.subject = u"Question";
  question.body = {u"?"};
  // Stored with "@LocalDomain", while the answer below refers to the same identifier with
  // "@acme.example". The question can be found only by taking the part before the "@" and
  // completing it with the local domain.
  question.messageId = u"<OF11111111.22222222-ON33333333.44444444@LocalDomain>";
  question.replyTo = {u"CN=Hanako Sato/O=Acme"};
  mailDb_->addMail(question);
  notesapi::fixture::Mail quotedId;
  quotedId.from = u"CN=Jiro/O=Acme";
  quotedId.subject = u"Quoted";
  quotedId.messageId = u"<q\"uote@acme.example>";
  mailDb_->addMail(quotedId);
  // What an identifier without "@" would be cut to, completed.
  notesapi::fixture::Mail bare;
  bare.from = u"CN=Wrong/O=Acme";
  bare.subject = u"Bare";
  bare.messageId = u"LocalDomain>";
  mailDb_->addMail(bare);
  mailDb_->markUnread(u"CN=Taro Yamada/O=Acme", {});  // the user reads this database
  openDatabases();

  const std::string reply = writeMailFile(
      "From: taro@acme.example\r\nTo: hanako@acme.example\r\nSubject: Re: Question\r\n"
      "In-Reply-To: <OF11111111.22222222-ON33333333.44444444@acme.example>\r\n\r\nanswer\r\n");
  // Saved but not sent: the reply is looked for in the user's mail database, not in the mail box.
  settings_.SaveSendMail = true;
  settings_.Send = false;
  const SendResult result = send(reply);
  EXPECT_TRUE(result.saved);
  EXPECT_FALSE(result.sent);
  auto doc = onlyDocument(*mail_, "Form = \"Reply\"");
  ASSERT_TRUE(doc);
  auto asked = onlyDocument(*mail_, "Subject = \"Question\"");
  ASSERT_TRUE(asked);
  // $REF holds the UNID of the answered document and is what makes the reply its response. The
  // note half and the file half are each compared with the question's.
  EXPECT_EQ(doc->GetItem("$REF").GetAsUNID().Note.Innards[0], asked->GetUNID().Note.Innards[0]);
  EXPECT_EQ(doc->GetItem("$REF").GetAsUNID().File.Innards[0], asked->GetUNID().File.Innards[0]);
  // The item takes the identifier as the question has it, not as the mail file wrote it.
  EXPECT_EQ(item(*doc, "In_Reply_To"), u"<OF11111111.22222222-ON33333333.44444444@LocalDomain>");
  EXPECT_EQ(item(*doc, "InheritedAltFrom"), u"CN=Hanako Sato/O=Acme");
  EXPECT_EQ(item(*doc, "InheritedReplyTo"), u"CN=Hanako Sato/O=Acme");
  EXPECT_EQ(item(*doc, "Subject"), u"Re: Question");
  EXPECT_TRUE(item(*doc, "PostedDate").empty());  // not sent
  // Fetches the unread table anew on each call, so it also sees documents saved since the last
  // one.
  auto unread = [&](NOTEID id) {
    auto table = mail_->UnreadDocuments();
    for (int i = 0; i < table->Count(); ++i)
      if (table->GetNoteID(i) == id) return true;
    return false;
  };
  EXPECT_TRUE(unread(doc->NoteID()));
  // The first reply was saved without this setting and is unread. With it on, the next one is
  // expected to be marked as read.
  settings_.ReadSendMail = true;

  // A double quote in In-Reply-To stays inside the formula's literal: it
  // finds its own document and nothing else.
  const std::string quoted = writeMailFile(
      "From: taro@acme.example\r\nTo: hanako@acme.example\r\nSubject: q\r\n"
      "In-Reply-To: <q\"uote@acme.example>\r\n\r\nx\r\n");
  send(quoted);
  auto quotedReply = onlyDocument(*mail_, "Subject = \"q\"");
  ASSERT_TRUE(quotedReply);
  EXPECT_EQ(item(*quotedReply, "Form"), u"Reply");
  EXPECT_EQ(item(*quotedReply, "InheritedAltFrom"), u"CN=Jiro/O=Acme");
  EXPECT_FALSE(unread(quotedReply->NoteID()));

  // Without "@" only the identifier itself is looked for.
  send(writeMailFile("From: taro@acme.example\r\nSubject: no at\r\nIn-Reply-To: <no-at-sign>\r\n\r\nx\r\n"));
  // The document with the bare "LocalDomain>" identifier is in the database as bait: had it been
  // taken for the one answered, the form would be Reply.
  auto noAt = onlyDocument(*mail_, "Subject = \"no at\"");
  ASSERT_TRUE(noAt);
  EXPECT_EQ(item(*noAt, "Form"), u"Memo");

  // Put between quotes unchanged, this value would end the literal and add @All, which selects
  // every document, and the mail would become a reply to one of them. Kept as plain text it
  // matches nothing, so a Memo is expected.
  const std::string broken = writeMailFile(
      "From: taro@acme.example\r\nSubject: broken\r\n"
      "In-Reply-To: \" | @All | \"\r\n\r\nx\r\n");
  send(broken);
  auto memo = onlyDocument(*mail_, "Subject = \"broken\"");
  ASSERT_TRUE(memo);
  EXPECT_EQ(item(*memo, "Form"), u"Memo");
}

TEST_F(SendModeTest, AnUnknownAddressKeepsEveryAddressAsWritten) {
  const std::string path = writeMailFile(
      "From: taro@acme.example\r\nTo: hanako@acme.example, out@else.example\r\n"
      "Bcc: taro@acme.example\r\nSubject: out\r\n\r\nx\r\n");
  send(path);
  auto sent = onlyDocument(*box_);
  ASSERT_TRUE(sent);
  // Two separate values, not one text with a comma in it.
  EXPECT_EQ(sent->GetItem("SendTo").GetValues().Count(), 2);
  EXPECT_EQ(item(*sent, "SendTo"), u"hanako@acme.example;out@else.example");
  EXPECT_EQ(item(*sent, "BlindCopyTo"), u"taro@acme.example");
  // One dot for each address, although hanako is in the table; the Bcc to the known sender is a
  // dot for the same reason.
  EXPECT_EQ(item(*sent, "InetSendTo"), u".;.");
  EXPECT_EQ(item(*sent, "InetBlindCopyTo"), u".");
  EXPECT_EQ(item(*sent, "INetFrom"), u"taro@acme.example");
}

// An editor saves a mail file as text: in UTF-16 of either byte order or in
// UTF-8, each with its byte-order mark. The document is the one the same
// mail gives as a mail program writes it: a raw Shift_JIS body line and a
// raw display name read as the same characters (the system code page form),
// a raw body labelled UTF-8 keeps even the characters that code page lacks,
// encoded words and Base64 parts are untouched.
TEST_F(SendModeTest, AMailFileSavedAsUnicodeTextGivesTheSameDocument) {
  std::string attachment(3000, '\0');
  for (std::size_t i = 0; i < attachment.size(); ++i) attachment[i] = static_cast<char>(i * 13);
  // Builds the mail as characters, so that each form below is another encoding of the same text.
  // The Base64 lines are plain ASCII and come out as the same digits in each encoding.
  auto mailWith = [&](std::string_view cc, std::string_view charset, std::string_view line) {
    return utf8ToUtf16(
        "From: Taro <taro@acme.example>\r\nTo: hanako@acme.example\r\nCc: " + std::string(cc) +
        "\r\nSubject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/plain; charset=" + std::string(charset) +
        "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + std::string(line) + "\r\nsecond line\r\n"
        "--b1\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        base64Lines(attachment) + "--b1--\r\n");
  };
  struct Mail {
    const char* what;
    std::u16string text;
    std::string written;  // as a mail program writes it
    std::u16string cc, line;
  };
  const std::u16string sjis = mailWith("\"佐藤 花子\" <sato@else.example>", "Shift_JIS", "本文です、ｶﾀｶﾅと①");
  // Neither é nor the Hangul exists in code page 932, so a body that passed through that code page
  // on its way would lose them.
  const std::u16string utf8 = mailWith("Sato <sato@else.example>", "UTF-8", "本文 café 한글");
  const Mail mails[] = {
      {"Shift_JIS body", sjis, cp932(sjis), u"\"佐藤 花子\" <sato@else.example>", u"本文です、ｶﾀｶﾅと①"},
      {"UTF-8 body", utf8, text::utf16ToUtf8(utf8), u"Sato <sato@else.example>", u"本文 café 한글"},
  };
  // Checks the premise of the first case: these bytes are 本文です in Shift_JIS. If the conversion
  // gave anything else, the "as written" form would not test raw Shift_JIS at all.
  ASSERT_NE(mails[0].written.find("\r\n\x96\x7B\x95\xB6\x82\xC5\x82\xB7"), std::string::npos);  // raw Shift_JIS

  openDatabases();
  // The mail box is not emptied between sends, and two mails in four forms leave eight documents
  // in it. The new one is told by its note id, the only one whose insertion into this set
  // succeeds.
  std::set<NOTEID> seen;
  for (const Mail& mail : mails) {
    // Splits each code unit by hand, so the result does not depend on the machine's byte order: 本,
    // U+672C, becomes 2C 67 in little-endian and 67 2C in big-endian form.
    auto utf16 = [&](std::string_view mark, bool bigEndian) {
      std::string bytes(mark);
      for (char16_t c : mail.text) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
      }
      return bytes;
    };
    const std::pair<const char*, std::string> forms[] = {
        {"as written", mail.written},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + text::utf16ToUtf8(mail.text)},
        {"UTF-16LE with a mark", utf16("\xFF\xFE", false)},
        {"UTF-16BE with a mark", utf16("\xFE\xFF", true)},
    };
    for (const auto& [form, bytes] : forms) {
      SCOPED_TRACE(std::string(mail.what) + ", " + form);
      const std::string path = writeMailFile(bytes);
      EXPECT_TRUE(send(path).sent);
      EXPECT_FALSE(std::filesystem::exists(path));

      auto all = box_->Search("");
      std::unique_ptr<notes::TNotesDocument> sent;
      for (int i = 0; i < all->Count(); ++i)
        if (seen.insert(all->GetNoteID(i)).second) sent = all->GetDocument(i);
      ASSERT_TRUE(sent);
      EXPECT_EQ(item(*sent, "Subject"), u"日本語");
      EXPECT_EQ(item(*sent, "From"), u"CN=Taro Yamada/O=Acme");
      EXPECT_EQ(item(*sent, "INetFrom"), u"taro@acme.example");
      EXPECT_EQ(item(*sent, "CopyTo"), mail.cc);
      notes::TNotesRichTextItem body(sent.get(), "Body");
      const std::u16string text = body.GetText();
      // Looking for both lines with the CRLF between them shows that the line break came through
      // the conversion as well as the characters.
      EXPECT_NE(text.find(mail.line + u"\r\nsecond line"), std::u16string::npos) << text::utf16ToUtf8(text);
      EXPECT_EQ(attachedFiles(body), (std::map<std::string, std::string>{{"data.bin", attachment}}));
    }
  }
}

// Every way a send can stop: the mail file stays unless the document was
// sent or saved, and no work folder is left. A mail the size check refused
// keeps its file and raises (so the run reports it) even when it was saved.
TEST_F(SendModeTest, TheMailFileStaysUnlessTheDocumentWasSentOrSaved) {
  const std::string big(200000, 'a');
  const std::string plain = "From: taro@acme.example\r\nTo: hanako@acme.example\r\nSubject: s\r\n\r\nbody\r\n";
  // A second rendering of the text (HTML beside it) is not kept: the
  // document is far smaller than the file, which the size check refuses.
  const std::string hollow =
      "From: taro@acme.example\r\nTo: hanako@acme.example\r\nSubject: s\r\n"
      "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\n\r\nbody\r\n--b\r\n"
      "Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64Lines(big) + "--b--\r\n";
  const std::string withFile =
      "From: taro@acme.example\r\nSubject: s\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nbody\r\n--b\r\n"
      "Content-Type: application/octet-stream; name=\"f.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64Lines(big) + "--b--\r\n";
  // send, save and removeMailBox set up the row; raises and kept are what it must lead to. In
  // these rows the two agree: the file stays just where an exception reports the failure.
  // noTempFolder has a default, so only the last row has to name it.
  struct Case {
    const char* what;
    const std::string* mail;
    bool send, save, removeMailBox;
    bool raises, kept;
    bool noTempFolder = false;
  };
  // hollow and withFile carry the same 200000 bytes. As an attachment they are kept in the
  // document and the size check accepts it; as an HTML rendering they are dropped and it refuses.
  const Case cases[] = {
      {"sent", &plain, true, false, false, false, false},
      {"saved only", &plain, false, true, false, false, false},
      {"neither sent nor saved", &plain, false, false, false, true, true},
      {"size check refuses", &hollow, true, false, false, true, true},
      {"size check refuses, but saved", &hollow, true, true, false, true, true},
      {"attachment sent", &withFile, true, false, false, false, false},
      {"no mail box", &withFile, true, false, true, true, true},
      {"no temporary folder", &withFile, true, true, false, true, true, true},
  };
  openDatabases();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.Send = c.send;
    settings_.SaveSendMail = c.save;
    const std::string path = writeMailFile(*c.mail);
    // The mail box is renamed, not deleted, so that later rows have it again. A non-empty path
    // also tells the code after the send that there is something to move back.
    std::string movedBox;
    if (c.removeMailBox) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ + "/data"))
        if (entry.path().filename() == "mail.box") movedBox = entry.path().string();
      ASSERT_FALSE(movedBox.empty());
      std::filesystem::rename(movedBox, movedBox + ".away");
    }
    // The folder named here does not exist, so no work folder can be created in it.
    if (c.noTempFolder) setenv("TMPDIR", (root_ + "/no such folder").c_str(), 1);
    bool raised = false;
    try {
      send(path);
    } catch (const std::exception&) {
      raised = true;
    }
    // Both restorations stand after the catch and before the checks, so they take place whether or
    // not the send raised, and a failed check cannot carry this row's setup into the next.
    setenv("TMPDIR", tmp_.c_str(), 1);
    if (!movedBox.empty()) std::filesystem::rename(movedBox + ".away", movedBox);
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(std::filesystem::exists(path), c.kept);
    EXPECT_FALSE(workFolderLeft());
    // Clears away a file that was meant to stay, so each row starts from its own. If the send
    // already deleted it, remove simply returns false.
    std::filesystem::remove(path);
  }
  // The log covers all the rows, so the size entry is looked for once, by its beginning only, as
  // the number after it is not fixed here.
  const std::vector<std::string> log = takeLog();
  bool sizeLogged = false;
  for (const auto& e : log) sizeLogged = sizeLogged || e.starts_with("L_SendMail|size,SendDoc.Size=");
  EXPECT_TRUE(sizeLogged);
}

// Names from the mail are made safe when the parts are saved; what is
// attached is the file actually written, inside the work folder.
TEST_F(SendModeTest, PartNamesThatClimbOutOfTheWorkFolder) {
  const std::string path = writeMailFile(
      "From: taro@acme.example\r\nTo: hanako@acme.example\r\nSubject: names\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nlook >../pic.gif< here\r\n--b\r\n"
      "Content-Type: image/gif; name=\"../pic.gif\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64Lines("GIF89a picture") +
      "--b\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"../../escape.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64Lines("escaped bytes") + "--b--\r\n");
  EXPECT_TRUE(send(path).sent);
  EXPECT_FALSE(workFolderLeft());
  // The work folder lies directly in tmp_, so "../../escape.bin" taken literally from there would
  // land in root_ and "../pic.gif" in tmp_.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/escape.bin"));
  EXPECT_FALSE(std::filesystem::exists(tmp_ + "/escape.bin"));
  EXPECT_FALSE(std::filesystem::exists(tmp_ + "/pic.gif"));

  auto sent = onlyDocument(*box_);
  ASSERT_TRUE(sent);
  notes::TNotesRichTextItem body(sent.get(), "Body");
  std::map<std::string, std::string> files = attachedFiles(body);
  // Comparing the whole map also rules out a third attachment. The marker in the text used the
  // name with "../", while the attached file has only the last part of it.
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"pic.gif", "GIF89a picture"}, {"escape.bin", "escaped bytes"}}));
}

// Parts that came without a file name are content all the same: each is
// attached under a name made from its number and type, and logged; only the
// other renderings of the text (the HTML beside it) stay out.
TEST_F(SendModeTest, PartsWithoutANameAreAttachedUnderAGeneratedName) {
  const std::string pdf = "%PDF-1.4 the report";
  const std::string path = writeMailFile(
      "From: taro@acme.example\r\nTo: hanako@acme.example\r\nSubject: unnamed\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
      "--a\r\nContent-Type: text/plain\r\n\r\nthe text\r\n"
      "--a\r\nContent-Type: text/html\r\n\r\n<p>the text</p>\r\n--a--\r\n"
      "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(pdf) +
      "--b\r\nContent-Type: message/rfc822\r\n\r\nFrom: jiro@else.example\r\nSubject: inner\r\n\r\ninner body\r\n"
      "--b\r\nContent-Type: application/x-unknown\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64Lines("raw bytes") +
      "--b\r\nContent-Type: application/octet-stream; name=\"named.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64Lines("named bytes") + "--b--\r\n");
  const SendResult result = send(path);
  EXPECT_TRUE(result.sent);
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing of it is lost
  EXPECT_FALSE(workFolderLeft());

  auto sent = onlyDocument(*box_);
  ASSERT_TRUE(sent);
  notes::TNotesRichTextItem body(sent.get(), "Body");
  std::map<std::string, std::string> files = attachedFiles(body);
  ASSERT_EQ(files.size(), 4u);
  // The number is the part's place among the single parts, counted from 0: the text is 0, its HTML
  // rendering 1, the PDF 2, the enclosed message 3 and the unknown type 4. The type gives the
  // extension, with .bin where it is not a known one.
  EXPECT_EQ(files["ATT00002.pdf"], pdf);
  // The enclosed message stays one file; its text is not unfolded into parts of the outer mail.
  EXPECT_NE(files["ATT00003.eml"].find("inner body"), std::string::npos);
  EXPECT_EQ(files["ATT00004.bin"], "raw bytes");
  EXPECT_EQ(files["named.bin"], "named bytes");

  // A set, so that equal entries count once: three members mean three different entries, one for
  // each generated name. The named part and the HTML rendering add none.
  std::set<std::string> generated;
  for (const std::string& entry : takeLog())
    if (entry.find("ファイル名のないMIMEパート") != std::string::npos) generated.insert(entry);
  EXPECT_EQ(generated.size(), 3u);
}

// A send-mode run that is killed leaves its work folder to the next run's
// clean-up, like a forwarding run's.
TEST_F(SendModeTest, TheWorkFolderIsMarkedAsThisProgramFolders) {
  std::string path;
  {
    // The second argument ties the folder to a run directory, and RemoveRunLeftovers finds it by
    // that directory.
    SendWorkFolder work(log_, root_);
    path = work.Path();
    EXPECT_TRUE(path.starts_with(tmp_ + "/PV~"));
    // The foreign directory is tried first, while the folder still exists: it must not be touched
    // on behalf of another directory. The call after it removes the folder while work still owns
    // it, so the destructor at the end of the block also has to cope with a folder already gone.
    EXPECT_EQ(RemoveRunLeftovers(root_ + "/other"), 0);
    EXPECT_EQ(RemoveRunLeftovers(root_), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SendModeTest, AMissingMailFileRaisesAndLeavesNoWorkFolder) {
  // The exact exception type is asked for: a file that cannot be opened must reach the caller as
  // such, not as a general failure of the send.
  EXPECT_THROW(send(root_ + "/missing.PvxEml"), classlib::EFOpenError);
  EXPECT_FALSE(workFolderLeft());
}

}  // namespace
}  // namespace parvane::forwarder
