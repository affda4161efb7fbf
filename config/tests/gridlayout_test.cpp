// The grid's layout in a registry file of the test's own: a save and load
// round trip (each column's own field, a double-byte field name, values of
// columns no longer shown removed), and layouts that are refused whole,
// leaving the fields' order and visibility as they were.
#include "config/gridlayout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "memtable/memtable.h"
#include "platform/classlib/exception.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

using namespace parvane;
using config::LayoutColumn;
using config::TGridLayoutStore;

namespace {

const std::string kNamae = text::cp932(u"名前");

// Each test gets a new fixture, and so an empty registry file. The folder must stay declared
// before the registry, whose path is built from it.
struct LayoutTest : ::testing::Test {
  std::string folder = os::createTempFolder("PV~");
  os::Registry registry{folder + "/registry.ini"};
  memtable::TjexMemTable table;
  // The key a store uses when its save key is empty. Put and Get go to it directly, so the tests
  // check the stored values without relying on the store's own reading.
  const std::u16string key = u"Software\\EnhGrid";

  void SetUp() override {
    table.FieldDefs().Add(kNamae, classlib::TFieldType::ftString, 20);
    table.FieldDefs().Add("NOTE", classlib::TFieldType::ftMemo);
    table.FieldDefs().Add("KIND", classlib::TFieldType::ftInteger);
    table.Open();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Field names in order, hidden ones in brackets.
  std::string Fields() {
    // Every name is followed by a space, the last one too, so expected strings end in a space.
    std::string out;
    for (int i = 0; i < table.FieldCount(); ++i) {
      classlib::TField* f = table.Fields(i);
      out += (f->Visible() ? f->FieldName() : "[" + f->FieldName() + "]") + " ";
    }
    return out;
  }
  void Put(int n, const std::u16string& text) {
    // The value name is pure ASCII, so widening it char by char gives correct UTF-16.
    std::string name = "Column" + std::to_string(n);
    ASSERT_TRUE(registry.writeValue(os::RegRoot::CurrentUser, key, std::u16string(name.begin(), name.end()),
                                    os::RegValue::string(text)));
  }
  // A missing value gives nullopt, which stays distinct from a value holding an empty text.
  std::optional<std::u16string> Get(const char16_t* name) {
    auto value = registry.readValue(os::RegRoot::CurrentUser, key, name);
    return value ? std::optional(value->text) : std::nullopt;
  }
};

TEST_F(LayoutTest, SavedColumnsComeBackInTheirOrderWithTheirWidths) {
  TGridLayoutStore store(registry, "");
  // Four entries first, so that the shorter save after it has Column2 and Column3 to remove; left
  // in place, they would be read as part of the new layout.
  store.Save({{"NOTE", 30}, {"KIND", 31}, {kNamae, 32}, {"NOTE", 33}});
  // The grid now shows two columns, in another order than the fields.
  store.Save({{"KIND", 40}, {kNamae, 120}});
  EXPECT_EQ(Get(u"Column0"), u"KIND,40");
  EXPECT_EQ(Get(u"Column1"), u"名前,120");
  EXPECT_EQ(Get(u"Column2"), std::nullopt);
  EXPECT_EQ(Get(u"Column3"), std::nullopt);

  // The table starts as 名前, NOTE, KIND. Loading moves the two saved fields to the front in saved
  // order and hides NOTE, which has no entry.
  std::optional<std::vector<LayoutColumn>> shown = store.Load(table);
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, (std::vector<LayoutColumn>{{"KIND", 40}, {kNamae, 120}}));
  EXPECT_EQ(Fields(), "KIND " + kNamae + " [NOTE] ");
}

TEST_F(LayoutTest, ANamedSaveKeyIsItsOwn) {
  TGridLayoutStore mine(registry, text::cp932(u"住所録"));
  EXPECT_EQ(mine.KeyPath(), u"Software\\住所録");
  mine.Save({{"NOTE", 7}});
  // Nothing was written under the default key, so reading it gives no layout.
  EXPECT_FALSE(TGridLayoutStore(registry, "").Read());
  EXPECT_EQ(mine.Read(), (std::vector<LayoutColumn>{{"NOTE", 7}}));
}

TEST_F(LayoutTest, EntriesForFieldsTheTableLacksArePassedOver) {
  Put(0, u"GONE,10");
  Put(1, u"NOTE,50");
  Put(2, u"NOTE,60");
  Put(3, u"");  // ends the layout
  Put(4, u"KIND,70");
  // GONE is skipped, the first NOTE entry wins with 50 over 60, and the empty Column3 stops the
  // reading before KIND, which therefore ends up hidden.
  EXPECT_EQ(TGridLayoutStore(registry, "").Load(table), (std::vector<LayoutColumn>{{"NOTE", 50}}));
  EXPECT_EQ(Fields(), "NOTE [" + kNamae + "] [KIND] ");
}

TEST_F(LayoutTest, DamagedLayoutsChangeNothing) {
  struct Case {
    const char* what;
    std::vector<std::u16string> values;  // nothing at all: no key
    bool raises;
  };
  // In the first case a valid entry comes before the bad one, so a load that applied entries as it
  // read them would already have shown NOTE.
  const std::vector<Case> cases = {
      {"a width that is no number", {u"NOTE,40", u"KIND,4x"}, true},
      {"no comma", {u"NOTE40"}, true},
      {"an empty width", {u"NOTE,"}, true},
      {"no key", {}, false},
      {"no field of the table", {u"GONE,40"}, false},
  };
  for (const Case& c : cases) {
    // Without this, values of an earlier case would remain: the second case writes only Column0
    // and would still find the first case's "KIND,4x" in Column1.
    registry.deleteKey(os::RegRoot::CurrentUser, key);
    for (size_t n = 0; n < c.values.size(); ++n) Put(static_cast<int>(n), c.values[n]);
    // An arrangement unlike the table's initial one, KIND first and NOTE hidden, so that a load
    // falling back to the default order or showing all fields would be noticed too.
    table.FieldByName("KIND")->SetIndex(0);
    table.FieldByName("NOTE")->SetVisible(false);
    const std::string before = Fields();
    TGridLayoutStore store(registry, "");
    if (c.raises) {
      EXPECT_THROW(store.Load(table), classlib::EConvertError) << c.what;
    } else {
      EXPECT_EQ(store.Load(table), std::nullopt) << c.what;
    }
    EXPECT_EQ(Fields(), before) << c.what;
  }
}

}  // namespace
