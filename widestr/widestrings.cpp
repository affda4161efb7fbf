/*
 * Builds the editing, searching and text conversion of a line list on a few storage primitives
 * that a concrete list supplies. Changes funnel through Insert, Delete and PutObject, and searches
 * through Get and CompareStrings, so an override of one of these alters the operations above it.
 * Bulk changes run inside an update block, whose nesting counter reports just the outermost start
 * and end to SetUpdateState. Delimiter and quote character carry "defined" bits, which separate a
 * value that was set from the default.
 */
#include "widestr/widestrings.h"

#include <algorithm>

#include "platform/classlib/exception.h"
#include "platform/classlib/stringlist.h"
#include "platform/text/collation.h"
#include "platform/text/cp932.h"

namespace parvane::widestr {

void RaiseListIndexError(int index) {
  // The message is joined in code page 932 because std::to_string yields narrow characters.
  throw classlib::EStringListError(text::cp932(u"リストのインデックスが範囲を超えています (") +
                                   std::to_string(index) + ")");
}

void RaiseSortedListError() {
  throw classlib::EStringListError(u"ソートされる文字列リストに対しては許されない動作です");
}

void RaiseDuplicateStringError() { throw classlib::EStringListError(u"文字列リストは重複を許しません"); }

classlib::TObject* TWideStrings::GetObject(int) const { return nullptr; }
void TWideStrings::PutObject(int, classlib::TObject*) {}
int TWideStrings::GetCapacity() const { return GetCount(); }
void TWideStrings::SetCapacity(int) {}
void TWideStrings::SetUpdateState(bool) {}

void TWideStrings::Put(int index, std::u16string_view s) {
  // The object must be fetched before Delete, after which index no longer refers to this line.
  classlib::TObject* object = GetObject(index);
  Delete(index);
  InsertObject(index, s, object);
}

int TWideStrings::Add(std::u16string_view s) {
  const int index = GetCount();
  Insert(index, s);
  return index;
}

int TWideStrings::AddObject(std::u16string_view s, classlib::TObject* object) {
  const int index = Add(s);
  PutObject(index, object);
  return index;
}

void TWideStrings::AddStrings(const TWideStrings& list) {
  UpdateBlock block(*this);
  const int count = list.GetCount();  // taken once, so a list can append itself
  for (int i = 0; i < count; ++i) AddObject(list.Get(i), list.GetObject(i));
}

void TWideStrings::AddStrings(const classlib::TStrings& list) {
  UpdateBlock block(*this);
  const int count = list.Count();
  for (int i = 0; i < count; ++i) AddObject(text::cp932ToUtf16(list.Get(i)), list.GetObject(i));
}

void TWideStrings::Assign(const classlib::TStrings& source) {
  UpdateBlock block(*this);
  Clear();
  // Going through unsigned char prevents sign extension where char is signed: byte 0xA5 becomes
  // U+00A5, not U+FFA5. The setters also mark both characters as defined.
  SetDelimiter(static_cast<unsigned char>(source.Delimiter()));
  SetQuoteChar(static_cast<unsigned char>(source.QuoteChar()));
  AddStrings(source);
}

void TWideStrings::AssignTo(TWideStrings& dest) const { dest.Assign(*this); }

void TWideStrings::AssignTo(classlib::TStrings& dest) const {
  dest.BeginUpdate();
  // UpdateBlock holds a TWideStrings, so the ANSI list's block is closed by hand on both paths;
  // without the catch, a failed conversion or insertion would leave dest in its updating state.
  try {
    dest.Clear();
    // Just the low byte survives: U+0022 stays 0x22, while U+3001 becomes 0x01.
    dest.SetQuoteChar(static_cast<char>(QuoteChar() & 0xFF));
    dest.SetDelimiter(static_cast<char>(Delimiter() & 0xFF));
    const int count = GetCount();
    for (int i = 0; i < count; ++i) dest.AddObject(text::utf16ToCp932(Get(i)), GetObject(i));
  } catch (...) {
    dest.EndUpdate();
    throw;
  }
  dest.EndUpdate();
}

void TWideStrings::Assign(const TWideStrings& source) {
  if (&source == this) return;  // clearing first would lose every line
  UpdateBlock block(*this);
  Clear();
  // The bits are copied with the characters, so a source still on its defaults leaves this list on
  // them too.
  definedMarks_ = source.definedMarks_;
  delimiter_ = source.delimiter_;
  quoteChar_ = source.quoteChar_;
  AddStrings(source);
}

void TWideStrings::InsertObject(int index, std::u16string_view s, classlib::TObject* object) {
  Insert(index, s);
  PutObject(index, object);
}

void TWideStrings::Exchange(int index1, int index2) {
  UpdateBlock block(*this);
  // The first line is held as a copy because the Put on index1 overwrites it before it is written
  // to index2.
  const std::u16string s1 = Get(index1);
  classlib::TObject* o1 = GetObject(index1);
  Put(index1, Get(index2));
  PutObject(index1, GetObject(index2));
  Put(index2, s1);
  PutObject(index2, o1);
}

// The target index is checked before the line is taken out, so a bad one leaves
// the list whole.
void TWideStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  UpdateBlock block(*this);
  const std::u16string s = Get(curIndex);
  classlib::TObject* object = GetObject(curIndex);
  if (newIndex < 0 || newIndex >= GetCount()) RaiseListIndexError(newIndex);
  Delete(curIndex);
  // newIndex is the position in the finished list, so no adjustment is needed after the deletion:
  // in A B C D, moving 0 to 2 leaves B C D, then inserts A at 2 for B C A D. Moving to the last
  // index becomes an append.
  InsertObject(newIndex, s, object);
}

