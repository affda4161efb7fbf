/*
 * Turns formula text into a small tree-less structure, packs that structure into a flat block and
 * back, and evaluates it on an open note. Text goes through compileFormula and encodeFormula; a
 * block handed back goes through decodeFormula before evaluateFormula can use it. The result is a
 * number value: 1 or 0 for a condition, a byte count for the size formula.
 */
#include "platform/notesapi/formula.h"

#include <cstring>

#include "platform/notesapi/memory.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/ods.h"
#include "platform/notesapi/values.h"

namespace parvane::notesapi {
namespace {

constexpr WORD kMagic = 0xF01A;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes above ASCII are not name characters, so an item name in a formula ends at the first of
// them.
bool isNameChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
         u == '.';
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) { return itemNameEquals(a, b); }

// A zero length becomes 1, so an error at the end of the text still marks a position: empty text
// gives offset 0, length 1.
FormulaError errorAt(STATUS code, size_t offset, size_t length) {
  return FormulaError{code, static_cast<WORD>(offset), static_cast<WORD>(length == 0 ? 1 : length)};
}

// The bytes of an attachment object the note names: attached since it was
// read, else stored with the note; 0 when there is none.
double objectLength(const NoteObject& note, const std::string& name) {
  // Pending attachments are looked at first because their bytes are not yet in the objects table
  // that the query below reads.
  for (const auto& [pendingName, bytes] : note.pendingObjects)
    if (pendingName == name) return static_cast<double>(bytes.size());
  DatabaseFile* file = databaseFile(note.objectsDb);
  if (file == nullptr || note.objectsNoteId == 0) return 0;
  Statement s(file->handle(), "SELECT length(data) FROM objects WHERE note_id = ? AND name = ?");
  s.bind(1, static_cast<long long>(note.objectsNoteId)).bind(2, std::string_view(name));
  return s.step() ? static_cast<double>(s.integer(0)) : 0;
}

// The length of the stored note: for each item its name, its value with the
// type word, and 6 bytes of item header; and the bytes of every attachment
// object, since a mail is mostly its attachments.
double docLength(const NoteObject& note) {
  double total = 0;
  for (DHANDLE h : note.items) {
    auto v = viewItem(h);
    if (!v) continue;
    // An item named "Form" with a valueLength of 10 adds 6 + 4 + 10 = 20.
    total += 6.0 + static_cast<double>(v->name.size()) + v->valueLength;
    if (v->type != TYPE_OBJECT) continue;
    if (auto object = decodeFileObject(v->value)) total += objectLength(note, object->name);
  }
  return total;
}

}  // namespace

// Parses from left to right with one position and stops at the first part it cannot accept,
// returning that part's offset and length instead of a formula.
std::variant<Formula, FormulaError> compileFormula(std::string_view text) {
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
  };
  skipBlanks();
  if (pos == text.size()) return errorAt(ERR_FORMULA_SYNTAX, pos, 0);
  Formula f;
  if (text[pos] == '@') {
    size_t start = pos++;
    while (pos < text.size() && isNameChar(text[pos])) ++pos;
    // The whole word is taken before it is compared, so @AllDocs is not read as @All followed by
    // rubbish; the error then covers all 8 characters.
    std::string_view word = text.substr(start, pos - start);
    if (equalsIgnoringAsciiCase(word, "@All")) {
      f.kind = Formula::Kind::All;
    } else if (equalsIgnoringAsciiCase(word, "@DocLength")) {
      f.kind = Formula::Kind::DocLength;
    } else {
      return errorAt(ERR_FORMULA_UNSUPPORTED, start, word.size());
    }
  } else {
    size_t start = pos;
    while (pos < text.size() && isNameChar(text[pos])) ++pos;
    if (pos == start) return errorAt(ERR_FORMULA_SYNTAX, pos, 1);
    f.kind = Formula::Kind::ItemEquals;
    f.item = std::string(text.substr(start, pos - start));
    skipBlanks();
    // When the text ends here the remaining length is 0, which errorAt turns into 1.
    if (pos == text.size() || text[pos] != '=') return errorAt(ERR_FORMULA_UNSUPPORTED, pos, text.size() - pos);
    ++pos;
    skipBlanks();
    if (pos == text.size() || text[pos] != '"') return errorAt(ERR_FORMULA_UNSUPPORTED, pos, text.size() - pos);
    size_t quote = pos++;
    bool closed = false;
    while (pos < text.size()) {
      char c = text[pos];
      if (c == '"') {
        closed = true;
        ++pos;
        break;
      }
      if (c == '\\') {
        // The escaped character is stored without its backslash, and both bytes are stepped over
        // so that an escaped quote does not close the literal.
        if (pos + 1 < text.size() && (text[pos + 1] == '\\' || text[pos + 1] == '"')) {
          f.literal.push_back(text[pos + 1]);
          pos += 2;
          continue;
        }
        return errorAt(ERR_FORMULA_SYNTAX, pos, 2);
      }
      auto u = static_cast<unsigned char>(c);
      // An LMBCS group sequence is copied whole: its data bytes may be a quote
      // or a backslash.
      size_t len = (u != 0 && u < 0x20) ? ((u >= 0x10 && u <= 0x14) ? 3 : 2) : 1;
      // A sequence cut off by the end of the text means the closing quote is missing too, so the
      // error is reported from the opening quote.
      if (pos + len > text.size()) return errorAt(ERR_FORMULA_UNTERMINATED, quote, text.size() - quote);
      f.literal.append(text.substr(pos, len));
      pos += len;
    }
    if (!closed) return errorAt(ERR_FORMULA_UNTERMINATED, quote, text.size() - quote);
  }
  skipBlanks();
  // Only one comparison is understood: anything but blanks after it, such as a second condition,
  // is refused rather than ignored.
  if (pos != text.size()) return errorAt(ERR_FORMULA_UNSUPPORTED, pos, text.size() - pos);
  if (f.item.size() > 0xFFFF || f.literal.size() > 0xFF00) return errorAt(ERR_FORMULA_SYNTAX, 0, text.size());
  return f;
}

