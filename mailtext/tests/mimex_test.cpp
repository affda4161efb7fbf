#include "mailtext/mimex.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mailtext/encodinglist.h"
#include "mailtext/mimetext.h"
#include "mailtext/qelconvert.h"
#include "mailtext/safename.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"
#include "platform/os/clock.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "platform/ui/headless.h"
#include "gmime_check.h"
#include "python_email.h"

using namespace parvane::mailtext;
namespace os = parvane::os;
namespace text = parvane::text;
using parvane::widestr::TUniStringList;

namespace {

std::string utf8(std::u16string_view s) { return text::utf16ToUtf8(s); }
std::u16string wide(std::string_view utf8Text) { return text::utf8ToUtf16(utf8Text); }

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string pattern(size_t n, unsigned seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 131 + seed * 7 + (i >> 3)) & 0xFF));
  return s;
}

// The encoded lines as mail bytes (they are 7-bit).
std::string mailBytes(TUniStringList& lines) {
  std::string out;
  for (int i = 0; i < lines.Count(); ++i) out += text::utf16ToCp932(lines.Get(i)) + "\r\n";
  return out;
}

std::vector<std::u16string> linesOf(const TUniStringList& list) {
  std::vector<std::u16string> v;
  for (int i = 0; i < list.Count(); ++i) v.push_back(list.Get(i));
  return v;
}

// Boundaries come from the local time: fix both the clock and the zone.
class MimeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    folder_ = os::createTempFolder("mailtext-");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(std::string_view name) const { return folder_ + "/" + std::string(name); }
  std::u16string widePath(std::string_view name) const { return wide(path(name)); }

  std::string folder_;
  std::ostringstream uiOutput_;
  parvane::ui::HeadlessUiServices ui_{uiOutput_};
  os::ClockOverride clock_{os::TimePoint(std::chrono::seconds(1797067800))};  // 2026-12-12 09:30:00 UTC
};

std::string b64(std::string_view s) { return QelConvertInstance().Base64Encode(s); }

}  // namespace

TEST_F(MimeFixture, OneFileGivesASinglePartImage) {
  const std::string data = pattern(61, 1);
  writeFile(path("pic.png"), data);
  TMIMEx mime;
  mime.AddFile(widePath("pic.png"), "image", "png");
  mime.Encode();
  const std::vector<std::u16string> expected = {
      u"Content-Type: image/png; name=\"=?UTF-8?B?" + wide(b64("pic.png")) + u"?=\"",
      u"Content-Transfer-Encoding: base64",
      u"Mime-Version: 1.0",
      u"",
      wide(b64(data.substr(0, 60))),
      wide(b64(data.substr(60))),
  };
  EXPECT_EQ(linesOf(mime.Lines()), expected);
  EXPECT_EQ(mime.Lines().Get(4).size(), 80u);

  const auto py = pycheck::parseWithPython(mailBytes(mime.Lines()));
  EXPECT_TRUE(py.defects.empty());
  ASSERT_EQ(py.parts.size(), 1u);
  EXPECT_EQ(py.parts[0].contentType, "image/png");
  EXPECT_EQ(py.parts[0].fileName, "pic.png");
  EXPECT_EQ(py.parts[0].payload, data);
}

TEST_F(MimeFixture, TwoFilesGiveMultipartMixed) {
  const std::string a = pattern(1000, 2), b = pattern(7, 3);
  writeFile(path("a.bin"), a);
  writeFile(path("写真.jpg"), b);
  TMIMEx mime;
  mime.AddFile(widePath("a.bin"));
  mime.AddFile(widePath("写真.jpg"));
  mime.Encode();
  const std::u16string boundary = u"_TMIMEx021_Boundary_20261212093000_";
  const auto lines = linesOf(mime.Lines());
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], u"Content-Type: multipart/mixed; Boundary=\"" + boundary + u"\"");
  EXPECT_EQ(lines[1], u"Mime-Version: 1.0");
  EXPECT_EQ(lines[2], u"");
  EXPECT_EQ(lines[3], u"This is multipart message.");
  EXPECT_EQ(lines[4], u"");
  EXPECT_EQ(lines[5], u"--" + boundary);
  EXPECT_EQ(lines[6], u"Content-Type: application/octet-stream; name=\"=?UTF-8?B?" + wide(b64("a.bin")) + u"?=\"");
  EXPECT_EQ(lines[7], u"Content-Transfer-Encoding: base64");
  EXPECT_EQ(lines[8], u"");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), u"--" + boundary), 2);
  EXPECT_EQ(lines.back(), u"--" + boundary + u"--");
  const auto second = std::find(lines.begin() + 6, lines.end(), u"--" + boundary);
  ASSERT_NE(second, lines.end());
  // The Japanese name is one UTF-8 word inside the quotes.
  EXPECT_EQ(second[1], u"Content-Type: image/jpeg; name=\"=?UTF-8?B?" + wide(b64(utf8(u"写真.jpg"))) + u"?=\"");

  const auto py = pycheck::parseWithPython(mailBytes(mime.Lines()));
  EXPECT_TRUE(py.defects.empty());
  ASSERT_EQ(py.parts.size(), 2u);
  EXPECT_EQ(py.parts[0].payload, a);
  EXPECT_EQ(py.parts[1].contentType, "image/jpeg");
  EXPECT_EQ(py.parts[1].fileName, utf8(u"写真.jpg"));
  EXPECT_EQ(py.parts[1].payload, b);
  // The name parameter's encoded word inside quotes is the only thing Python
  // remarks on (and still decodes): the form the receivers of these mails read.
  for (const auto& d : py.headerDefects) {
    EXPECT_TRUE(d == "content-type:encoded word inside quoted string" ||
                d == "content-type:missing trailing whitespace after encoded-word")
        << d;
  }
}