int TWideStrings::CompareStrings(std::u16string_view a, std::u16string_view b) const {
  return text::localeCollator(text::CaseRule::Insensitive).compare(a, b);
}

int TWideStrings::IndexOf(std::u16string_view s) const {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    // Equality follows CompareStrings, so in the base a line differing just in case is found; the
    // lowest matching index wins.
    if (CompareStrings(Get(i), s) == 0) return i;
  }
  return -1;
}

int TWideStrings::IndexOfName(std::u16string_view name) const {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    const std::u16string line = Get(i);
    const size_t eq = line.find(NameValueSeparator);
    // A line without a separator is skipped, even if its whole text equals name. A line such as
    // "=x" has the empty name.
    if (eq != std::u16string::npos && CompareStrings(std::u16string_view(line).substr(0, eq), name) == 0) return i;
  }
  return -1;
}

int TWideStrings::IndexOfObject(const classlib::TObject* object) const {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    if (GetObject(i) == object) return i;
  }
  return -1;
}

std::u16string TWideStrings::GetTextStr() const {
  const int count = GetCount();
  size_t size = 0;
  // The first pass sizes the result, with 2 for each CR LF, so the second appends without
  // reallocating: "a" and "bc" need 3 + 4 = 7.
  for (int i = 0; i < count; ++i) size += Get(i).size() + 2;
  std::u16string text;
  text.reserve(size);
  for (int i = 0; i < count; ++i) {
    text += Get(i);
    text += u"\r\n";
  }
  return text;
}

void TWideStrings::SetTextStr(std::u16string_view text) {
  UpdateBlock block(*this);
  Clear();
  auto isBreak = [](char16_t c) { return c == u'\0' || c == u'\n' || c == u'\r' || c == u'\u2028'; };
  size_t p = 0;
  // Each round adds one line, then consumes its break, so "a\r\n\r\nb" gives "a", "" and "b". An
  // ending break leaves p at the end of the text, and the loop stops without another line.
  while (p < text.size() && text[p] != u'\0') {
    const size_t start = p;
    while (p < text.size() && !isBreak(text[p])) ++p;
    Add(text.substr(start, p - start));
    // The order of these three tests makes CR LF a single break; LF CR counts as two, since the CR
    // is left for the next round.
    if (p < text.size() && text[p] == u'\r') ++p;
    if (p < text.size() && text[p] == u'\n') ++p;
    if (p < text.size() && text[p] == u'\u2028') ++p;
  }
}

std::u16string TWideStrings::GetText() const { return GetTextStr(); }

void TWideStrings::SetText(const char16_t* buffer) {
  // A null pointer must not reach the string_view constructor, which would look for its NUL; the
  // empty view just clears the list.
  SetTextStr(buffer ? std::u16string_view(buffer) : std::u16string_view());
}

bool TWideStrings::Equals(const TWideStrings& list) const {
  const int count = GetCount();
  if (count != list.GetCount()) return false;
  for (int i = 0; i < count; ++i) {
    if (Get(i) != list.Get(i)) return false;
  }
  return true;
}

std::u16string TWideStrings::GetValue(std::u16string_view name) const {
  const int i = IndexOfName(name);
  if (i < 0) return {};
  const std::u16string line = Get(i);
  // Skips the name and its separator. For "key=" and "key" both arguments of min are 4, and
  // substr(4) is empty; the cap keeps substr from throwing on a start beyond the end.
  return line.substr(std::min(line.size(), name.size() + 1));
}

void TWideStrings::SetValue(std::u16string_view name, std::u16string_view value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  // A missing name first gets an empty line, so both cases finish in Put, which keeps the object
  // of an existing line.
  if (i < 0) i = Add(u"");
  std::u16string line(name);
  line += NameValueSeparator;
  line += value;
  Put(i, line);
}

void TWideStrings::BeginUpdate() {
  // The hook runs before the count rises, so UpdateCount() is still 0 inside it, and an exception
  // from it leaves the count unchanged.
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TWideStrings::EndUpdate() {
  // Each call must pair with an earlier BeginUpdate; in nested blocks the count goes 2, 1, 0 and
  // the hook runs at 0.
  --updateCount_;
  if (updateCount_ == 0) SetUpdateState(false);
}

void TWideStrings::SetDelimiter(char16_t c) {
  delimiter_ = c;
  // Without this bit Delimiter() keeps answering a comma, whatever delimiter_ holds.
  definedMarks_ |= kDelimiterDefined;
}

void TWideStrings::SetQuoteChar(char16_t c) {
  quoteChar_ = c;
  definedMarks_ |= kQuoteCharDefined;
}

}  // namespace parvane::widestr
