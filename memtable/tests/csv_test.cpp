// CSV files of the tables: the exact bytes written, the escapes, how columns
// and lines are read back, the limits, the rebuild check after a load and the
// replace-in-place save. Python's csv module reads what we write as a second judge.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "memtable/tests/exception_message.h"
#include "memtable/csvtext.h"
#include "memtable/datafiles.h"
#include "memtable/memerror.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

namespace parvane::memtable {
namespace {

using classlib::Variant;

// Tables are filled with rows, saved as CSV and compared byte for byte, or loaded from
// hand-written CSV and compared row by row. SaveToString and LoadFromString go through a memory
// stream, while the file tests work in a temporary folder that exists for one test and is removed
// with all its contents afterwards. Rows turns a table into plain strings, so a whole load can be
// checked with one comparison. The CsvText tests call the escape, six-bit and tokenizer helpers
// directly, without a table. The last test saves and reloads random values and then has Python
// parse the same file.
class CsvFiles : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = os::createTempFolder("PV~"); }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // Binary mode on both sides keeps "\r\n" and lone "\r" or "\n" exactly as they are on disk.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the caller opens it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string folder_;
};

void AddRow(TjexMemTable& table, const std::vector<Variant>& values) { table.AppendRecord(values); }

std::string SaveToString(TjexMemTable& table, TjexMemTableSaveFlags flags = kDataFileSaveFlags) {
  classlib::TMemoryStream out;
  table.SaveCsvStream(out, flags);
  return std::string(out.View());
}

void LoadFromString(TjexMemTable& table, const std::string& bytes) {
  classlib::TMemoryStream in;
  in.WriteBuffer(bytes);
  // Writing leaves the position behind the last byte; without the rewind the loader would start at
  // the end and find no rows.
  in.SetPosition(0);
  table.LoadCsvStream(in);
}