TEST_F(MimeFixture, TextPartsAndTextFiles) {
  TUniStringList header, body;
  header.Add(u"Content-Description: note");
  body.Add(u"会議は10時から。ｶﾞ");
  body.Add(u"second line");
  writeFile(path("memo.txt"), "\xEF\xBB\xBFplain memo\r\nline 2\r\n");
  const std::string data = pattern(100, 4);
  writeFile(path("data.bin"), data);

  TMIMEx mime;
  mime.AddText(&header, &body);
  mime.AddFile(widePath("memo.txt"));
  mime.AddFile(widePath("data.bin"));
  mime.AddFile(widePath("missing.bin"));
  mime.Encode();
  ASSERT_EQ(mime.Root().Children.size(), 4u);
  EXPECT_EQ(mime.Root().Children[0]->GetHeader("Content-Type"), u"text/plain; charset=iso-2022-jp");
  EXPECT_EQ(mime.Root().Children[1]->GetHeader("Content-Type"), u"text/plain; charset=us-ascii");
  EXPECT_EQ(mime.Root().Children[3]->Body().Count(), 0);

  const auto py = pycheck::parseWithPython(mailBytes(mime.Lines()));
  EXPECT_TRUE(py.defects.empty());
  ASSERT_EQ(py.parts.size(), 4u);
  // The line break before a boundary belongs to the boundary.
  EXPECT_EQ(py.parts[0].text, utf8(u"会議は10時から。カ゛\r\nsecond line"));
  EXPECT_EQ(py.parts[1].text, "plain memo\r\nline 2");
  EXPECT_EQ(py.parts[2].payload, data);
  EXPECT_EQ(py.parts[3].payload, "");

  // What we wrote reads back the same through our own parser as well.
  TMIMEx back;
  back.Decode(mime.Lines());
  ASSERT_EQ(back.Root().LeafCount(), 4);
  EXPECT_EQ(linesOf(back.Root().LeafByIndex(0)->Body()),
            (std::vector<std::u16string>{u"会議は10時から。カ゛", u"second line"}));
  EXPECT_EQ(back.Root().LeafByIndex(2)->FileName(), u"data.bin");
}

