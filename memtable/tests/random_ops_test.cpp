// A long random sequence of append, insert, edit, delete, post and cancel,
// with index changes, against a plain list of rows as the reference. After
// every step the row order, the order of every index and RecordCount are
// checked; the locale order of the text index is judged by ICU directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "memtable/memtable.h"
#include "platform/text/collation.h"
#include "platform/text/cp932.h"

namespace parvane::memtable {
namespace {

using classlib::TFieldType;
using classlib::Variant;

struct Row {
  int k;
  std::string s;
  bool operator==(const Row&) const = default;
};

class RandomOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.FieldDefs().Add("K", TFieldType::ftInteger);
    table.FieldDefs().Add("S", TFieldType::ftString, 3);
    table.IndexDefs().Add("BYK", "K", classlib::ixUnique);
    table.IndexDefs().Add("BYS", "S", 0);
    table.IndexDefs().Add("BYSK", "S:LD;K", 0);
    table.IndexDefs().Add("BYSDC", "S:DC", 0);
    table.Open();
  }

  std::string RandomText() {
    static const char* letters[] = {"a", "A", "b", "B"};
    std::string s;
    const int n = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < n; ++i) s += letters[random() % 4];
    return s;
  }
  int RandomKey() { return static_cast<int>(random() % 60); }
  bool ModelHas(int k) const {
    return std::any_of(model.begin(), model.end(), [&](const Row& r) { return r.k == k; });
  }
  std::size_t ModelIndexOf(int k) const {
    return std::find_if(model.begin(), model.end(), [&](const Row& r) { return r.k == k; }) - model.begin();
  }

  Row RowOf(RecordImage record) {
    table.SetRecordUnderTest(record);
    Row row{table.FieldByName("K")->AsInteger(), table.FieldByName("S")->AsString()};
    table.SetRecordUnderTest(nullptr);
    return row;
  }
  std::vector<Row> Entries(const TjexIndex& index) {
    std::vector<Row> rows;
    for (int i = 0; i < index.Count(); ++i) rows.push_back(RowOf(index.At(i)));
    return rows;
  }
  static std::vector<int> SortedKeys(const std::vector<Row>& rows) {
    std::vector<int> keys;
    for (const Row& r : rows) keys.push_back(r.k);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  void Check(const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(table.RecordCount(), static_cast<int>(model.size()));
    const std::vector<int> modelKeys = SortedKeys(model);
    ASSERT_EQ(Entries(table.Indexes().RowOrderIndex()), model);
    const text::Collator& collator = text::localeCollator(text::CaseRule::Sensitive);
    const text::Collator& caseless = text::localeCollator(text::CaseRule::Insensitive);
    for (int i = 0; i < table.Indexes().IndexCount(); ++i) {
      const TjexIndex& index = table.Indexes().Index(i);
      if (index.RowOrder()) continue;
      const std::vector<Row> rows = Entries(index);
      ASSERT_EQ(SortedKeys(rows), modelKeys) << index.Name();
      for (std::size_t j = 1; j < rows.size(); ++j) {
        const Row& a = rows[j - 1];
        const Row& b = rows[j];
        if (index.Name() == "BYK") {
          ASSERT_LT(a.k, b.k);
        } else if (index.Name() == "BYS") {
          ASSERT_LE(collator.compare(text::cp932ToUtf16(a.s), text::cp932ToUtf16(b.s)), 0) << a.s << " " << b.s;
        } else if (index.Name() == "BYSDC") {
          ASSERT_GE(caseless.compare(text::cp932ToUtf16(a.s), text::cp932ToUtf16(b.s)), 0) << a.s << " " << b.s;
        } else {  // S by character codes descending, then K
          ASSERT_TRUE(a.s > b.s || (a.s == b.s && a.k < b.k)) << a.s << "/" << a.k << " " << b.s << "/" << b.k;
        }
      }
    }
    // Navigation shows the current index's order.
    std::vector<Row> shown;
    for (table.First(); !table.Eof(); table.Next()) {
      shown.push_back({table.FieldByName("K")->AsInteger(), table.FieldByName("S")->AsString()});
    }
    ASSERT_EQ(shown, Entries(*table.CurrentIndex()));
  }

  // Puts the cursor on the row with key k; false when the model has none.
  bool GoTo(int k) {
    const bool found = table.Locate("K", Variant(k), 0);
    EXPECT_EQ(found, ModelHas(k));
    if (found) {
      EXPECT_EQ(table.FieldByName("K")->AsInteger(), k);
    }
    return found;
  }

  // Fills the new or edited row, then posts or cancels; a key clash cancels.
  // Returns true when the row was posted.
  bool Finish(int k, const std::string& s, bool post, bool clash) {
    table.FieldByName("K")->SetAsInteger(k);
    table.FieldByName("S")->SetAsString(s);
    if (!post) {
      table.Cancel();
      return false;
    }
    if (clash) {
      EXPECT_THROW(table.Post(), EMemTableError);
      table.Cancel();
      return false;
    }
    table.Post();
    return true;
  }

  std::mt19937 random{20240105};
  TjexMemTable table;
  std::vector<Row> model;
};

TEST_F(RandomOpsTest, LongRandomSequenceAgreesWithTheReference) {
  const char* indexNames[] = {"", "BYK", "BYS", "BYSK", "BYSDC"};
  std::size_t largest = 0;
  for (int step = 0; step < 600; ++step) {
    largest = std::max(largest, model.size());
    const int op = static_cast<int>(random() % 100);
    const int k = RandomKey();
    const std::string s = RandomText();
    const bool post = random() % 5 != 0;
    std::string what;
    if (op < 30) {
      what = "append " + std::to_string(k);
      table.Append();
      if (Finish(k, s, post, ModelHas(k))) model.push_back({k, s});
    } else if (op < 45) {
      const int at = RandomKey();
      what = "insert " + std::to_string(k) + " at " + std::to_string(at);
      if (!GoTo(at)) continue;
      const bool rowOrderCurrent = table.CurrentIndex()->RowOrder();
      const std::size_t before = ModelIndexOf(at);
      table.Insert();
      if (Finish(k, s, post, ModelHas(k))) {
        // Insert puts the row before the current one only in row order.
        model.insert(rowOrderCurrent ? model.begin() + static_cast<std::ptrdiff_t>(before) : model.end(), {k, s});
      }
    } else if (op < 70) {
      const int at = RandomKey();
      what = "edit " + std::to_string(at) + " to " + std::to_string(k);
      if (!GoTo(at)) continue;
      table.Edit();
      if (Finish(k, s, post, k != at && ModelHas(k))) model[ModelIndexOf(at)] = {k, s};
    } else if (op < 90) {
      const int at = RandomKey();
      what = "delete " + std::to_string(at);
      if (!GoTo(at)) continue;
      table.Delete();
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(ModelIndexOf(at)));
    } else {
      const char* name = indexNames[random() % std::size(indexNames)];
      what = std::string("index ") + name;
      table.SetIndexName(name);
      ASSERT_EQ(table.IndexName(), name);
    }
    Check("step " + std::to_string(step) + ": " + what);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(largest, 30u);  // the sequence reached tables big enough for searches by halving
}

}  // namespace
}  // namespace parvane::memtable
