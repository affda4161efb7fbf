/*
 * Gives the tests known rows to compare with literal values, and a way to read what command-line
 * tools print. PeopleTable defines its fields, opens the table, sets labels and visibility, and
 * then posts its rows, so a test starts on the first row in browse state. Text enters the fields
 * as CP932 through Ansi.
 */
#pragma once
// A small in-memory table for the report and dialog tests: Japanese and
// half-width katakana display labels, a memo, an invisible field.
#include <cstdio>
#include <string>

#include "memtable/memtable.h"
#include "platform/text/cp932.h"

namespace parvane::config::testing {

inline std::string Ansi(std::u16string_view text) { return text::cp932(text); }

struct PeopleTable {
  memtable::TjexMemTable table;

  explicit PeopleTable(int rows = 3) {
    using classlib::TFieldType;
    table.FieldDefs().Add("ID", TFieldType::ftInteger);
    table.FieldDefs().Add("NAME", TFieldType::ftString, 16);
    table.FieldDefs().Add("KANA", TFieldType::ftString, 16);
    table.FieldDefs().Add("OK", TFieldType::ftBoolean);
    table.FieldDefs().Add("NOTE", TFieldType::ftMemo);
    table.FieldDefs().Add("SECRET", TFieldType::ftString, 8);
    table.Open();
    table.FieldByName("ID")->SetDisplayLabel(Ansi(u"番号"));
    table.FieldByName("NAME")->SetDisplayLabel(Ansi(u"氏名"));
    table.FieldByName("KANA")->SetDisplayLabel(Ansi(u"ﾌﾘｶﾞﾅ"));
    table.FieldByName("NOTE")->SetDisplayLabel(Ansi(u"備考"));
    table.FieldByName("SECRET")->SetVisible(false);
    // Three people repeat in turn for larger tables; the ID, counting from 1, tells the rows
    // apart.
    static const char16_t* names[] = {u"山田太郎", u"鈴木花子", u"佐藤一郎"};
    static const char16_t* kana[] = {u"ﾔﾏﾀﾞ ﾀﾛｳ", u"ｽｽﾞｷ ﾊﾅｺ", u"ｻﾄｳ ｲﾁﾛｳ"};
    for (int i = 0; i < rows; ++i) {
      table.Append();
      table.FieldByName("ID")->SetAsInteger(i + 1);
      table.FieldByName("NAME")->SetAsString(Ansi(names[i % 3]));
      table.FieldByName("KANA")->SetAsString(Ansi(kana[i % 3]));
      table.FieldByName("OK")->SetAsBoolean(i % 2 == 0);
      table.FieldByName("NOTE")->SetAsString(Ansi(u"メモ本文"));
      // SECRET is invisible, so finding "hidden" in a printout shows that a field was printed
      // which should not be.
      table.FieldByName("SECRET")->SetAsString("hidden");
      table.Post();
    }
    // Appending leaves the table on its last row.
    table.First();
  }
};

// Runs a command and returns what it wrote on standard output.
inline std::string Shell(const std::string& command) {
  // Holds standard output only; a command that wants its errors here adds 2>&1. The exit status is
  // dropped, and a pipe that cannot be opened gives an empty string.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace parvane::config::testing