// A mail as another mailer sends it: ISO-2022-JP subject and text, a Base64
// attachment with a UTF-8 name, an uuencoded block in a text part.
TEST_F(MimeFixture, DecodeMultipartMail) {
  const std::string attachment = pattern(300, 5);
  const std::string jisText = SjisToIso2022jp(text::cp932(u"本文です。"));
  std::string mail =
      "From: a@example.com\r\n"
      "Subject: =?ISO-2022-JP?B?" + b64(SjisToIso2022jp(text::cp932(u"会議"))) + "?=\r\n"
      " =?ISO-2022-JP?B?" + b64(SjisToIso2022jp(text::cp932(u"資料"))) + "?=\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed;\r\n boundary=\"XyZ\"\r\n"
      "\r\n"
      "preamble\r\n"
      "--XyZ\r\n"
      "Content-Type: text/plain; charset=\"ISO-2022-JP\"\r\n"
      "Content-Transfer-Encoding: 7bit\r\n"
      "\r\n" + jisText + "\r\n"
      "--XyZ \r\n"
      "--XyZ\r\n"
      "Content-Type: application/pdf; name=\"=?UTF-8?B?" + b64(utf8(u"報告書.pdf")) + "?=\"\r\n"
      "Content-Transfer-Encoding: BASE64\r\n"
      "\r\n";
  std::string encoded = b64(attachment);
  for (size_t i = 0; i < encoded.size(); i += 76) mail += encoded.substr(i, 76) + "\r\n";
  mail += "--XyZ--\r\nepilogue\r\n";

  // Python reads the same mail the same way.
  const auto py = pycheck::parseWithPython(mail);
  ASSERT_EQ(py.parts.size(), 2u);
  EXPECT_EQ(py.headers.at("Subject"), utf8(u"会議資料"));
  EXPECT_EQ(py.parts[1].payload, attachment);

  TMIMEx mime;
  mime.DecodeBytes(TMIMEx::SplitLines(mail));
  TMIMEPart& root = mime.Root();
  EXPECT_EQ(root.GetHeader("Subject"), u"会議資料");
  EXPECT_EQ(root.MainType, "multipart");
  EXPECT_EQ(root.BoundaryText, "XyZ");
  EXPECT_TRUE(root.Ended);
  ASSERT_EQ(root.LeafCount(), 2);
  EXPECT_EQ(root.LeafByIndex(2), nullptr);
  TMIMEPart* textPart = root.LeafByIndex(0);
  EXPECT_EQ(textPart->Charset, "iso-2022-jp");
  // The boundary with a trailing blank is not a boundary: it stays text.
  EXPECT_EQ(linesOf(textPart->Body()), (std::vector<std::u16string>{u"本文です。", u"--XyZ "}));
  TMIMEPart* file = root.LeafByIndex(1);
  EXPECT_EQ(file->GetHeader("Mime-Version"), u"1.0");
  EXPECT_EQ(file->FileName(), u"報告書.pdf");

  EXPECT_EQ(file->SaveFile(folder_ + "/", ui_), 1);
  EXPECT_EQ(readFile(path("報告書.pdf")), attachment);
  writeFile(path("報告書.pdf"), "kept");
  EXPECT_EQ(file->SaveFile(folder_ + "/", ui_), 2);
  EXPECT_EQ(readFile(path("報告書.pdf")), "kept");

  // The single-part case: one leaf, the root itself.
  TMIMEx single;
  single.DecodeBytes(TMIMEx::SplitLines("Subject: x\r\n\r\nbody\r\n"));
  EXPECT_EQ(single.Root().LeafCount(), 1);
  EXPECT_EQ(single.Root().LeafByIndex(0), &single.Root());
  EXPECT_EQ(single.Root().LeafByIndex(1), nullptr);
  EXPECT_EQ(linesOf(single.Root().Body()), std::vector<std::u16string>{u"body"});
}

// A Content-Type that cannot be read is text/plain (its parameters still
// count), on the whole mail and on a part of a multipart alike: the part is
// text to show, not a nameless file. A readable type keeps itself whatever
// its parameters. Python reads each the same, where it says `judged`.
TEST_F(MimeFixture, ContentTypesReadAsTheRfcSays) {
  struct Case {
    std::string contentType;
    std::string type, charset, name;
    bool judged = true;
  } cases[] = {
      {"text/plain; charset=ISO-2022-JP", "text/plain", "iso-2022-jp", ""},
      {"TEXT/HTML", "text/html", "", ""},
      {"application/pdf; name=\"a.pdf\"", "application/pdf", "", "a.pdf"},
      {"text/html; charset=\"utf-8", "text/html", "utf-8", ""},
      {"application/pdf; ; name", "application/pdf", "", ""},
      {"<html>", "text/plain", "", ""},
      {"", "text/plain", "", ""},
      {"text", "text/plain", "", ""},
      {"html; charset=utf-8", "text/plain", "utf-8", ""},
      {"text/plain/html", "text/plain", "", ""},
      // Python takes these as they stand; no token on one side of the "/",
      // or a second word, is no media type, and a comment is no part of one.
      {"/plain", "text/plain", "", "", false},
      {"text/", "text/plain", "", "", false},
      {"text/html foo", "text/plain", "", "", false},
      {"text/html (a comment)", "text/html", "", "", false},
  };
  for (const bool inMultipart : {false, true}) {
    std::vector<std::string> mails;
    for (const Case& c : cases) {
      const std::string part = "Content-Type: " + c.contentType + "\r\n\r\nbody\r\n";
      mails.push_back("MIME-Version: 1.0\r\n" +
                      (inMultipart ? "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n" + part + "--b--\r\n"
                                   : part));
    }
    const std::vector<pycheck::PyMail> python = pycheck::parseAllWithPython(mails);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE((inMultipart ? "part: " : "mail: ") + c.contentType);
      TMIMEx mime;
      mime.DecodeBytes(TMIMEx::SplitLines(mails[i]));
      ASSERT_EQ(mime.Root().LeafCount(), 1);
      TMIMEPart& leaf = *mime.Root().LeafByIndex(0);
      EXPECT_EQ(leaf.MainType + "/" + leaf.SubType, c.type);
      EXPECT_EQ(leaf.Charset, c.charset);
      EXPECT_EQ(utf8(leaf.FileName()), c.name);
      if (c.type == "text/plain") {
        EXPECT_EQ(linesOf(leaf.Body()), std::vector<std::u16string>{u"body"});
      }
      ASSERT_EQ(python[i].parts.size(), 1u);
      if (c.judged) {
        EXPECT_EQ(python[i].parts[0].contentType, c.type);
      }
    }
  }
}

