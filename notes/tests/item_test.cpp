// Items of every type, walks over items of one name, and names.
#include <gtest/gtest.h>

#include <cstring>

#include "notes/database.h"
#include "notes/errors.h"
#include "notes/item.h"
#include "notes/name.h"
#include "notes/note.h"
#include "platform/classlib/datetime.h"
#include "platform/notesapi/values.h"
#include "tests/notes_fixture.h"

using namespace parvane::notes;
using parvane::classlib::EncodeDate;
using parvane::classlib::EncodeTime;
using parvane::notesapi::fixture::Item;
namespace api = parvane::notesapi;

namespace {

// Stores one note with items of several types, then reads, walks and rewrites them through
// TNotesItem and checks the text, type or raw bytes that come back. SetUp stores the note before
// start(), then opens the database and loads note_ by its ID, and the fixture's tests begin from
// that state. Written values are checked first on the open note, then on a second copy that
// reopened() loads after an update. Checks of name forms and components follow at the end.
class ItemTest : public NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    auto db = data().createDatabase("d.nsf", u"D");
    TIMEDATE a = parvane::notesapi::fixture::timeDate(2024, 1, 2, 3, 4, 5, 540);
    TIMEDATE b = parvane::notesapi::fixture::timeDate(2024, 1, 3, 3, 4, 5, 540);
    // Three items share the name Body, which gives the walk indexes 0 to 2. Pairs holds no single
    // times, just two ranges, the second running backwards from b to a.
    id_ = db.addNote({
        Item::number("N", 1.5),
        Item::textList("L", {u"赤", u"green"}),
        Item::lines("Two", {u"first", u"second"}),
        Item::text("Body", u"part one"),
        Item::text("Body", u"part two"),
        Item::text("Body", u"part three"),
        Item::raw("Pairs", TYPE_TIME_RANGE, api::encodeTimeRange({}, {{a, b}, {b, a}})),
        Item::numbers("Range", {1, 2}),
        Item::time("When", a),
    });
    start();
    database_.Open("", "d.nsf");
    note_ = TNotesDocument::CreateByID(&database_, id_);
  }
  void TearDown() override {
    // Members are destroyed only after TearDown, so without this reset the note would outlive the
    // Close of the database it was loaded from.
    note_.reset();
    database_.Close();
    NotesTest::TearDown();
  }
  // A fresh view of the stored note after an update.
  std::unique_ptr<TNotesDocument> reopened() {
    note_->Update();
    return TNotesDocument::CreateByID(&database_, note_->NoteID());
  }

  NOTEID id_ = 0;
  TNotesDatabase database_;
  std::unique_ptr<TNotesDocument> note_;
};

}  // namespace

TEST_F(ItemTest, ReadingEveryType) {
  EXPECT_EQ(note_->GetItem("N").GetText(), u"1.5");
  EXPECT_EQ(note_->GetItem("L").GetText(), u"赤;green");
  auto& values = note_->GetItem("Two").GetValues();
  ASSERT_EQ(values.GetCount(), 1);  // one entry with the line break inside
  EXPECT_EQ(values.Get(0), u"first\r\nsecond");
  auto& lines = note_->GetItem("Two").GetLines();
  ASSERT_EQ(lines.GetCount(), 2);
  EXPECT_EQ(lines.Get(1), u"second");

  Variant pairs = note_->GetItem("Pairs").GetValue();  // pairs alone: counted by pairs
  ASSERT_TRUE(pairs.IsArray());
  EXPECT_EQ(pairs.ArrayHighBound(), 1);
  // Each element is the start of its pair: {a, b} gives 2 January and {b, a} gives 3 January. Four
  // stored times thus make two elements, with a high bound of 1.
  EXPECT_DOUBLE_EQ(pairs[0].AsDateTime(), EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 0));
  EXPECT_DOUBLE_EQ(pairs[1].AsDateTime(), EncodeDate(2024, 1, 3) + EncodeTime(3, 4, 5, 0));

  Variant list = note_->GetItem("L").GetValue();
  ASSERT_TRUE(list.IsArray());
  EXPECT_EQ(list[0].AsWideString(), u"赤");
  auto& entries = note_->GetItem("Range").GetValues();
  ASSERT_EQ(entries.GetCount(), 2);
  EXPECT_EQ(entries.Get(1), u"2");
  // A single number has a text, 1.5, yet GetValue gives Null for it, just as for the missing item
  // below.
  EXPECT_TRUE(note_->GetItem("N").GetValue().IsNull());

  EXPECT_DOUBLE_EQ(note_->GetItem("When").GetAsDateTime(), EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 0));
  TIME t = note_->GetItem("When").GetAsTime();
  EXPECT_EQ(t.hour, 3);
  EXPECT_EQ(t.day, 2);

  // A missing item reads as nothing, without raising.
  TNotesItem& missing = note_->GetItem("Missing");
  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(missing.GetText(), u"");
  EXPECT_TRUE(missing.GetValue().IsNull());
  EXPECT_EQ(missing.GetAsDateTime(), 0);
  EXPECT_EQ(missing.GetRawValue(), "");
  EXPECT_FALSE(note_->HasItem("Missing"));  // nothing written yet
  // GetItem hands out an object even for an absent name, while the constructor demands that the
  // item exists.
  EXPECT_THROW(TNotesItem(note_.get(), "Missing"), ELotusNotes);
}

