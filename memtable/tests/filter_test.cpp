// Filter expressions on a table: which rows a filter text lets through with
// Filtered on, what FindFirst/FindNext/FindLast find with Filtered off, the
// prefix rule of a trailing "*" and the option that turns it off, the
// case-insensitive option (which must not fold the trail bytes of double-byte
// characters), the grid's range search, and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memtable/tests/exception_message.h"
#include "memtable/datafiles.h"
#include "memtable/filterexpr.h"
#include "memtable/memerror.h"
#include "memtable/memtable.h"
#include "platform/text/cp932.h"

namespace parvane::memtable {
namespace {

using classlib::TFieldType;
using classlib::TFilterOptions;
using classlib::Variant;

const std::string kA = text::cp932(u"ア");    // 83 41
const std::string kDi = text::cp932(u"ヂ");   // 83 61: the trail byte of ア in lower case
const std::string kSo = text::cp932(u"ソ");   // 83 5C: a trail byte that is a backslash
const std::string kFullA = text::cp932(u"ａ");

class FilterTable : public ::testing::Test {
 protected:
  void SetUp() override {
    table_.FieldDefs().Add("ADRS", TFieldType::ftString, 40);
    table_.FieldDefs().Add("DATE", TFieldType::ftString, 8);
    table_.FieldDefs().Add("N", TFieldType::ftInteger);
    table_.Open();
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"abc", "20240101"}, {"ABC", "20240104"}, {"ab*", "20240105"}, {"abd", "20240110"},
        {kA, "20240103"},    {kDi, "20231231"},   {"ab" + kA, "20240201"}, {"AB", "20240102"},
        {"ac", "20240106"},  {"a", "20240107"},   {kSo + "x", "20240108"}, {kFullA, "20240109"},
    };
    int n = 1;
    for (const auto& [adrs, date] : rows) table_.AppendRecord({Variant(adrs), Variant(date), Variant(n++)});
    table_.AppendRecord({Variant::Null(), Variant("20240111"), Variant(n)});
  }

  // The N of every row the table shows, in order.
  std::vector<int> Shown() {
    std::vector<int> ns;
    for (table_.First(); !table_.Eof(); table_.Next()) ns.push_back(table_.FieldByName("N")->AsInteger());
    return ns;
  }

  // The N of every row FindFirst and FindNext visit.
  std::vector<int> Found() {
    std::vector<int> ns;
    for (bool found = table_.FindFirst(); found; found = table_.FindNext()) {
      ns.push_back(table_.FieldByName("N")->AsInteger());
    }
    return ns;
  }

  TjexMemTable table_;
};

struct Case {
  std::string filter;
  TFilterOptions options;
  std::vector<int> rows;
};