TEST_F(MimeFixture, TextBodyEncodings) {
  struct Case {
    const char* what;
    std::string mail;
    std::vector<std::u16string> body;
  } cases[] = {
      {"utf-8 quoted-printable with soft breaks",
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "=E4=BC=9A=E8=AD=B0=\r\n=E3=81=A7=\r\n=E3=81=99_x\r\nnext\r\n",
       {u"会議です_x", u"next"}},
      {"utf-8 Base64 with a character cut between lines",
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           b64(utf8(u"一行目\r\n二行目")).substr(0, 8) + "\r\n" + b64(utf8(u"一行目\r\n二行目")).substr(8) + "\r\n",
       {u"一行目", u"二行目"}},
      {"iso-2022-jp in Base64",
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-2022-jp\r\nContent-Transfer-Encoding: Base64\r\n\r\n" +
           b64(SjisToIso2022jp(text::cp932(u"日本語\r\n"))) + "\r\n",
       {u"日本語"}},
      {"shift_jis quoted-printable",
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=shift_jis\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "=95=5C=\r\n=8E=A6\r\n",
       {u"表示"}},
      {"us-ascii kept", "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nhello\r\n\r\nbye\r\n",
       {u"hello", u"", u"bye"}},
      {"no MIME at all", "Subject: s\r\n\r\nplain\r\n", {u"plain"}},
      {"another charset through its converter",
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\ncaf\xE9\r\n", {u"café"}},
  };
  for (const auto& c : cases) {
    TMIMEx mime;
    mime.DecodeBytes(TMIMEx::SplitLines(c.mail));
    EXPECT_EQ(linesOf(mime.Root().Body()), c.body) << c.what;
  }
  TMIMEx asHeader(true);
  asHeader.DecodeBytes(TMIMEx::SplitLines("MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n=?UTF-8?Q?a=C3=A9?=\r\n"));
  EXPECT_EQ(linesOf(asHeader.Root().Body()), std::vector<std::u16string>{u"aé"});
}

// Attachments in every transfer encoding reach the disk with their bytes, and
// names from the mail cannot leave the folder.
TEST_F(MimeFixture, SaveFileEncodingsAndNames) {
  const std::string binary = pattern(200, 6) + "\xFF\x80\x81";
  std::string uu = "begin 644 ../../uu.bin\r\n";
  {
    const std::string py = "import binascii,sys\nd=bytes.fromhex(sys.argv[1])\n"
                           "print(''.join(binascii.b2a_uu(d[i:i+45]).decode() for i in range(0,len(d),45)),end='')\n";
    std::string hex;
    char buf[3];
    for (unsigned char c : binary) {
      std::snprintf(buf, sizeof buf, "%02x", c);
      hex += buf;
    }
    FILE* p = popen(("/usr/bin/python3 -c \"" + py + "\" " + hex).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
      std::string l(line);
      if (!l.empty() && l.back() == '\n') l.pop_back();
      uu += l + "\r\n";
    }
    pclose(p);
    uu += "`\r\nend\r\n";
  }
  struct Case {
    const char* what;
    std::string headers;
    std::string body;
    std::string savedAs;
    std::string bytes;
  } cases[] = {
      {"quoted-printable", "Content-Type: application/octet-stream; name=\"qp.dat\"\r\nContent-Transfer-Encoding: Quoted-Printable\r\n",
       "a=3Db=\r\nc\r\nd=FF\r\n", "qp.dat", "a=bc\r\nd\xFF"},
      {"8bit kept as it is", "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"raw.dat\"\r\nContent-Transfer-Encoding: 8bit\r\n",
       "\x81\x20\xFF\r\nline2\r\n", "raw.dat", "\x81\x20\xFF\r\nline2"},
      {"7bit in capitals kept as it is", "Content-Type: text/csv; name=\"list.csv\"\r\nContent-Transfer-Encoding: 7BIT\r\n",
       "a,b\r\n1,2\r\n", "list.csv", "a,b\r\n1,2"},
      {"name with folders", "Content-Type: application/octet-stream; name=\"../../evil.txt\"\r\nContent-Transfer-Encoding: base64\r\n",
       b64("x") + "\r\n", "evil.txt", "x"},
      {"Windows path and drive", "Content-Type: application/octet-stream; name=\"C:\\\\tmp\\\\win.txt\"\r\nContent-Transfer-Encoding: base64\r\n",
       b64("w") + "\r\n", "win.txt", "w"},
      {"nothing left of the name", "Content-Type: application/octet-stream; name=\"..\"\r\nContent-Transfer-Encoding: base64\r\n",
       b64("g") + "\r\n", "attachment", "g"},
      {"uuencoded block in text", "Content-Type: text/plain\r\n", "see below\r\n" + uu, "uu.bin", binary},
  };
  for (const auto& c : cases) {
    TMIMEx mime;
    mime.DecodeBytes(TMIMEx::SplitLines("MIME-Version: 1.0\r\n" + c.headers + "\r\n" + c.body));
    EXPECT_EQ(mime.Root().SaveFile(folder_ + "\\", ui_), 1) << c.what;
    EXPECT_EQ(readFile(path(c.savedAs)), c.bytes) << c.what;
    std::filesystem::remove(path(c.savedAs));
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_).parent_path() / "evil.txt"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_).parent_path() / "uu.bin"));

  // A text part with neither a block nor a name: nothing to save.
  TMIMEx plain;
  plain.DecodeBytes(TMIMEx::SplitLines("MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nhello\r\n"));
  EXPECT_EQ(plain.Root().SaveFile(folder_ + "/", ui_), 0);
  // A Base64 part without a name: the headless input box answers nothing, and
  // a file without a name cannot be created.
  TMIMEx nameless;
  nameless.DecodeBytes(TMIMEx::SplitLines("MIME-Version: 1.0\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\nAAAA\r\n"));
  EXPECT_THROW(nameless.Root().SaveFile(folder_ + "/", ui_), parvane::classlib::EFCreateError);
}

