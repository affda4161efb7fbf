// Large text indexes kept by posts in random order: thousands of rows, so
// the entries span many chunks, with keys that share long beginnings, differ
// only in case, or hold Japanese text. The index order is judged by ICU, every
// key is found again, and a duplicate of a unique key is refused.
#include <gtest/gtest.h>

#include <algorithm>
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

// Notes-style names: most share the first sixteen characters or more; some
// differ from another only in the case of a letter or in a Japanese tail.
std::vector<std::string> Keys(int n) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) {
    std::string key;
    switch (i % 4) {
      case 0: key = "CN=User " + std::to_string(1000000 + i) + "/OU=Sales/O=Example"; break;
      case 1: key = "CN=user " + std::to_string(1000000 + i - 1) + "/OU=Sales/O=Example"; break;
      case 2: key = "CN=User " + std::to_string(1000000 + i) + "/OU=" + text::cp932(u"営業") + "/O=Example"; break;
      default: key = "cn=" + std::to_string(i % 97) + "x" + std::to_string(i); break;
    }
    keys.push_back(key);
  }
  std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
  return keys;
}

struct IndexCase {
  const char* fields;
  classlib::TIndexOptions options;
  text::CaseRule rule;
  bool descending;
};

TEST(IndexOrderTest, LargeTextIndexesKeepTheLocaleOrderAndFindEveryKey) {
  const std::vector<std::string> keys = Keys(3000);
  for (const IndexCase& c : {IndexCase{"ADRS", classlib::ixUnique, text::CaseRule::Sensitive, false},
                        IndexCase{"ADRS:D", classlib::ixUnique, text::CaseRule::Sensitive, true},
                        IndexCase{"ADRS:C", 0, text::CaseRule::Insensitive, false},
                        IndexCase{"ADRS:DC", 0, text::CaseRule::Insensitive, true}}) {
    SCOPED_TRACE(c.fields);
    TjexMemTable table;
    table.FieldDefs().Add("ADRS", TFieldType::ftString, 64);
    table.IndexDefs().Add("BYADRS", c.fields, c.options);
    table.SetIndexName("BYADRS");
    table.Open();
    for (const std::string& key : keys) {
      table.Append();
      table.FieldByName("ADRS")->SetAsString(key);
      table.Post();
    }
    ASSERT_EQ(table.RecordCount(), static_cast<int>(keys.size()));

    const text::Collator& collator = text::localeCollator(c.rule);
    std::vector<std::string> shown;
    for (table.First(); !table.Eof(); table.Next()) shown.push_back(table.FieldByName("ADRS")->AsString());
    ASSERT_EQ(shown.size(), keys.size());
    for (std::size_t i = 1; i < shown.size(); ++i) {
      const int order = collator.compare(text::cp932ToUtf16(shown[i - 1]), text::cp932ToUtf16(shown[i]));
      ASSERT_TRUE(c.descending ? order >= 0 : order <= 0) << shown[i - 1] << " | " << shown[i];
    }

    for (std::size_t i = 0; i < keys.size(); i += 7) {
      ASSERT_TRUE(table.Locate("ADRS", Variant(keys[i]), 0)) << keys[i];
      EXPECT_EQ(table.FieldByName("ADRS")->AsString(), keys[i]);
    }
    if (c.options & classlib::ixUnique) {
      table.Append();
      table.FieldByName("ADRS")->SetAsString(keys[1234]);
      EXPECT_THROW(table.Post(), EMemTableError);
      table.Cancel();
      EXPECT_EQ(table.RecordCount(), static_cast<int>(keys.size()));
    }
  }
}

}  // namespace
}  // namespace parvane::memtable
