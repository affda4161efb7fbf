#pragma once
// The plain text of composite records, as ConvertItemToText hands it out.
//
// Text runs follow each other and a paragraph ends a line. A table starts on
// a line of its own and is laid out row by row: a row's cells are separated
// by a tab (a blank when tabs are stripped) and the row ends the line, so
// the words of neighbouring cells never run together. A cell covered by a
// span adds nothing; the text of a spanned cell is its top-left cell's. A
// nested table's rows are lines inside its cell. Rows without text are left
// out, and a table without any text leaves nothing. The paragraph that
// closes a table's block adds no empty line after the table's last row.
#include <optional>
#include <string>
#include <string_view>

namespace parvane::notesapi {

// `records` is a composite value without its type word; nothing when a record
// is shorter than its header or runs past the end.
std::optional<std::string> compositeText(std::string_view records, std::string_view lineDelimiter, bool stripTabs);

}  // namespace parvane::notesapi
