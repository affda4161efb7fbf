// The renderer over a document: every Body item through one renderer, so a
// table and a picture go on across the items a long Body is stored in; a
// Body that is not rich text, or none, renders as nothing.
#include <gtest/gtest.h>

#include <string>

#include "forwarder/richhtml.h"
#include "notes/database.h"
#include "notes/note.h"
#include "notes/tests/notes_fixture.h"
#include "platform/notesapi/richtext.h"
#include "platform/text/utf.h"

namespace {

using namespace parvane;
using namespace parvane::notes;
namespace fx = parvane::notesapi::fixture;

class RichHtmlDocument : public NotesTest {
 protected:
  NOTEID add(const fx::Mail& m) {
    auto mail = data().createDatabase("Mail01/Acme!!mail/taro.nsf", u"Taro");
    return mail.addMail(m);
  }
  std::unique_ptr<forwarder::RichTextRendering> render(NOTEID id) {
    start();
    db_ = std::make_unique<TNotesDatabase>();
    EXPECT_TRUE(db_->OpenMail());
    doc_ = TNotesDocument::CreateByID(db_.get(), id);
    return forwarder::RichHtmlRenderer().Render(*doc_);
  }
  std::unique_ptr<TNotesDatabase> db_;
  std::unique_ptr<TNotesDocument> doc_;
};

TEST_F(RichHtmlDocument, ATableAndAPictureGoOnAcrossBodyItems) {
  fx::RichText rt;
  rt.text(u"before").tableBegin().cell(0, 0);
  // Runs of 1000 characters: the Body is stored in several items of at most
  // 40000 bytes, cut inside the table.
  const std::u16string run(1000, u'x');
  for (int i = 0; i < 60; ++i) rt.text(run).paragraph();
  rt.cell(0, 1).text(u"last cell").tableEnd();
  rt.image(1, 1, 1, std::string(50000, 'g'), 10000);
  rt.text(u"after");
  ASSERT_GT(rt.records().size(), 2 * 40000u);
  fx::Mail m;
  m.subject = u"long";
  m.richBody = rt;
  auto rendering = render(add(m));
  std::string html = text::utf16ToUtf8(rendering->Html());
  EXPECT_NE(html.find("before</SPAN><TABLE"), std::string::npos);
  EXPECT_EQ(html.rfind("<TABLE"), html.find("<TABLE")) << "one table";
  EXPECT_NE(html.find("last&nbsp;cell</SPAN></TD></TR></TABLE><IMG BORDER=\"0\" SRC=\"pic00001.png\">"),
            std::string::npos);
  EXPECT_NE(html.find("after</SPAN>"), std::string::npos);
  std::size_t runs = 0;
  for (std::size_t at = 0; (at = html.find(std::string(1000, 'x'), at)) != std::string::npos; at += 1000) ++runs;
  EXPECT_EQ(runs, 60u);
  ASSERT_EQ(rendering->PictureCount(), 1);
  std::string folder = root_ + "/pics";
  std::filesystem::create_directories(folder);
  std::string path = rendering->SavePicture(0, folder);
  EXPECT_EQ(std::filesystem::file_size(path), 50000u) << "all five segments, from two items";
  EXPECT_EQ(rendering->SkippedRecordCount(), 0);
}

TEST_F(RichHtmlDocument, PlainOrMissingBodyRendersNothing) {
  fx::Mail plain;
  plain.subject = u"plain";
  plain.body = {u"just text"};
  auto rendering = render(add(plain));
  EXPECT_EQ(rendering->Html(), u"");
  EXPECT_EQ(rendering->LinkList(), u"");
  EXPECT_EQ(rendering->PictureCount(), 0);
}

TEST_F(RichHtmlDocument, ADamagedBodyItemKeepsWhatCameBefore) {
  fx::RichText rt;
  rt.text(u"kept").paragraph();
  // A last record whose length runs past the end of the item.
  std::string records = rt.records() + std::string("\x85\xFF\x40\x00\x01\x00", 6);
  auto mail = data().createDatabase("Mail01/Acme!!mail/taro.nsf", u"Taro");
  NOTEID id = mail.addNote({fx::Item::text("Form", u"Memo"), fx::Item::raw("Body", TYPE_COMPOSITE, records)});
  auto rendering = render(id);
  EXPECT_EQ(text::utf16ToUtf8(rendering->Html()), "<SPAN STYLE=\"color: #000000\">kept</SPAN><BR>\r\n");
  EXPECT_EQ(rendering->SkippedRecordCount(), 1);
}

}  // namespace
