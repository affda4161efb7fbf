// Definition blocks of the CSV files: the exact lines written, a table made
// whole from a file alone (fields, their display properties, index
// definitions, rows), and the definitions a file may not bring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memtable/csvtext.h"
#include "memtable/datafiles.h"
#include "memtable/memerror.h"
#include "memtable/memtable.h"
#include "memtable/tests/exception_message.h"

namespace parvane::memtable {
namespace {

using classlib::TFieldType;
using classlib::Variant;

std::string Save(TjexMemTable& table, TjexMemTableSaveFlags flags) {
  classlib::TMemoryStream out;
  table.SaveCsvStream(out, flags);
  return std::string(out.View());
}

void Load(TjexMemTable& table, const std::string& bytes) {
  classlib::TMemoryStream in;
  in.WriteBuffer(bytes);
  in.SetPosition(0);
  table.LoadCsvStream(in);
}

// The message of the table's own error the load raises, or "(no exception)";
// any other error fails the test.
std::string LoadErrorOf(TjexMemTable& table, const std::string& bytes) {
  return messageOf([&] {
    try {
      Load(table, bytes);
    } catch (const EMemTableError&) {
      throw;
    } catch (const classlib::Exception& e) {
      ADD_FAILURE() << "not the table's error: " << e.message();
    }
  });
}

// Two visible fields with display properties, a hidden calculated-looking
// default, a unique index on CODE.
void MakeTable(TjexMemTable& table) {
  table.FieldDefs().Add("CODE", TFieldType::ftString, 8);
  table.FieldDefs().Add("QTY", TFieldType::ftInteger, 0, true);
  table.FieldDefs().Add("NOTE", TFieldType::ftMemo, 0);
  table.IndexDefs().Add("ByCode", "CODE", classlib::ixUnique | classlib::ixCaseInsensitive);
  table.Open();
  table.Close();
  // Fields made beforehand keep their properties across opening.
  table.AddField("CODE", TFieldType::ftString, 8).SetDisplayLabel("Code, \"short\"");
  auto& qty = table.AddField("QTY", TFieldType::ftInteger, 0);
  qty.SetRequired(true);
  qty.SetReadOnly(true);
  qty.SetEditMask("999;0;_");
  qty.SetDisplayWidth(5);
  qty.SetDefaultExpression("7");
  table.AddField("NOTE", TFieldType::ftMemo, 0).SetVisible(false);
  table.Open();
  table.SetIgnoreReadOnly(true);
  table.AppendRecord({Variant("b2"), Variant(3), Variant("line1\r\nline2")});
  table.AppendRecord({Variant("a1"), Variant(), Variant()});
  table.SetIgnoreReadOnly(false);
}

constexpr TjexMemTableSaveFlags kWithDefs = SaveFlag(mtfSaveData) | SaveFlag(mtfSaveNonVisible) |
                                            SaveFlag(mtfSaveBlobs) | SaveFlag(mtfSaveDef) |
                                            SaveFlag(mtfSaveIndexDef) | SaveFlag(mtfSaveFieldKind);

TEST(DefinitionBlock, WrittenLinesAreExact) {
  TjexMemTable table;
  MakeTable(table);
  const std::string expected =
      "\"@@FILE VERSION@@\",\"251\"\r\n"
      "\"@@TABLEDEF START@@\",\r\n"
      "\"CODE=String,8,\"\"Code, \"\"\"\"short\"\"\"\"\"\",\"\"\"\",8,Data,\"\"\"\"\",\r\n"
      "\"QTY=Integer,0,\"\"QTY\"\",\"\"999;0;_\"\",5,REQ,RO,Data,\"\"7\"\"\",\r\n"
      "\"NOTE=Memo,0,\"\"NOTE\"\",\"\"\"\",10,INV,Data,\"\"\"\"\",\r\n"
      "\"@@INDEXDEF START@@\",\r\n"
      "\"ByCode=\"\"CODE\"\",\"\"ByCode\"\",CASE,UNIQ\",\r\n"
      "\"@@INDEXDEF END@@\",\r\n"
      "\"@@TABLEDEF END@@\",\r\n"
      "\"Code, \"\"short\"\"\",\"QTY\",\"NOTE\",\r\n";
  const std::string saved = Save(table, kWithDefs);
  EXPECT_EQ(saved.substr(0, expected.size()), expected);
  // Without the definition flag nothing of the block is written.
  EXPECT_EQ(Save(table, SaveFlag(mtfSaveData)).find("@@"), std::string::npos);
}

TEST(DefinitionBlock, AFileAloneMakesTheTableWhole) {
  TjexMemTable source;
  MakeTable(source);
  const std::string bytes = Save(source, kWithDefs);

  TjexMemTable table;  // no fields, closed
  Load(table, bytes);
  ASSERT_TRUE(table.Active());
  ASSERT_EQ(table.FieldCount(), 3);
  const classlib::TField* code = table.Fields(0);
  const classlib::TField* qty = table.Fields(1);
  const classlib::TField* note = table.Fields(2);
  EXPECT_EQ(code->DisplayLabel(), "Code, \"short\"");
  EXPECT_EQ(code->Size(), 8);
  EXPECT_TRUE(qty->Required());
  EXPECT_TRUE(qty->ReadOnly());
  EXPECT_EQ(qty->EditMask(), "999;0;_");
  EXPECT_EQ(qty->DisplayWidth(), 5);
  EXPECT_EQ(qty->DefaultExpression(), "7");
  EXPECT_EQ(note->DataType(), TFieldType::ftMemo);
  EXPECT_FALSE(note->Visible());
  ASSERT_EQ(table.IndexDefs().Count(), 1);
  EXPECT_EQ(table.IndexDefs().Items(0).Options(), classlib::ixUnique | classlib::ixCaseInsensitive);

  table.SetIndexName("ByCode");
  table.First();
  EXPECT_EQ(table.Fields(0)->AsString(), "a1");
  EXPECT_EQ(table.Fields(1)->AsInteger(), 7);  // the default, given when it was appended
  EXPECT_TRUE(table.Fields(2)->IsNull());
  table.Next();
  EXPECT_EQ(table.Fields(0)->AsString(), "b2");
  EXPECT_EQ(table.Fields(1)->AsInteger(), 3);
  EXPECT_EQ(table.Fields(2)->AsString(), "line1\r\nline2");
  // The unique index came with the file.
  table.SetIgnoreReadOnly(true);
  EXPECT_EQ(messageOf([&] { table.AppendRecord({Variant("A1"), Variant(1)}); }), kDuplicateIndexValue);
  table.Cancel();
  table.SetIgnoreReadOnly(false);
  // Saved again, the file is the same.
  table.SetIndexName("");
  EXPECT_EQ(Save(table, kWithDefs), bytes);
}

TEST(DefinitionBlock, DefinitionLinesReadTheFlagsWhereTheyAreWritten) {
  struct Case {
    const char* line;
    bool required, readOnly, visible;
    classlib::TFieldKind kind;
    const char* defaultExpression;
  };
  const Case cases[] = {
      {"A=String,4,\"RO\",\"\",4,Data,\"REQ\"", false, false, true, classlib::TFieldKind::fkData, "REQ"},
      {"A=String,4,\"\",\"\",4,REQ,RO,INV,Calculated,\"x\"", true, true, false, classlib::TFieldKind::fkCalculated,
       "x"},
      {"A=String,4", false, false, true, classlib::TFieldKind::fkData, ""},
      {"A=String,4,\"\",\"\",4,Nonsense", false, false, true, classlib::TFieldKind::fkData, ""},
  };
  for (const Case& c : cases) {
    const FieldDefinition def = ParseFieldDefinitionLine(c.line);
    EXPECT_EQ(def.required, c.required) << c.line;
    EXPECT_EQ(def.readOnly, c.readOnly) << c.line;
    EXPECT_EQ(def.visible, c.visible) << c.line;
    EXPECT_EQ(def.kind, c.kind) << c.line;
    EXPECT_EQ(def.defaultExpression, c.defaultExpression) << c.line;
  }
}

TEST(DefinitionBlock, DefinitionsAFileMayNotBring) {
  struct Case {
    const char* block;
    std::string message;
  };
  const Case cases[] = {
      {"\"X=Strin,4\"", "Unknown field type (Strin) in CSV file. (X=Strin,4)"},
      {"\"X=ADT,0\"", "Unknown field type (ADT) in CSV file. (X=ADT,0)"},
      {"\"X=Cursor,0\"", "Unknown field type (Cursor) in CSV file. (X=Cursor,0)"},
      {"\"X=String,99999\"", "Invalid field size (99999) for field X"},
      {"\"X=String,0\"", "Invalid field size (0) for field X"},
      {"\"X=Bytes,-1\"", "Invalid field size (-1) for field X"},
      {"\"X=String,4\"\r\n\"x=Integer\"", "Duplicate field name 'x'"},
  };
  for (const Case& c : cases) {
    TjexMemTable table;
    const std::string file = std::string("\"@@TABLEDEF START@@\"\r\n") + c.block + "\r\n\"@@TABLEDEF END@@\"\r\n";
    EXPECT_EQ(messageOf([&] {
                try {
                  Load(table, file);
                } catch (const EMemTableError&) {
                  throw;
                } catch (const classlib::Exception&) {
                  ADD_FAILURE() << "not the table's error: " << c.block;
                }
              }),
              c.message);
  }
}

TEST(DefinitionBlock, MarkerTextsInRowsAreData) {
  TjexMemTable table;
  table.FieldDefs().Add("V", TFieldType::ftString, 30);
  table.Open();
  Load(table, "\"V\"\r\n\"@@TABLEDEF START@@\"\r\n\"x\"\r\n");
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(table.FieldCount(), 1);
  table.First();
  EXPECT_EQ(table.Fields(0)->AsString(), "@@TABLEDEF START@@");
}

TEST(DefinitionBlock, IndexNamesWithAnEqualsSignComeBack) {
  classlib::TIndexDef def("a=b", "K;L", classlib::ixUnique);
  const IndexDefinition read = ParseIndexDefinitionLine(IndexDefinitionLine(def));
  EXPECT_EQ(read.name, "a=b");
  EXPECT_EQ(read.fields, "K;L");
  EXPECT_EQ(read.options, classlib::ixUnique);
}

TEST(DefinitionBlock, FieldNamesWithQuotesAndStrayLeadBytesComeBack) {
  // A lone CP932 lead byte in front of a quote, and control bytes.
  const std::string names[] = {"A\x9a\"B", "\x16\x02\x9a\"@@FILE A", "Q\"\""};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TjexMemTable table;
    table.FieldDefs().Add(name, TFieldType::ftInteger, 0);
    table.Open();
    table.AppendRecord({Variant(42)});
    TjexMemTable again;
    Load(again, Save(table, kWithDefs));
    ASSERT_EQ(again.FieldCount(), 1);
    EXPECT_EQ(again.Fields(0)->FieldName(), name);
    again.First();
    EXPECT_EQ(again.Fields(0)->AsInteger(), 42);
  }
}

TEST(DefinitionBlock, IndexMarkersOutsideTheTableDefinitionsChangeNothing) {
  TjexMemTable table;
  table.FieldDefs().Add("V", TFieldType::ftString, 30);
  table.IndexDefs().Add("U", "V", classlib::ixUnique);
  table.Open();
  EXPECT_EQ(messageOf([&] { Load(table, "\"@@INDEXDEF START@@\"\r\n\"V\"\r\n\"x\"\r\n\"x\"\r\n"); }),
            kDuplicateIndexValue);
  EXPECT_EQ(table.IndexDefs().Count(), 1);
}

TEST(DefinitionBlock, AutoIncValuesComeFromTheFile) {
  TjexMemTable table;
  Load(table,
       "\"@@TABLEDEF START@@\"\r\n\"ID=AutoInc,0\"\r\n\"S=String,5\"\r\n\"@@TABLEDEF END@@\"\r\n"
       "\"ID\",\"S\"\r\n\"10\",\"a\"\r\n,\"b\"\r\n");
  table.First();
  EXPECT_EQ(table.Fields(0)->AsInteger(), 10);
  table.Next();
  EXPECT_TRUE(table.Fields(0)->IsNull());
  // After the load new records number on from the largest value.
  table.AppendRecord({Variant(), Variant("c")});
  EXPECT_EQ(table.Fields(0)->AsInteger(), 11);
}

// A forwarded-document list whose block gives ID the display label "DocID":
// its header names the label.
const char kLabelledRcvdIds[] =
    "\"@@FILE VERSION@@\",\"251\"\r\n"
    "\"@@TABLEDEF START@@\",\r\n"
    "\"ID=String,256,\"\"DocID\"\",\"\"\"\",256,Data,\"\"\"\"\",\r\n"
    "\"DATE=String,8,\"\"DATE\"\",\"\"\"\",8,Data,\"\"\"\"\",\r\n"
    "\"@@INDEXDEF START@@\",\r\n"
    "\"MT_RCVD_IDIndex1=\"\"ID\"\",\"\"MT_RCVD_IDIndex1\"\",UNIQ\",\r\n"
    "\"@@INDEXDEF END@@\",\r\n"
    "\"@@TABLEDEF END@@\",\r\n"
    "\"DocID\",\"DATE\",\r\n"
    "\"2316\",\"20240105\",\r\n"
    "\"2308\",\"20240105\",\r\n"
    "\"2312\",\"20240106\",\r\n";

std::vector<std::string> IdsAndDates(TjexMemTable& table) {
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    rows.push_back(table.FieldByName("ID")->AsString() + "/" + table.FieldByName("DATE")->AsString());
  }
  return rows;
}