TEST_F(ItemTest, ItemsOfOneName) {
  TNotesItem& body = note_->GetItem("Body");
  EXPECT_EQ(body.GetText(), u"part one");
  // NextItem returns a separate object and leaves body at index 0, which is why the two MoveNext
  // calls below end at 2 and not at 3.
  auto next = body.NextItem();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Index(), 1);
  EXPECT_EQ(next->GetText(), u"part two");
  ASSERT_TRUE(body.MoveNext());
  ASSERT_TRUE(body.MoveNext());
  EXPECT_EQ(body.Index(), 2);
  EXPECT_EQ(body.GetText(), u"part three");
  EXPECT_FALSE(body.HasNext());
  EXPECT_FALSE(body.MoveNext());
  EXPECT_EQ(body.NextItem(), nullptr);
  auto all = note_->GetItemList("Body");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2]->GetText(), u"part three");
}

TEST_F(ItemTest, WritingEveryType) {
  TNotesItem& text = note_->GetItem("Text");
  text.SetText(u"x\r\n");
  // The break becomes one NUL and a second NUL closes the text, so x and a break take three bytes.
  // The length 3 is given because a string built from the bare literal would stop at the first
  // NUL.
  EXPECT_EQ(text.GetRawValue(), api::rawValue(TYPE_TEXT, std::string("x\0\0", 3)));
  text.SetText(u"一\r\n二");
  // The new value, not the deleted one; a text with breaks keeps a NUL at its end.
  EXPECT_EQ(text.GetRawValue(), api::rawValue(TYPE_TEXT, L(u"一") + std::string(1, '\0') + L(u"二") + std::string(1, '\0')));
  // The closing NUL reads back as a break, so the text comes out with one more \r\n than was set.
  EXPECT_EQ(text.GetText(), u"一\r\n二\r\n");

  TNotesItem& empty = note_->GetItem("Values");
  parvane::widestr::TUniStringList none;
  empty.SetValues(&none);
  EXPECT_EQ(empty.ItemType(), TYPE_TEXT);  // an empty text, not an empty list
  EXPECT_EQ(empty.GetRawValue(), api::rawValue(TYPE_TEXT, ""));
  parvane::widestr::TUniStringList two;
  two.Add(u"a");
  two.Add(u"東");
  empty.SetValues(&two);
  EXPECT_EQ(empty.ItemType(), TYPE_TEXT_LIST);
  EXPECT_EQ(empty.GetText(), u"a;東");

  TNotesItem& date = note_->GetItem("Date");
  date.SetAsDateTime(0);
  EXPECT_EQ(date.ItemType(), TYPE_TEXT);
  EXPECT_EQ(date.GetRawValue(), api::rawValue(TYPE_TEXT, ""));
  TDateTime when = EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 0);
  date.SetAsDateTime(when);
  EXPECT_EQ(date.ItemType(), TYPE_TIME);
  // The tolerance of 1e-9 days is about 0.09 milliseconds: rounding passes, a lost second does
  // not.
  EXPECT_NEAR(date.GetAsDateTime(), when, 1e-9);

  TNotesItem& v = note_->GetItem("V");
  // The type follows the value: integer, double and bool all become numbers, with true reading as
  // 1, and an array becomes a range or list by its elements. One item takes the cases in turn, so
  // a new value must also replace the type left by the last.
  struct Case {
    Variant value;
    WORD type;
    std::u16string text;
  } cases[] = {
      {Variant(std::int32_t{42}), TYPE_NUMBER, u"42"},
      {Variant(2.25), TYPE_NUMBER, u"2.25"},
      {Variant(true), TYPE_NUMBER, u"1"},
      {Variant(u"文字"), TYPE_TEXT, u"文字"},
      {Variant::Array({Variant(1.0), Variant(std::int32_t{2})}), TYPE_NUMBER_RANGE, u"1;2"},
      {Variant::Array({Variant(u"p"), Variant("q")}), TYPE_TEXT_LIST, u"p;q"},
  };
  for (const auto& c : cases) {
    v.SetValue(c.value);
    EXPECT_EQ(v.ItemType(), c.type);
    EXPECT_EQ(v.GetText(), c.text);
  }
  // An array of one time is still stored as a range, not as a single TYPE_TIME.
  v.SetValue(Variant::Array({Variant::FromDateTime(when)}));
  EXPECT_EQ(v.ItemType(), TYPE_TIME_RANGE);

  // All four words differ, so swapped halves or words would show. UNID is a plain C struct without
  // a comparison of its own, hence the memcmp.
  UNID u{{{1, 2}}, {{3, 4}}};
  note_->GetItem("$REF").SetAsUNID(u);
  UNID back = note_->GetItem("$REF").GetAsUNID();
  EXPECT_EQ(std::memcmp(&back, &u, sizeof u), 0);

  parvane::widestr::TUniStringList lines;
  lines.Add(u"line one");
  lines.Add(u"line two");
  TNotesItem& rich = note_->GetItem("Rich");
  rich.SetLines(lines);
  EXPECT_EQ(rich.ItemType(), TYPE_COMPOSITE);
  EXPECT_EQ(rich.GetLines().Get(1), u"line two");

  auto stored = reopened();
  EXPECT_EQ(stored->GetItem("Text").GetText(), u"一\r\n二\r\n");
  EXPECT_EQ(stored->GetItem("Values").GetText(), u"a;東");
  // Unlike the plain text above, the rich text reads back without a break at its end.
  EXPECT_EQ(stored->GetItem("Rich").GetText(), u"line one\r\nline two");
}