// Names from a mail reduced to one component that stays inside its folder.
TEST(SafeBaseName, KeepsOnlyASafeLastComponent) {
  struct Case {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"report.pdf", u"report.pdf"},
      {u"報告書.pdf", u"報告書.pdf"},
      {u"../../etc/passwd", u"passwd"},
      {u"..\\..\\win.ini", u"win.ini"},
      {u"C:evil.exe", u"evil.exe"},
      {u"c:\\dir\\y.txt", u"y.txt"},
      {u"a\u0001b\u001Fc\u007F.txt", u"abc.txt"},
      {u"tab\tname\r\n.txt", u"tabname.txt"},
      {u"  name. . ", u"name"},
      {u"..", u""},
      {u".", u""},
      {u"...", u""},
      {u"dir/", u""},
      {u"", u""},
      {u"\u0001\u0002", u""},
      {u"/..", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeBaseName(c.in), c.out) << text::utf16ToUtf8(c.in);

  // Long names fit a Linux file name (255 bytes of UTF-8), keep their
  // extension and never end in half a surrogate pair.
  std::u16string kanji(300, u'漢');
  std::u16string emoji;
  for (int i = 0; i < 100; ++i) emoji += u"😀";
  for (const std::u16string& name : {kanji + u".pdf", emoji + u".txt", emoji, std::u16string(400, u'a')}) {
    const std::u16string safe = SafeBaseName(name);
    const std::string bytes = text::utf16ToUtf8(safe);
    EXPECT_LE(bytes.size(), 255u);
    EXPECT_GE(bytes.size(), 250u);
    EXPECT_EQ(safe.substr(safe.size() - 4), name.substr(name.size() - 4)) << bytes;
    EXPECT_FALSE(text::isHighSurrogate(safe.back()));
    EXPECT_EQ(text::utf8ToUtf16(bytes), safe);
  }
}

TEST(EncodingLists, UuencodeRoundTripAndLineChecks) {
  parvane::classlib::TMemoryStream source;
  const std::string data = pattern(100, 7);
  source.WriteBuffer(data);
  source.SetPosition(0);
  TUUxList list;
  list.FileName = "f.bin";
  list.Encode(source);
  EXPECT_EQ(list.Get(0), "begin 600 f.bin");
  EXPECT_EQ(list.Get(list.Count() - 2), "`");
  EXPECT_EQ(list.Get(list.Count() - 1), "end");
  EXPECT_TRUE(list.IsValidBlock());
  parvane::classlib::TMemoryStream target;
  list.Decode(target);
  EXPECT_EQ(target.View(), data);

  EXPECT_TRUE(TUUxList::DataLineFits("M" + std::string(60, 'A')));
  EXPECT_TRUE(TUUxList::DataLineFits("M" + std::string(59, 'A')));
  EXPECT_FALSE(TUUxList::DataLineFits("M" + std::string(58, 'A')));
  EXPECT_FALSE(TUUxList::DataLineFits("M" + std::string(62, 'A')));
}

// The blocks of Base64 lines, joined as a writer joins them, against
// coreutils base64 of the same file: sizes around a line (57 and 60 bytes)
// and around a block of 8192 lines, where one read ends and the next begins.
TEST_F(MimeFixture, Base64BlocksEqualCoreutilsAtLineAndBlockEdges) {
  for (const int perLine : {57, 60}) {
    const size_t block = static_cast<size_t>(perLine) * 8192;
    for (const size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t(perLine - 1), size_t(perLine),
                              size_t(perLine + 1), block - 1, block, block + 1, 2 * block + 58}) {
      const std::string data = pattern(size, static_cast<unsigned>(size));
      writeFile(path("data.bin"), data);
      parvane::classlib::TFileStream in(path("data.bin"), parvane::classlib::fmOpenRead);
      std::string ours;
      int blocks = 0;
      TBase64List::EncodeStreamBlocks(in, [&](std::string_view lines) {
        ours.append(lines).append("\r\n");
        ++blocks;
      }, perLine);
      EXPECT_EQ(blocks, static_cast<int>((size + block - 1) / block)) << size;

      const std::string command = "base64 -w" + std::to_string(perLine / 3 * 4) + " '" + path("data.bin") + "'";
      FILE* pipe = popen(command.c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      std::string theirs;
      char buffer[65536];
      for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        for (size_t i = 0; i < n; ++i) {
          if (buffer[i] == '\n') theirs += '\r';
          theirs += buffer[i];
        }
      }
      ASSERT_EQ(pclose(pipe), 0);
      EXPECT_TRUE(ours == theirs) << "line " << perLine << " bytes, file of " << size << " bytes";
    }
  }
}