// The programs save with mtfSaveData alone: a table that a file defined
// writes its definitions back, so the next run's table, set up in code, reads
// the same rows (and its unique index finds no false duplicates), save after save.
TEST(DefinitionBlock, DefinitionsFromAFileAreSavedBackAndLoadToTheSameRows) {
  const std::vector<std::string> expected = {"2308/20240105", "2312/20240106", "2316/20240105"};
  std::string file = kLabelledRcvdIds;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    TjexMemTable table;
    SetupRcvdIdTable(table);
    Load(table, file);
    EXPECT_TRUE(table.DefinitionsFromFile());
    EXPECT_EQ(table.FieldByName("ID")->DisplayName(), "DocID");
    EXPECT_EQ(IdsAndDates(table), expected);
    const std::string saved = Save(table, kDataFileSaveFlags);
    EXPECT_NE(saved.find("@@TABLEDEF START@@"), std::string::npos);
    if (run > 0) {
      EXPECT_EQ(saved, file);
    }
    file = saved;
  }
  // A table set up in code alone saves as it always did: no block.
  TjexMemTable plain;
  SetupRcvdIdTable(plain);
  plain.AppendRecord({Variant("1"), Variant("20240105")});
  EXPECT_FALSE(plain.DefinitionsFromFile());
  EXPECT_EQ(Save(plain, kDataFileSaveFlags), "\"ID\",\"DATE\",\r\n\"1\",\"20240105\",\r\n");
}