TEST_F(FilterTable, FilterTextsSelectTheirRowsThroughNavigationAndFind) {
  const TFilterOptions none{}, ci{true, false}, noPartial{false, true}, ciNoPartial{true, true};
  const std::vector<Case> cases = {
      // The purge of old note IDs: eight-digit dates order as texts.
      {"DATE < '20240105'", none, {1, 2, 5, 6, 8}},
      {"DATE < '20240105' and N > 2", none, {5, 6, 8}},
      // Exact, case-sensitive byte comparison.
      {"ADRS = 'abc'", none, {1}},
      {"ADRS = 'ABC'", none, {2}},
      {"ADRS <> 'abc'", none, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      // A trailing "*" is a prefix comparison, unless partial compares are off.
      {"ADRS = 'ab*'", none, {1, 3, 4, 7}},
      {"ADRS = 'ab*'", noPartial, {3}},
      {"ADRS = 'ab*'", ci, {1, 2, 3, 4, 7, 8}},
      {"ADRS = 'ab*'", ciNoPartial, {3}},
      {"ADRS = '*'", none, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"'ab*' = ADRS", none, {1, 3, 4, 7}},
      // Case-insensitive compares fold ASCII letters only: ア and ヂ differ by
      // a trail byte 41/61, and a fullwidth letter is not an ASCII one.
      {"ADRS = 'abc'", ci, {1, 2}},
      {"ADRS = 'aBc'", ci, {1, 2}},
      {"ADRS = '" + kA + "'", ci, {5}},
      {"ADRS = '" + kDi + "'", ci, {6}},
      {"ADRS <> 'ABC'", ci, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"ADRS = 'A'", ci, {10}},
      // Functions and the unary upper/lower.
      {"UPPER(ADRS) = 'ABC'", none, {1, 2}},
      {"upper(ADRS) = '" + kA + "'", none, {5}},
      {"LOWER(ADRS) = 'ab'", none, {8}},
      {"SUBSTRING(ADRS, 2, 1) = 'b'", none, {1, 3, 4, 7}},
      {"SUBSTRING(DATE, 7) = '10'", none, {4}},
      {"TRIM('  ' + ADRS + ' ') = 'ac'", none, {9}},
      // The grid's range search: >= and <= are no compare nodes, so it stays
      // case-sensitive even with the case-insensitive option.
      {"\"ADRS\" >= 'ab' and \"ADRS\" <= 'ab\xFF'", ci, {1, 3, 4, 7}},
      {"[ADRS] >= 'ab' and [ADRS] <= 'ab\xFF'", none, {1, 3, 4, 7}},
      // like: a mask, ASCII letters without regard to case.
      {"ADRS like 'ab?'", none, {1, 2, 3, 4, 7}},
      {"ADRS like 'a*'", none, {1, 2, 3, 4, 7, 8, 9, 10}},
      {"ADRS like '[!a]*'", none, {5, 6, 11, 12}},
      {"ADRS like '" + kSo + "?'", none, {11}},
      // NULL: is null, = null, and a NULL field in a comparison.
      {"ADRS is null", none, {13}},
      {"ADRS = null", none, {13}},
      {"ADRS is not null and N >= 12", none, {12}},
      {"ADRS <> null and N >= 12", none, {12}},
      // Numbers, arithmetic and precedence.
      {"N in (2, 4, 6)", none, {2, 4, 6}},
      {"N * 2 - 1 = 5", none, {3}},
      {"-N = -4", none, {4}},
      {"N / 2 = 3", none, {6}},
      {"not N > 2 or N = 13", none, {1, 2, 13}},
      {"N = 1 or N = 2 and DATE = '20240101'", none, {1}},
      {"(N = 1 or N = 2) and DATE = '20240104'", none, {2}},
      {"N > 3 and N < 6", none, {4, 5}},
      // A blank filter passes every row.
      {"   ", none, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    table_.SetFiltered(false);
    table_.SetFilterOptions(c.options);
    table_.SetFilterText(c.filter);
    // Filtered off: navigation shows every row; the find operations apply the filter.
    EXPECT_EQ(Shown().size(), 13u);
    EXPECT_EQ(Found(), c.rows);
    if (!c.rows.empty()) {
      ASSERT_TRUE(table_.FindLast());
      EXPECT_EQ(table_.FieldByName("N")->AsInteger(), c.rows.back());
      EXPECT_TRUE(table_.Found());
    }
    // Filtered on: navigation and the count show only those rows.
    table_.SetFiltered(true);
    EXPECT_EQ(Shown(), c.rows);
    EXPECT_EQ(table_.RecordCount(), static_cast<int>(c.rows.size()));
  }
}

TEST_F(FilterTable, FindWithoutMatchKeepsThePositionAndFindPriorGoesBack) {
  table_.SetFilterText("DATE < '20240105'");
  table_.First();
  table_.Next();
  table_.Next();  // N = 3
  EXPECT_TRUE(table_.FindNext());
  EXPECT_EQ(table_.FieldByName("N")->AsInteger(), 5);
  EXPECT_TRUE(table_.FindPrior());
  EXPECT_EQ(table_.FieldByName("N")->AsInteger(), 2);
  EXPECT_TRUE(table_.FindPrior());
  EXPECT_EQ(table_.FieldByName("N")->AsInteger(), 1);
  EXPECT_FALSE(table_.FindPrior());
  EXPECT_FALSE(table_.Found());
  EXPECT_EQ(table_.FieldByName("N")->AsInteger(), 1);
  table_.SetFilterText("N = 99");
  EXPECT_FALSE(table_.FindFirst());
  EXPECT_EQ(table_.FieldByName("N")->AsInteger(), 1);
  table_.Next();
  EXPECT_EQ(table_.FieldByName("N")->AsInteger(), 2);
}

TEST_F(FilterTable, PurgeByFindFirstAndDeleteRemovesEveryOlderRow) {
  TjexMemTable ids;
  SetupRcvdIdTable(ids);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"0001", "20231230"}, {"0002", "20240110"}, {"0003", "20240101"}, {"0004", "20240105"}, {"0005", "20240104"}};
  for (const auto& [id, date] : rows) ids.AppendRecord({Variant(id), Variant(date)});
  ids.SetFilterText("DATE < '20240105'");
  int deleted = 0;
  while (ids.FindFirst()) {
    ids.Delete();
    ++deleted;
  }
  EXPECT_EQ(deleted, 3);
  std::vector<std::string> left;
  for (ids.First(); !ids.Eof(); ids.Next()) left.push_back(ids.FieldByName("ID")->AsString());
  EXPECT_EQ(left, (std::vector<std::string>{"0002", "0004"}));
}

TEST_F(FilterTable, ExactLookupsOfTheProgramsFindAValueEndingInAStar) {
  // A cached address whose Notes name ends in "*" must be found itself, not the
  // first name sharing its prefix.
  TjexMemTable adrs;
  SetupAdrsTable(adrs);
  adrs.AppendRecord({Variant("CN=Sales/O=Example"), Variant("sales@example.jp")});
  adrs.AppendRecord({Variant("CN=Sales*"), Variant("star@example.jp")});
  adrs.SetFilterOptions({false, true});
  adrs.SetFilterText("ADRS = 'CN=Sales*'");
  ASSERT_TRUE(adrs.FindFirst());
  EXPECT_EQ(adrs.FieldByName("INETADRS")->AsString(), "star@example.jp");
  adrs.SetFilterOptions({});
  ASSERT_TRUE(adrs.FindFirst());
  EXPECT_EQ(adrs.FieldByName("INETADRS")->AsString(), "sales@example.jp");
}