// Leaves are numbered depth first through nested multiparts; nesting past the
// limit leaves the deepest multipart a leaf holding its lines, however deep the
// mail goes.
TEST(MimeDecode, NestedPartsAndTheirLimit) {
  const std::string nested =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=out\r\n\r\n"
      "--out\r\nContent-Type: multipart/alternative; boundary=in\r\n\r\n"
      "--in\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
      "--in\r\nContent-Type: text/html\r\n\r\n<p>second</p>\r\n--in--\r\n"
      "--out\r\nContent-Type: text/plain\r\n\r\nthird\r\n--out--\r\n";
  TMIMEx mime;
  mime.DecodeBytes(TMIMEx::SplitLines(nested));
  ASSERT_EQ(mime.Root().LeafCount(), 3);
  EXPECT_EQ(linesOf(mime.Root().LeafByIndex(0)->Body()), std::vector<std::u16string>{u"first"});
  EXPECT_EQ(linesOf(mime.Root().LeafByIndex(1)->Body()), std::vector<std::u16string>{u"<p>second</p>"});
  EXPECT_EQ(linesOf(mime.Root().LeafByIndex(2)->Body()), std::vector<std::u16string>{u"third"});

  constexpr int kDepth = 1000;
  std::string deep = "MIME-Version: 1.0\r\n";
  for (int i = 0; i < kDepth; ++i) {
    const std::string boundary = "b" + std::to_string(i);
    deep += "Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n--" + boundary + "\r\n";
  }
  deep += "Content-Type: text/plain\r\n\r\nbottom\r\n";
  mime.DecodeBytes(TMIMEx::SplitLines(deep));
  EXPECT_EQ(mime.Root().LeafCount(), 1);
  TMIMEPart* part = &mime.Root();
  int depth = 0;
  while (!part->Children.empty()) {
    part = part->Children.front().get();
    ++depth;
  }
  EXPECT_EQ(depth, TMIMEPart::kMaxNesting);
  EXPECT_EQ(part->MainType, "multipart");
  ASSERT_GT(part->Body().Count(), 0);
  EXPECT_EQ(part->Body().Get(part->Body().Count() - 1), u"bottom");
  mime.Encode();  // the writer walks the same bounded tree
}

// The never-overwrite rule holds for links too: a dangling link under the
// attachment's name is not followed to create its target. A write that fails
// (here: the file size limit) leaves no partial file.
TEST_F(MimeFixture, SaveFileNeverWritesThroughLinksNorLeavesPartialFiles) {
  const std::string data = pattern(5000, 8);
  std::string mail = "MIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n";
  const std::string encoded = b64(data);
  for (size_t i = 0; i < encoded.size(); i += 76) mail += encoded.substr(i, 76) + "\r\n";
  TMIMEx mime;
  mime.DecodeBytes(TMIMEx::SplitLines(mail));

  const std::string target = path("target.bin");
  std::filesystem::create_symlink(target, path("a.bin"));
  EXPECT_EQ(mime.Root().SaveFile(folder_ + "/", ui_), 2);
  EXPECT_FALSE(std::filesystem::exists(target));
  std::filesystem::remove(path("a.bin"));

  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(mime.Root().SaveFile(folder_ + "/", ui_), parvane::classlib::EWriteError);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(std::filesystem::exists(path("a.bin")));

  EXPECT_EQ(mime.Root().SaveFile(folder_ + "/", ui_), 1);
  EXPECT_EQ(readFile(path("a.bin")), data);
}