// What a file defines and the caller's flags would leave out (hidden and blob
// fields, a calculated kind) comes back too.
TEST(DefinitionBlock, HiddenBlobAndCalculatedFieldsAFileDefinedComeBack) {
  const std::string file =
      "\"@@TABLEDEF START@@\"\r\n\"K=String,4\"\r\n\"H=String,4,\"\"H\"\",\"\"\"\",4,INV,Data,\"\"\"\"\"\r\n"
      "\"B=Blob,0\"\r\n\"C=Integer,0,\"\"C\"\",\"\"\"\",10,Calculated,\"\"\"\"\"\r\n\"@@TABLEDEF END@@\"\r\n"
      "\"K\",\"H\",\"B\"\r\n\"k1\",\"h1\",\"" + SixBitEncode("blob") + "\"\r\n";
  TjexMemTable table;
  Load(table, file);
  TjexMemTable again;
  Load(again, Save(table, kDataFileSaveFlags));
  ASSERT_EQ(again.FieldCount(), 4);
  again.First();
  EXPECT_EQ(again.FieldByName("H")->AsString(), "h1");
  EXPECT_FALSE(again.FieldByName("H")->Visible());
  EXPECT_EQ(again.FieldByName("B")->AsString(), "blob");
  EXPECT_EQ(again.FieldByName("C")->FieldKind(), classlib::TFieldKind::fkCalculated);
}

