#pragma once
// Formulas. Exactly three shapes are understood:
//   @All                   every note
//   @DocLength             the note's size in bytes
//   Item = "literal"       true when an item of that name (any case) is a
//                          text equal to the literal ignoring case, or a text
//                          list with such an entry; \\ and \" are the
//                          literal's only escapes. Searches see summary items
//                          only (they are what the index holds).
// Blanks may stand around each part. Anything else does not compile; the
// error names the offset and length of the part that was not understood.
//
// A compiled formula is a memory block:
//   WORD magic 0xF01A, WORD total length, WORD kind,
//   WORD item name length, the name, WORD literal length, the literal
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/notesapi/types.h"

namespace parvane::notesapi {

struct Formula {
  enum class Kind : WORD { All = 1, DocLength = 2, ItemEquals = 3 };
  Kind kind = Kind::All;
  std::string item;     // LMBCS
  std::string literal;  // LMBCS, escapes resolved
};

struct FormulaError {
  STATUS code = 0;
  WORD offset = 0;
  WORD length = 0;
};

std::variant<Formula, FormulaError> compileFormula(std::string_view text);
std::string encodeFormula(const Formula& f);
// Reads a compiled formula from memory a caller handed back; nothing when it is
// not one.
std::optional<Formula> decodeFormula(const void* compiled);

struct NoteObject;
// The formula's value on an open note, as a raw value (type word first).
std::string evaluateFormula(const Formula& f, const NoteObject& note);
// True when a text item value (type and bytes) equals the literal ignoring case.
bool textValueMatches(WORD type, std::string_view value, std::string_view literal);

}  // namespace parvane::notesapi