// The total length counts the magic and itself. For @All the body is three words, 6 bytes, so the
// total is 10; Form = "A" adds 4 + 1 bytes and gives 15.
std::string encodeFormula(const Formula& f) {
  std::string body;
  OdsWriter w(body);
  w.word(static_cast<WORD>(f.kind));
  w.word(static_cast<WORD>(f.item.size()));
  w.bytes(f.item);
  w.word(static_cast<WORD>(f.literal.size()));
  w.bytes(f.literal);
  std::string out;
  OdsWriter head(out);
  head.word(kMagic);
  head.word(static_cast<WORD>(body.size() + 4));
  out += body;
  return out;
}

// The first 4 bytes must be readable, and after the magic matches, as many bytes as the total
// length states. Lengths inside the block that run past that total make the result empty.
std::optional<Formula> decodeFormula(const void* compiled) {
  if (compiled == nullptr) return std::nullopt;
  OdsReader head(compiled, 4);
  WORD magic = 0, total = 0;
  if (!head.word(magic) || !head.word(total) || magic != kMagic || total < 4) return std::nullopt;
  OdsReader r(compiled, total);
  r.skip(4);
  Formula f;
  WORD kind = 0, itemLength = 0, literalLength = 0;
  std::string_view item, literal;
  if (!r.word(kind) || !r.word(itemLength) || !r.bytes(itemLength, item) || !r.word(literalLength) ||
      !r.bytes(literalLength, literal))
    return std::nullopt;
  // evaluateFormula has no default case and starts from 1, so an unknown kind let through here
  // would match every note.
  if (kind < 1 || kind > 3) return std::nullopt;
  f.kind = static_cast<Formula::Kind>(kind);
  f.item = item;
  f.literal = literal;
  return f;
}

// Both sides are compared by their textKey. Types other than text and text list do not match, nor
// does a list that cannot be decoded.
bool textValueMatches(WORD type, std::string_view value, std::string_view literal) {
  std::string key = textKey(literal);
  if (type == TYPE_TEXT) return textKey(value) == key;
  if (type != TYPE_TEXT_LIST) return false;
  auto entries = decodeTextList(value);
  if (!entries) return false;
  for (const std::string& e : *entries)
    if (textKey(e) == key) return true;
  return false;
}

std::string evaluateFormula(const Formula& f, const NoteObject& note) {
  double result = 1;
  switch (f.kind) {
    case Formula::Kind::All:
      break;
    case Formula::Kind::DocLength:
      result = docLength(note);
      break;
    case Formula::Kind::ItemEquals: {
      result = 0;
      for (DHANDLE h : note.items) {
        auto v = viewItem(h);
        // The search goes on past an item of the right name whose value differs, so with duplicate
        // names one matching item is enough.
        if (v && itemNameEquals(v->name, f.item) && textValueMatches(v->type, v->value, f.literal)) {
          result = 1;
          break;
        }
      }
      break;
    }
  }
  return rawValue(TYPE_NUMBER, encodeNumber(result));
}

}  // namespace parvane::notesapi