// Each row as its fields' texts apart by "|", "-" for NULL.
std::vector<std::string> RowTexts(TjexMemTable& table) {
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (int i = 0; i < table.FieldCount(); ++i) {
      row += (i ? "|" : "") + (table.Fields(i)->IsNull() ? std::string("-") : table.Fields(i)->AsString());
    }
    rows.push_back(row);
  }
  return rows;
}

// A header column names a field by its display label, else by its name.
TEST(CsvHeader, ColumnsFindFieldsByLabelThenByName) {
  struct Case {
    const char* label;   // of field A ("" none)
    const char* header;  // the file's first column
    const char* value;   // A after the load ("null" when skipped)
  };
  const Case cases[] = {
      {"", "A", "x"},         {"", "a", "x"},         {"Shown", "Shown", "x"}, {"Shown", "SHOWN", "x"},
      {"Shown", "A", "x"},    {"", "Shown", "null"},  {"B", "B", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " / " + c.header);
    TjexMemTable table;
    table.AddField("A", TFieldType::ftString, 8).SetDisplayLabel(c.label);
    table.AddField("B", TFieldType::ftString, 8);
    table.Open();
    Load(table, std::string("\"") + c.header + "\"\r\n\"x\"\r\n");
    table.First();
    // A label equal to another field's name takes that column: labels come first.
    EXPECT_EQ(table.Fields(0)->IsNull() ? "null" : table.Fields(0)->AsString(), c.value);
  }
}