TEST_F(FilterTable, InListsLongerThanFiftyElements) {
  std::string list = "N in (";
  for (int i = 100; i < 160; ++i) list += std::to_string(i) + ", ";
  list += "13)";
  table_.SetFilterText(list);
  EXPECT_EQ(Found(), (std::vector<int>{13}));
}

TEST_F(FilterTable, ErrorsReachTheCallerAndLeaveThePosition) {
  table_.First();
  table_.Next();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"FOO(ADRS) = 'x'", "Invalid function name FOO"},
      {"substring() = 'x'", "Invalid or missing parameter for function SUBSTRING"},
      {"NOPE = 'x'", "Field 'NOPE' not found"},
      {"ADRS = 'x' or [ZZ] = 1", "Field 'ZZ' not found"},
  };
  for (const auto& [filter, message] : cases) {
    SCOPED_TRACE(filter);
    table_.SetFilterText(filter);
    EXPECT_EQ(messageOf([&] { table_.FindFirst(); }), message);
    EXPECT_EQ(table_.FieldByName("N")->AsInteger(), 2);
    EXPECT_THROW(table_.FindFirst(), classlib::EDatabaseError);
  }
  table_.SetFilterText("FOO(ADRS) = 'x'");
  EXPECT_THROW(table_.FindFirst(), EMemTableError);
  EXPECT_THROW(table_.SetFiltered(true), EMemTableError);
  table_.SetFiltered(false);
  table_.SetFilterText("");

  // A text that does not parse is refused and the previous filter stays.
  table_.SetFilterText("N = 4");
  EXPECT_THROW(table_.SetFilterText("N = = 4"), classlib::EExprParserError);
  EXPECT_EQ(table_.Filter(), "N = 4");
  EXPECT_EQ(Found(), (std::vector<int>{4}));
}

TEST_F(FilterTable, LongOperatorChainsEvaluate) {
  std::string sum = "N";
  for (int i = 0; i < 900; ++i) sum += " + 1";
  table_.SetFilterText(sum + " = 905");
  EXPECT_EQ(Found(), (std::vector<int>{5}));
}

TEST_F(FilterTable, FilterSetBeforeOpeningAppliesAfterOpening) {
  TjexMemTable ids;
  ids.FieldDefs().Add("ID", TFieldType::ftString, 10);
  ids.SetFilterText("ID = 'b'");
  ids.SetFiltered(true);
  ids.Open();
  ids.AppendRecord({Variant("a")});
  ids.AppendRecord({Variant("b")});
  ids.First();
  EXPECT_EQ(ids.RecordCount(), 1);
  EXPECT_EQ(ids.FieldByName("ID")->AsString(), "b");
}

TEST(FilterOpen, TextThatDoesNotParseKeepsTheTableClosed) {
  TjexMemTable ids;
  ids.FieldDefs().Add("ID", TFieldType::ftString, 10);
  ids.SetFilterText("ID = ");
  EXPECT_THROW(ids.Open(), classlib::EExprParserError);
  EXPECT_FALSE(ids.Active());
  ids.SetFilterText("ID = 'x'");
  ids.Open();
  EXPECT_TRUE(ids.Active());
  ids.AppendRecord({Variant("x")});
  EXPECT_TRUE(ids.FindFirst());
}

TEST(FilterText, FoldingLeavesDoubleByteCharactersAlone) {
  EXPECT_EQ(FoldAsciiCase("ab" + kDi + "Cd", true), "AB" + kDi + "CD");
  EXPECT_EQ(FoldAsciiCase("AB" + kA + "cD", false), "ab" + kA + "cd");
  EXPECT_EQ(FoldAsciiCase(kFullA, true), kFullA);
}

TEST(FilterText, Masks) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"abc", "abc", true},      {"abc", "ABC", true},      {"abc", "a*", true},     {"abc", "*c", true},
      {"abc", "a?c", true},      {"abc", "a?", false},      {"", "*", true},         {"", "?", false},
      {"abc", "*b*", true},      {"abcbd", "*b?", true},    {"abc", "[a-b]bc", true}, {"cbc", "[a-b]bc", false},
      {"cbc", "[!a-b]bc", true}, {"x[", "x[", true},        {kA + "b", "?b", true},   {kA, kDi, false},
      {kA, "*" + kA, true},      {"a" + kA, "a?", true},    {"aXbXc", "a*b*c", true}, {"ab", "a*b*c", false},
  };
  for (const auto& [text, mask, want] : cases) EXPECT_EQ(MatchesMask(text, mask), want) << text << " / " << mask;
}

}  // namespace
}  // namespace parvane::memtable
