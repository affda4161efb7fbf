// A rich-text mail forwarded with HTML on, rendered by the real renderer:
// Python's email, GMime and the byte checks judge the mail; its HTML part and
// picture parts, written out by Python, are opened in a headless browser,
// where each picture shows pixel for pixel, and every PNG passes pngcheck and
// decodes with libpng to the fixture's pixels.
#include <gtest/gtest.h>

#include <filesystem>

#include "forwarder/richhtml.h"
#include "mailtext_fixture.h"
#include "picturesupport.h"
#include "platform/notesapi/fixture_richtext.h"

namespace parvane::forwarder::testing {
namespace {

// Writes the text/plain part as text.txt, the text/html part as index.html
// (with its charset named, and "cid:" references turned into file names) and
// each image part under its Content-Location, into the folder; prints one
// line per file.
constexpr const char* kSplitParts = R"PY(
import email, email.policy, os, sys
mail = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
folder = sys.argv[2]
for part in mail.walk():
    if part.is_multipart():
        continue
    kind = part.get_content_type()
    if kind == 'text/plain':
        open(os.path.join(folder, 'text.txt'), 'w', encoding='utf-8', newline='').write(part.get_content())
        print('text.txt')
    elif kind == 'text/html':
        html = part.get_content().replace('<HEAD>', '<HEAD><META CHARSET="UTF-8">', 1).replace('SRC="cid:', 'SRC="')
        open(os.path.join(folder, 'index.html'), 'w', encoding='utf-8').write(html)
        print('index.html')
    elif kind.startswith('image/'):
        name = part['Content-Location'] or part['Content-ID'].strip('<>')
        open(os.path.join(folder, name), 'wb').write(part.get_content())
        print(name)
)PY";

class RichHtmlMail : public MailTextFixture {};

TEST_F(RichHtmlMail, TheSecondSampleForwardedWithHtml) {
  Mail m;
  m.from = u"CN=Hanako Sato/O=Acme";
  m.sendTo = {u"CN=Taro Yamada/O=Acme"};
  m.subject = u"図と表";
  m.posted = notesapi::fixture::timeDate(2024, 4, 1, 9, 0, 0, 540);
  m.messageId = u"<sample2@acme.example>";
  m.richBody = notesapi::fixture::sample2Body(NOTELINK{});
  const NOTEID id = builder_->addMail(m);
  settings_.BodyHtml = true;
  settings_.EncodeType = 1;  // UTF-8: the sample's characters outside JIS survive

  RichHtmlRenderer renderer;
  MailTextEnvironment env = environment();
  env.renderer = &renderer;
  auto doc = open(id);
  MailText text(env);
  MailOfDocument ofDocument{doc.get(), work_, {}};
  RecordingOutput out;
  out.BeginMail({"rcpt@example.org"}, true);
  out.PutHeaderLines(text.BuildHeaderLines(ofDocument));
  out.PutMailLine("");
  text.WriteBody(ofDocument, out);
  const std::string mail = out.mails.back().text;

  const std::string file = root_ + "/sample2.eml";
  WriteFileBytes(file, mail);
  MailExpectation e;
  e.html = true;
  e.pictures = 6;
  EXPECT_EQ(JudgeMails({{file, e}}), std::vector<std::string>{});

  const std::string parts = root_ + "/parts";
  std::filesystem::create_directories(parts);
  const std::string script = root_ + "/split.py";
  WriteFileBytes(script, kSplitParts);
  ASSERT_EQ(std::system(("timeout 120 /usr/bin/python3 '" + script + "' '" + file + "' '" + parts + "' >'" + root_ +
                         "/parts.txt'")
                            .c_str()),
            0);
  EXPECT_EQ(ReadFileBytes(root_ + "/parts.txt"),
            "text.txt\nindex.html\npic00001.png\npic00002.png\npic00003.png\npic00004.png\npic00005.png\npic00006.png\n");

  // The table in the text part: a row per line, its cells apart.
  std::string plain = ReadFileBytes(parts + "/text.txt");
  std::erase(plain, '\r');
  EXPECT_NE(plain.find("Inside the section\ntop left\tspans two rows and two columns, centred\nnested\tbottom\n"
                       "last row\n"),
            std::string::npos)
      << plain;

  // Characters outside CP932 reach the HTML part.
  const std::string html = ReadFileBytes(parts + "/index.html");
  EXPECT_NE(html.find(U8(u"\u00E9t\u00E9&nbsp;\U0001F600")), std::string::npos) << html;

  const std::vector<Decoded> expected = Sample2Expected();
  std::vector<Decoded> pictures;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/pic%05zu.png", i + 1);
    SCOPED_TRACE(name);
    EXPECT_TRUE(PngcheckPasses(parts + name));
    pictures.push_back(LibpngRgb(parts + name));
    ASSERT_TRUE(pictures.back().ok);
    EXPECT_EQ(pictures.back().width, expected[i].width);
    EXPECT_EQ(pictures.back().height, expected[i].height);
    EXPECT_EQ(pictures.back().pixels, expected[i].pixels);
  }

  const std::string browser = FindBrowser();
  if (browser.empty()) GTEST_SKIP() << "no headless browser installed";
  BrowserView view = ShowInBrowser(browser, parts + "/index.html", root_);
  ASSERT_TRUE(view.ok);
  for (const Decoded& picture : pictures) EXPECT_TRUE(ContainsBlock(view.screenshot, picture));
  EXPECT_NE(view.dom.find("<td rowspan=\"2\" colspan=\"2\" valign=\"middle\">"), std::string::npos) << view.dom;
  EXPECT_NE(view.dom.find("<td valign=\"top\"><table border=\"1\"><tbody><tr><td valign=\"top\">"), std::string::npos);
  EXPECT_NE(view.dom.find("<td valign=\"bottom\">"), std::string::npos);
}

// A Body with a damaged record still makes its mail, with what came before
// the damage; the skipped record is logged once for the document, whether the
// rendering serves the HTML part or only the text part's link list.
TEST_F(RichHtmlMail, SkippedRecordsAreLoggedOncePerDocument) {
  // A table end with no table open: the text is readable, the renderer skips it.
  notesapi::fixture::RichText rt;
  rt.text(u"kept").tableEnd().paragraph();
  const std::string damaged = rt.records();
  for (const bool html : {true, false}) {
    SCOPED_TRACE(html ? "HTML part" : "link list only");
    const NOTEID id = builder_->addNote({notesapi::fixture::Item::text("Form", u"Memo"),
                                         notesapi::fixture::Item::text("Subject", u"damaged"),
                                         notesapi::fixture::Item::raw("Body", TYPE_COMPOSITE, damaged)});
    settings_.BodyHtml = html;
    RichHtmlRenderer renderer;
    MailTextEnvironment env = environment();
    env.renderer = &renderer;
    auto doc = open(id);
    MailText text(env);
    MailOfDocument ofDocument{doc.get(), work_, {}};
    RecordingOutput out;
    out.BeginMail({"rcpt@example.org"}, true);
    out.PutHeaderLines(text.BuildHeaderLines(ofDocument));
    out.PutMailLine("");
    text.WriteBody(ofDocument, out);
    EXPECT_NE(out.mails.back().text.find("kept"), std::string::npos);
    const std::string line = "NoteID=" + std::to_string(id) + ", SkippedRecords=1";
    const std::string log = logText();
    const std::size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once";
  }
}

}  // namespace
}  // namespace parvane::forwarder::testing
