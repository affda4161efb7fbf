#include <gtest/gtest.h>

#include "memtable/memtable.h"

namespace parvane::memtable {
namespace {

TEST(RecordStoreTest, Builds) {
  TjexMemTable table;
  table.FieldDefs().Add("ADRS", TFieldType::ftString, 20);
  table.Open();
  table.Append();
  table.FieldByName("ADRS")->SetAsString("abc");
  table.Post();
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(table.FieldByName("ADRS")->AsString(), "abc");
}

}  // namespace
}  // namespace parvane::memtable