// Rows of the first two fields in the table's current order; NULL shows as "<null>".
std::vector<std::string> Rows(TjexMemTable& table) {
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (int i = 0; i < table.FieldCount(); ++i) {
      if (i) row += "|";
      // The marker keeps NULL apart from an empty string, which AsString alone would not:
      // "a|<null>" against "a|".
      row += table.Fields(i)->IsNull() ? "<null>" : table.Fields(i)->AsString();
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(CsvFiles, AddressBookListIsWrittenByteForByteSortedByPath) {
  TjexMemTable table;
  SetupAdrsNameTable(table, AdrsNameUse::Forwarding);
  AddRow(table, {Variant(true), Variant("names.nsf"), Variant("Main")});
  AddRow(table, {Variant(false), Variant("ja\\abc.nsf"), Variant::Null()});
  table.SaveCsvFile(Path(kAdrsNameFile), kDataFileSaveFlags);
  // The row added second comes out first because "ja\abc.nsf" sorts before "names.nsf". Its NULL
  // title is written as nothing between two commas, and every column, the last included, is
  // followed by a comma.
  EXPECT_EQ(Read(Path(kAdrsNameFile)),
            "\"CHK\",\"PATH\",\"TITLE\",\r\n"
            "\"False\",\"ja\\abc.nsf\",,\r\n"
            "\"True\",\"names.nsf\",\"Main\",\r\n");

  // The settings window reads it back in file order, read-only fields filled.
  TjexMemTable settings;
  SetupAdrsNameTable(settings, AdrsNameUse::Settings);
  settings.SetIndexFieldNames("");
  settings.LoadCsvFile(Path(kAdrsNameFile));
  EXPECT_EQ(Rows(settings), (std::vector<std::string>{"False|ja\\abc.nsf|<null>", "True|names.nsf|Main"}));
}

TEST_F(CsvFiles, EmptyTableSavesOnlyTheHeader) {
  TjexMemTable table;
  SetupRcvdIdTable(table);
  EXPECT_EQ(SaveToString(table), "\"ID\",\"DATE\",\r\n");
}

TEST_F(CsvFiles, EscapesQuotesEmptyAndNullRoundTrip) {
  TjexMemTable table;
  SetupAdrsTable(table);
  // The quote is doubled, CR becomes %c, LF becomes %n and % becomes %%, so a value holding a line
  // break still takes one line of the file.
  AddRow(table, {Variant("a\"b\r\n50%"), Variant("")});
  AddRow(table, {Variant("z,y"), Variant::Null()});
  const std::string saved = SaveToString(table);
  EXPECT_EQ(saved,
            "\"ADRS\",\"INETADRS\",\r\n"
            "\"a\"\"b%c%n50%%\",\"\",\r\n"
            "\"z,y\",,\r\n");
  TjexMemTable back;
  SetupAdrsTable(back);
  LoadFromString(back, saved);
  ASSERT_EQ(back.RecordCount(), 2);
  back.First();
  EXPECT_EQ(back.FieldByName("ADRS")->AsString(), "a\"b\r\n50%");
  // A quoted empty column comes back as an empty string and a bare one as NULL; the quotes are the
  // only thing that tells them apart.
  EXPECT_FALSE(back.FieldByName("INETADRS")->IsNull());
  EXPECT_EQ(back.FieldByName("INETADRS")->AsString(), "");
  back.Next();
  EXPECT_EQ(back.FieldByName("ADRS")->AsString(), "z,y");
  EXPECT_TRUE(back.FieldByName("INETADRS")->IsNull());
}

TEST(CsvText, EscapesAndSixBitText) {
  // The explicit length of 4 is needed because the text holds a zero byte, at which a plain
  // literal would end.
  EXPECT_EQ(CsvEscape(std::string("%\0\r\n", 4)), "%%%0%c%n");
  EXPECT_EQ(CsvUnescape("%%%0%c%n"), std::string("%\0\r\n", 4));
  // A "%" the writer never produces is kept as it stands.
  EXPECT_EQ(CsvUnescape("5%x%"), "5%x%");
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 40; ++n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const std::string text = SixBitEncode(bytes);
    // Each character carries six bits, so n bytes need 8n/6 characters rounded up: 1 byte gives 2,
    // 2 give 3 and 3 give 4.
    EXPECT_EQ(text.size(), (4 * n + 2) / 3);
    for (char c : text) EXPECT_TRUE(c >= 32 && c < 96);
    EXPECT_EQ(SixBitDecode(text), bytes) << n;
  }
}

TEST(CsvText, TokenizerColumns) {
  // With a quote character set, only quoted text counts as a value: the bare x reads as no value,
  // just like an empty column. The comma ending a line closes its last column and does not start
  // another.
  struct Case {
    const char* line;
    std::vector<std::optional<std::string>> tokens;
  } cases[] = {
      {R"("a","b",)", {"a", "b"}},
      {R"(,"",x,)", {std::nullopt, "", std::nullopt}},
      {R"("a""b","c""")", {"a\"b", "c\""}},
      {R"("ab""cd)", {"ab\""}},  // unclosed: text up to the last doubled quote
      {R"("abc)", {""}},
  };
  for (const Case& c : cases) {
    CsvTokenizer tokens(c.line, '"', ',', ',');
    std::vector<std::optional<std::string>> got;
    while (!tokens.AtEnd()) got.push_back(tokens.Next());
    EXPECT_EQ(got, c.tokens) << c.line;
  }
  // With 0 as the quote character bare text is taken as the value, and an empty column still reads
  // as no value.
  CsvTokenizer bare("a,,b", 0, ',', 0);
  EXPECT_EQ(bare.Next(), "a");
  EXPECT_EQ(bare.Next(), std::nullopt);
  EXPECT_EQ(bare.Next(), "b");
}

TEST_F(CsvFiles, HeaderMapsColumnsByNameInAnyOrderAndCase) {
  TjexMemTable table;
  SetupAdrsTable(table);
  // OTHER matches no field and its "skip" is dropped; the other two values land in their fields
  // although the file has them in reverse order.
  LoadFromString(table, "\"inetadrs\",\"OTHER\",\"Adrs\",\r\n\"x@y\",\"skip\",\"Bob\",\r\n");
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"Bob|x@y"}));
}

TEST_F(CsvFiles, EveryLineEndReadsAndBlankLinesAreSkipped) {
  // The files cover CRLF, LF and CR line ends, a blank line between rows, a blank line before the
  // header, and a last row without a line end.
  const char* files[] = {
      "\"ID\",\"DATE\",\r\n\"1\",\"20240101\",\r\n\"2\",\"20240102\",\r\n",
      "\"ID\",\"DATE\",\n\"1\",\"20240101\",\n\n\"2\",\"20240102\",\n",
      "\"ID\",\"DATE\",\r\"1\",\"20240101\",\r\r\"2\",\"20240102\",\r",
      "\r\n\"ID\",\"DATE\",\r\n\"1\",\"20240101\",\r\n\"2\",\"20240102\",",
  };
  for (const char* file : files) {
    TjexMemTable table;
    SetupRcvdIdTable(table);
    LoadFromString(table, file);
    EXPECT_EQ(Rows(table), (std::vector<std::string>{"1|20240101", "2|20240102"})) << file;
  }
}

TEST_F(CsvFiles, LinesLongerThanOneBlockAndManyRowsRead) {
  TjexMemTable table;
  SetupAdrsTable(table);
  std::string file = "\"ADRS\",\"INETADRS\",\r\n";
  for (int i = 0; i < 3000; ++i) file += "\"n" + std::to_string(i) + "\",\"" + std::string(i % 250, 'x') + "\",\r\n";
  LoadFromString(table, file);
  EXPECT_EQ(table.RecordCount(), 3000);
  // Getting the same bytes back also shows that rows keep their file order: sorted as text, n10
  // would come before n2. Where i % 250 is 0 the value is a quoted empty string, which must not
  // turn into NULL on the way.
  EXPECT_EQ(SaveToString(table), file);
}

TEST_F(CsvFiles, ZeroByteFileLoadsNothing) {
  Write(Path(kRcvdIdFile), "");
  TjexMemTable table;
  SetupRcvdIdTable(table);
  // Even the header is absent here, and that counts as a complete load of no rows rather than an
  // error.
  table.LoadCsvFile(Path(kRcvdIdFile));
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(table.LoadedCompletely());
}

TEST_F(CsvFiles, LoadLimitStopsAndSaysSo) {
  TjexMemTable table;
  SetupRcvdIdTable(table);
  table.SetLoadLimit(2);
  LoadFromString(table, "\"ID\",\"DATE\",\r\n\"a\",,\r\n\"b\",,\r\n\"c\",,\r\n");
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_FALSE(table.LoadedCompletely());
  table.SetLoadLimit(3);
  TjexMemTable all;
  SetupRcvdIdTable(all);
  // A limit equal to the number of rows cuts nothing off, so the load still counts as complete.
  all.SetLoadLimit(3);
  LoadFromString(all, "\"ID\",\"DATE\",\r\n\"a\",,\r\n\"b\",,\r\n\"c\",,\r\n");
  EXPECT_TRUE(all.LoadedCompletely());
}

TEST_F(CsvFiles, DuplicateIdsLoadBothRowsThenRaise) {
  TjexMemTable table;
  SetupRcvdIdTable(table);
  EXPECT_EQ(messageOf([&] { LoadFromString(table, "\"ID\",\"DATE\",\r\n\"7\",\"1\",\r\n\"7\",\"2\",\r\n"); }),
            kDuplicateIndexValue);
  // With the index switched off the count shows both rows: the error comes after they are loaded
  // and does not take them out again.
  table.SetIndexName("");
  EXPECT_EQ(table.RecordCount(), 2);
}

TEST_F(CsvFiles, SavingDeltasIsRefused) {
  TjexMemTable table;
  SetupAdrsTable(table);
  EXPECT_EQ(messageOf([&] { SaveToString(table, AllDataOptions); }),
            "Saving deltas is supported only in binary format.");
}

TEST_F(CsvFiles, FailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string path = Path(kAdrsFile);
  Write(path, "old");
  TjexMemTable table;
  SetupAdrsTable(table);
  AddRow(table, {Variant("a"), Variant("b")});
  // The handler throws while a record is being saved, so the save fails after it has begun, when
  // the old file could already have been damaged.
  table.OnSaveRecord = [](TjexCustomMemTable*, bool&) { throw EMemTableError("stop"); };
  EXPECT_EQ(messageOf([&] { table.SaveCsvFile(path, kDataFileSaveFlags); }), "stop");
  EXPECT_EQ(Read(path), "old");
  table.OnSaveRecord = nullptr;
  table.SaveCsvFile(path, kDataFileSaveFlags);
  EXPECT_EQ(Read(path), "\"ADRS\",\"INETADRS\",\r\n\"a\",\"b\",\r\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
  // Only the target may be left. Counting at the end covers leftovers of the failed save as well
  // as of the good one.
  EXPECT_EQ(entries, 1);
}

// Random CP932 values with the characters the format must protect.
std::string RandomValue(std::mt19937& rng) {
  // Double-byte characters are added as whole pieces, so each value is valid CP932. The trail byte
  // of 表 and ソ is 5C, the same as a backslash, and must not be taken for one.
  static const std::vector<std::string> pieces = {
      "\"", "%", "\r", "\n", ",", "a", "Z", " ", "%%", "\"\"", text::cp932(u"ア"), text::cp932(u"ヂ"),
      text::cp932(u"表"), text::cp932(u"ソ"), "\\"};
  std::string value;
  const int count = static_cast<int>(rng() % 8);
  for (int i = 0; i < count; ++i) value += pieces[rng() % pieces.size()];
  return value;
}

TEST_F(CsvFiles, RandomValuesSurviveSaveAndLoadAndPythonReadsTheFile) {
  std::mt19937 rng(2024);
  TjexMemTable table;
  SetupAdrsTable(table);
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    // At most 7 pieces of 2 bytes make 14 bytes, so the cut at 256 does not split a character.
    const std::string adrs = RandomValue(rng).substr(0, 256);
    const bool null = rng() % 5 == 0;
    const std::string inet = null ? "" : RandomValue(rng);
    AddRow(table, {Variant(adrs), null ? Variant::Null() : Variant(inet)});
    expected.push_back(adrs + "|" + (null ? "<null>" : inet));
  }
  const std::string path = Path(kAdrsFile);
  table.SaveCsvFile(path, kDataFileSaveFlags);
  TjexMemTable back;
  SetupAdrsTable(back);
  back.LoadCsvFile(path);
  EXPECT_EQ(Rows(back), expected);

  // Python's csv module, reading the CP932 text, sees the escaped values.
  const std::string script = Path("check.py");
  // The empty newline setting stops Python from translating line ends, both when reading the CSV
  // and when writing the result.
  Write(script,
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],encoding='cp932',newline=''),lineterminator='\\r\\n'))\n"
        "out=open(sys.argv[2],'w',encoding='utf-8',newline='')\n"
        "for r in rows: out.write('\\t'.join(r)+'\\n')\n");
  const std::string got = Path("python.txt");
  // A failed run, for instance on bytes that are not CP932, ends the test here, before the output
  // is compared.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + path + " " + got).c_str()), 0);
  std::string want = "ADRS\tINETADRS\t\n";
  for (back.First(); !back.Eof(); back.Next()) {
    // Python undoes the quoting but not the % escapes, so the expected text is escaped again. NULL
    // and empty both read as an empty column there, and the comma ending each line gives one more
    // empty column, hence the tab before the line end.
    want += text::cp932ToUtf8(CsvEscape(back.Fields(0)->AsString())) + "\t" +
            text::cp932ToUtf8(CsvEscape(back.Fields(1)->AsString())) + "\t\n";
  }
  EXPECT_EQ(Read(got), want);
}

}  // namespace
}  // namespace parvane::memtable