// Every shape Encode writes (one file or several, sizes around the 60-byte
// line, Japanese and awkward names, text parts with Japanese header lines),
// read by Python's email package: no defects and the same bytes and texts.
TEST_F(MimeFixture, PythonReadsEveryEncodedShape) {
  struct File {
    std::string name;  // UTF-8
    size_t size;
  };
  struct Case {
    const char* what;
    bool text;  // a Japanese text part first
    std::vector<File> files;
  } cases[] = {
      {"empty file", false, {{"empty.bin", 0}}},
      {"one byte", false, {{"one.bin", 1}}},
      {"one line less a byte", false, {{"59.bin", 59}}},
      {"exactly one line", false, {{"60.bin", 60}}},
      {"Japanese name with blanks and a semicolon", false, {{"報告 書;第1版.dat", 3000}}},
      {"text alone", true, {}},
      {"text and two files", true, {{"資料.pdf", 61}, {"a \"quoted\" name.bin", 120}}},
  };
  std::vector<std::string> mails;
  std::vector<std::vector<std::string>> contents;
  for (const auto& c : cases) {
    TMIMEx mime;
    contents.emplace_back();
    if (c.text) {
      TUniStringList header, body;
      header.Add(u"Content-Description: 会議の資料 ｶﾞ");
      body.Add(u"本文の一行目");
      body.Add(u"ﾊﾟｿｺﾝ and ASCII");
      body.Add(u"<a name=\"top\">見出し</a>");
      mime.AddText(&header, &body);
    }
    for (size_t i = 0; i < c.files.size(); ++i) {
      contents.back().push_back(pattern(c.files[i].size, static_cast<unsigned>(10 + i)));
      writeFile(path(c.files[i].name), contents.back().back());
      mime.AddFile(widePath(c.files[i].name));
      std::filesystem::remove(path(c.files[i].name));
    }
    mime.Encode();
    mails.push_back(mailBytes(mime.Lines()));
  }
  const auto parsed = pycheck::parseAllWithPython(mails);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const pycheck::PyMail& py = parsed[k];
    EXPECT_TRUE(py.defects.empty()) << c.what;
    for (const auto& d : py.headerDefects) {
      EXPECT_TRUE(d == "content-type:encoded word inside quoted string" ||
                  d == "content-type:missing trailing whitespace after encoded-word")
          << c.what << ": " << d;
    }
    const size_t first = c.text ? 1 : 0;
    ASSERT_EQ(py.parts.size(), first + c.files.size()) << c.what;
    if (c.text) {
      // A text part that ends the mail keeps its last line break.
      EXPECT_EQ(py.parts[0].text, utf8(u"本文の一行目\r\nハ゜ソコン and ASCII\r\n<a name=\"top\">見出し</a>") + (c.files.empty() ? "\r\n" : ""))
          << c.what;
    }
    if (c.text && c.files.empty()) {
      EXPECT_EQ(py.headers.at("Content-Description"), utf8(u"会議の資料 カ゛")) << c.what;
    }
    for (size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(py.parts[first + i].fileName, c.files[i].name) << c.what;
      EXPECT_EQ(py.parts[first + i].payload, contents[k][i]) << c.what;
    }
  }
}