// A label alone is not enough: CN=Taro Yamada has no second part and is not canonical, while
// Taro/C=JP is, though its first part is bare. Lower-case labels count too.
TEST(Names, CanonicalTest) {
  struct Case {
    const char* name;
    bool canonical;
  } cases[] = {
      {"CN=Taro Yamada/O=Acme", true}, {"cn=taro/ou=sales/o=acme", true}, {"Taro Yamada/Acme", false},
      {"CN=Taro Yamada", false},       {"Taro", false},                   {"Taro/C=JP", true},
  };
  for (const auto& c : cases) EXPECT_EQ(TNotesName::IsCanonical(c.name), c.canonical) << c.name;
}

TEST_F(ItemTest, NamesAndComponents) {
  TNotesName name("CN=Taro Yamada/OU=Sales/O=Acme");
  // The argument selects a kind of component, not a position: Acme is the third part here but is
  // asked for with 12. A kind that the name lacks gives an empty string.
  EXPECT_EQ(name.GetComponent(0), "Taro Yamada");
  EXPECT_EQ(name.GetComponent(6), "Sales");
  EXPECT_EQ(name.GetComponent(12), "Acme");
  EXPECT_EQ(name.GetComponent(13), "");
  TNotesName abbreviated("Hanako Sato/Acme");
  EXPECT_EQ(abbreviated.Name(), "CN=Hanako Sato/O=Acme");
  TNotesName flat("OU=Sales/O=Acme");  // no common name: the whole name
  EXPECT_EQ(flat.GetComponent(0), "OU=Sales/O=Acme");
  EXPECT_EQ(TNotesName::ConvertName("CN=Mail01/O=Acme", false), "Mail01/Acme");
  EXPECT_EQ(TNotesName::ConvertName("Jiro/Acme", true), "CN=Jiro/O=Acme");
}