// Fields that share a display label take the columns of that label in field
// order; a column beyond the fields of its label goes to the first of them,
// as every column of that label did in earlier versions.
TEST(CsvHeader, RepeatedLabelsTakeTheirFieldsInOrder) {
  struct Case {
    const char* labels[3];  // of A, B and C ("" none)
    const char* header;
    const char* values;     // A|B|C after the load of the row "1","2","3" ("-" NULL)
  };
  const Case cases[] = {
      {{"", "A", ""}, "\"A\",\"A\",\"C\"", "1|2|3"},
      {{"X", "X", "X"}, "\"X\",\"x\",\"X\"", "1|2|3"},
      {{"X", "X", ""}, "\"X\",\"X\",\"X\"", "3|2|-"},
      {{"C", "", ""}, "\"C\",\"B\",\"C\"", "1|2|3"},
      {{"", "", ""}, "\"A\",\"A\",\"C\"", "2|-|3"},
      {{"", "", ""}, "\"B\",\"C\",\"A\"", "3|1|2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header));
    TjexMemTable table;
    for (int i = 0; i < 3; ++i) {
      table.AddField(std::string(1, static_cast<char>('A' + i)), TFieldType::ftString, 8).SetDisplayLabel(c.labels[i]);
    }
    table.Open();
    Load(table, std::string(c.header) + "\r\n\"1\",\"2\",\"3\"\r\n");
    EXPECT_EQ(RowTexts(table), std::vector<std::string>{c.values});
  }
}

// A file whose definitions give two fields one label writes that label twice
// in its header and still loads back to the same rows.
TEST(DefinitionBlock, FieldsSharingALabelSaveAndLoadBack) {
  const std::string file =
      "\"@@TABLEDEF START@@\"\r\n\"HK=Boolean\"\r\n\"D=Boolean,,\"\"HK\"\"\"\r\n\"PATH=String,8\"\r\n"
      "\"@@TABLEDEF END@@\"\r\n\"HK\",\"HK\",\"PATH\"\r\n\"True\",\"False\",\"p\"\r\n\"False\",,\"q\"\r\n";
  TjexMemTable table;
  SetupAdrsNameTable(table, AdrsNameUse::Forwarding);
  Load(table, file);
  TjexMemTable again;
  SetupAdrsNameTable(again, AdrsNameUse::Forwarding);
  const std::string saved = Save(table, kDataFileSaveFlags);
  EXPECT_NE(saved.find("\"HK\",\"HK\",\"PATH\""), std::string::npos) << saved;
  Load(again, saved);
  for (TjexMemTable* t : {&table, &again}) {
    EXPECT_EQ(RowTexts(*t), (std::vector<std::string>{"True|False|p", "False|-|q"}));
  }
}

// A row that leaves a required field empty is refused with the table's own
// error, which names the field and the line as an editor counts it; an
// empty text is a value, and a read-only field is not asked for one.
TEST(DefinitionBlock, ARowWithoutARequiredValueIsRefusedWithItsLine) {
  struct Case {
    const char* flags;  // of S in its definition line
    const char* rows;   // after the header
    const char* message;
  };
  const Case cases[] = {
      {",REQ", "\"k1\",\"s\"\r\n\"k2\",\r\n", "Field 'Shown' must have a value (line 7)"},
      {",REQ", "\r\n\n\"k1\",\"s\"\r\r\"k2\"", "Field 'Shown' must have a value (line 10)"},
      {",REQ", "\n\"k1\",\"\"\r\n", "(no exception)"},
      {",REQ,RO", "\"k1\",\r\n", "(no exception)"},
      {"", "\"k1\",\r\n", "(no exception)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::string file = std::string("\"@@TABLEDEF START@@\"\r\n\"K=String,8\"\r\n") +
                             "\"S=String,5,\"\"Shown\"\",\"\"\"\",5" + c.flags +
                             "\"\r\n\"@@TABLEDEF END@@\"\r\n\"K\",\"Shown\"\r\n" + c.rows;
    TjexMemTable table;
    SetupAdrsTable(table);
    const std::string message = LoadErrorOf(table, file);
    EXPECT_EQ(message, c.message);
  }
  // A BeforePost handler may give the value, as it may to any post.
  const std::string file =
      "\"@@TABLEDEF START@@\"\r\n\"K=String,8\"\r\n\"S=String,5,\"\"Shown\"\",\"\"\"\",5,REQ\"\r\n"
      "\"@@TABLEDEF END@@\"\r\n\"K\",\"Shown\"\r\n\"k1\",\r\n";
  TjexMemTable table;
  SetupAdrsTable(table);
  table.BeforePost = [](classlib::TDataSet* set) {
    if (set->FieldByName("S")->IsNull()) set->FieldByName("S")->SetAsString("given");
  };
  EXPECT_EQ(LoadErrorOf(table, file), "(no exception)");
  table.First();
  EXPECT_EQ(table.FieldByName("S")->AsString(), "given");
}

// A default text the field cannot take is refused when the file defines it,
// with the table's own error; the table then takes new records. A text it
// can take becomes the value of every new record.
TEST(DefinitionBlock, DefaultTextsAreCheckedWhenTheFileDefinesThem) {
  struct Case {
    const char* type;
    const char* defaultText;
    const char* value;  // nullptr: refused
  };
  const Case cases[] = {
      {"Boolean", "maybe", nullptr}, {"Boolean", "True", "True"}, {"Boolean", "f", "False"},
      {"Integer", "12x", nullptr},   {"Integer", "12", "12"},     {"SmallInt", "99999", nullptr},
      {"Float", "1.5", "1.5"},       {"Float", "abc", nullptr},   {"String", "maybe", "maybe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.defaultText);
    const std::string file = std::string("\"@@TABLEDEF START@@\"\r\n\"K=String,8\"\r\n\"F=") + c.type +
                             ",8,\"\"F\"\",\"\"\"\",10,Data,\"\"" + c.defaultText +
                             "\"\"\"\r\n\"@@TABLEDEF END@@\"\r\n\"K\"\r\n\"k1\"\r\n";
    TjexMemTable table;
    SetupAdrsTable(table);
    const std::string message = LoadErrorOf(table, file);
    if (!c.value) {
      EXPECT_EQ(message, std::string("Invalid default value (") + c.defaultText + ") for field F");
      EXPECT_EQ(table.FindField("F"), nullptr);
      table.Close();
      table.Open();
      EXPECT_NO_THROW(table.AppendRecord({Variant("k2")}));
    } else {
      EXPECT_EQ(message, "(no exception)");
      table.First();
      EXPECT_EQ(table.FieldByName("F")->AsString(), c.value);
      table.AppendRecord({Variant("k2")});
      EXPECT_EQ(table.FieldByName("F")->AsString(), c.value);
    }
  }
}

}  // namespace
}  // namespace parvane::memtable