// A Base64 text part without a single line break in its text (a file sent as
// text) is decoded in time linear in its size, as one body line.
TEST(MimeDecode, LongBase64TextWithoutBreaks) {
  std::string data(512 << 10, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  std::string mail = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  const std::string encoded = b64(data);
  for (size_t i = 0; i < encoded.size(); i += 76) mail += encoded.substr(i, 76) + "\r\n";
  TMIMEx mime;
  mime.DecodeBytes(TMIMEx::SplitLines(mail));
  ASSERT_EQ(mime.Root().Body().Count(), 1);
  EXPECT_EQ(mime.Root().Body().Get(0), wide(data));
}

// Answers every input box with a fixed text and keeps what it was asked.
class AnsweringUi : public parvane::ui::HeadlessUiServices {
 public:
  AnsweringUi(std::ostream& out, std::string answer) : HeadlessUiServices(out), answer_(std::move(answer)) {}
  bool InputQuery(std::string_view caption, std::string_view prompt, std::string& value) override {
    caption_ = caption;
    prompt_ = prompt;
    value = answer_;
    return true;
  }
  std::string caption_, prompt_;

 private:
  std::string answer_;
};

// A Base64 part without a name: the user is asked for one, with the part's
// types in the prompt, and the answer is saved under its safe base name.
TEST_F(MimeFixture, SaveFileAsksForAMissingName) {
  TMIMEx mime;
  mime.DecodeBytes(TMIMEx::SplitLines(
      "MIME-Version: 1.0\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n" + b64("png") + "\r\n"));
  AnsweringUi ui(uiOutput_, text::cp932(u"../画像.png"));
  EXPECT_EQ(mime.Root().SaveFile(folder_ + "/", ui), 1);
  EXPECT_EQ(ui.caption_, text::cp932(u"ファイル名の指定"));
  EXPECT_EQ(ui.prompt_, text::cp932(u"MIMEパート中にファイル名の指定が有りません\nファイル名を指定してください\n"
                                    u"ContentType:image\nSubType:png"));
  EXPECT_EQ(readFile(path("画像.png")), "png");
  EXPECT_EQ(mime.Root().FileName(), u"../画像.png");  // the answer names the part from now on

  // Without a display the box answers with its empty default: nothing to create.
  TMIMEx nameless;
  nameless.DecodeBytes(TMIMEx::SplitLines(
      "MIME-Version: 1.0\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\nAAAA\r\n"));
  EXPECT_THROW(nameless.Root().SaveFile(folder_ + "/", ui_), parvane::classlib::EFCreateError);
  EXPECT_NE(uiOutput_.str().find(text::cp932ToUtf8(text::cp932(u"ファイル名の指定"))), std::string::npos);
}

// Attachments of forwarded mail: 76-character Base64 lines, and the display
// name (not the extracted file's own name) in name= and in an RFC 2231
// filename*, in numbered sections when long. Python reads each file back
// under its display name with its bytes, and so does GMime.
TEST_F(MimeFixture, AttachmentsUnderTheirDisplayNames) {
  std::u16string longName;
  for (int i = 0; i < 30; ++i) longName += u"長い添付名";
  longName += u".pdf";
  std::u16string hugeName;
  for (int i = 0; i < 300; ++i) hugeName += u"表";
  struct Case {
    std::u16string displayName;
    size_t size;
  } cases[] = {
      {u"報告書.pdf", 0},
      {u"report 2026.pdf", 5},
      {u"表ソ能.xlsx", 57},
      {u"a \"quoted\"; name, 100%.txt", 58},
      {u"絵文字😀.bin", 1000},
      {longName, 3000},
      {hugeName, 10},
  };
  std::vector<std::string> mails;
  std::vector<std::string> contents;
  TMIMEx mime;
  mime.Base64LineBytes = TMIMEx::kMailBase64LineBytes;
  for (size_t i = 0; i < std::size(cases); ++i) {
    contents.push_back(pattern(cases[i].size, static_cast<unsigned>(i)));
    writeFile(path("f" + std::to_string(i)), contents.back());
    mime.AddFile(widePath("f" + std::to_string(i)), cases[i].displayName, "application", "octet-stream");
  }
  mime.Encode();
  const std::string mail = mailBytes(mime.Lines());
  for (const auto& line : linesOf(mime.Lines())) {
    EXPECT_LE(line.size(), 998u);
    if (line.starts_with(u"Content-Disposition: ") || line.starts_with(u" filename*")) {
      EXPECT_LE(line.size(), 78u) << utf8(line);
    }
    if (line.find_first_not_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") == std::u16string::npos) {
      EXPECT_LE(line.size(), 76u) << "a Base64 line";
    }
    if (line.find(u"=?") != std::u16string::npos) {
      EXPECT_LE(line.size(), 76u) << "a line with an encoded word: " << utf8(line);
    }
    for (size_t open = line.find(u"=?"); open != std::u16string::npos; open = line.find(u"=?", open + 2)) {
      const size_t close = line.find(u"?=", line.find(u'?', line.find(u'?', open + 2) + 1) + 1);
      ASSERT_NE(close, std::u16string::npos) << utf8(line);
      EXPECT_LE(close + 2 - open, 75u) << "an encoded word: " << utf8(line);
      open = close;
    }
  }
  // Streamed one by one, each part is written exactly as the line list has it.
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string streamed;
    mime.WriteFilePart(widePath("f" + std::to_string(i)), cases[i].displayName, "application", "octet-stream",
                       [&](std::string_view piece) { streamed.append(piece).append("\r\n"); });
    EXPECT_NE(mail.find("\r\n" + streamed + "--"), std::string::npos) << utf8(cases[i].displayName);
  }
  EXPECT_THROW(mime.WriteFilePart(widePath("missing"), u"x.bin", "application", "octet-stream", [](std::string_view) {}),
               parvane::classlib::EFOpenError);
  EXPECT_NE(mail.find("Content-Disposition: attachment; filename*=UTF-8''report%202026.pdf\r\n"), std::string::npos);
  EXPECT_NE(mail.find("Content-Disposition: attachment;\r\n filename*=UTF-8''%E5%A0%B1%E5%91%8A%E6%9B%B8.pdf\r\n"),
            std::string::npos);
  EXPECT_NE(mail.find(" filename*1*="), std::string::npos) << "a long name goes in sections";

  const auto py = pycheck::parseWithPython(mail);
  EXPECT_TRUE(py.defects.empty());
  for (const auto& d : py.headerDefects) {
    EXPECT_TRUE(d == "content-type:encoded word inside quoted string" ||
                d == "content-type:missing trailing whitespace after encoded-word")
        << d;
  }
  ASSERT_EQ(py.parts.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(py.parts[i].contentType, "application/octet-stream");
    EXPECT_EQ(py.parts[i].fileName, utf8(cases[i].displayName));
    EXPECT_EQ(py.parts[i].payload, contents[i]) << utf8(cases[i].displayName);
  }
  const auto parts = gmimecheck::parseParts(mail);
  ASSERT_EQ(parts.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(parts[i].fileName, utf8(cases[i].displayName)) << "GMime";
    EXPECT_EQ(parts[i].content, contents[i]) << "GMime: " << utf8(cases[i].displayName);
  }
  // The 57-byte width makes full lines of exactly 76 characters.
  const std::string full = b64(contents[4].substr(0, 57));
  EXPECT_NE(mail.find("\r\n" + full + "\r\n"), std::string::npos);
  EXPECT_EQ(full.size(), 76u);
}
