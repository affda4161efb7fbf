/*
 * Implements text operations on lists of lines (name=value lookup, delimited and CR LF text, file
 * loading and saving) on top of a few virtual line-access methods, and a vector-backed list that
 * supplies those methods. Edits of the vector run in a fixed order: check the arguments, call
 * changing(), alter the items, call changed(). Bulk operations open an update block, whose counter
 * silences the inner events so that one pair surrounds the whole job. While the sorted flag is
 * set, new lines go in where the binary search puts them, so comparison, sorting and flag must
 * stay in step.
 */
#include "platform/classlib/stringlist.h"

#include <algorithm>
#include <utility>

#include "platform/classlib/ansistr.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/stream.h"
#include "platform/text/cp932.h"

namespace parvane::classlib {

namespace {

// Keeps an update block open for the lifetime of the guard, so a block is
// closed even when the work inside it raises.
class UpdateBlock {
 public:
  explicit UpdateBlock(TStrings& list) : list_(list) { list_.BeginUpdate(); }
  ~UpdateBlock() { list_.EndUpdate(); }
  UpdateBlock(const UpdateBlock&) = delete;
  UpdateBlock& operator=(const UpdateBlock&) = delete;

 private:
  TStrings& list_;
};

// The cast matters where char is signed: CP932 lead bytes from 0x81 up would otherwise be negative
// and count as control characters.
bool isSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string formatDelimited(const TStrings& list, char delimiter, char quote) {
  const int count = list.Count();
  // A list with one empty line would otherwise give the same empty output as an empty list. Two
  // empty lines need no such care: they give "," which parses back to two. The braces build a
  // string of two characters, not a repeat count and a character.
  if (count == 1 && list.Get(0).empty()) return std::string{quote, quote};
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::string line = list.Get(i);
    bool needsQuotes = false;
    // Steps by whole characters, because the second byte of a double-byte character can equal an
    // ASCII delimiter such as "|".
    for (std::size_t p = 0; p < line.size() && !needsQuotes; p += cp932CharLength(line, p)) {
      const char c = line[p];
      needsQuotes = isSpaceOrControl(c) || c == quote || c == delimiter;
    }
    if (i > 0) out += delimiter;
    out += needsQuotes ? AnsiQuotedStr(line, quote) : line;
  }
  return out;
}

// Splits delimited text into lines: an item is a quoted text or a run of
// characters above the space up to the delimiter; spaces and control
// characters between items separate them too. A delimiter at the very end
// adds one empty item.
void parseDelimited(TStrings& list, std::string_view text, char delimiter, char quote) {
  text = text.substr(0, text.find('\0'));
  UpdateBlock block(list);
  list.Clear();
  std::size_t p = 0;
  const auto skipBlanks = [&] {
    while (p < text.size() && isSpaceOrControl(text[p])) ++p;
  };
  skipBlanks();
  while (p < text.size()) {
    if (text[p] == quote) {
      std::string_view rest = text.substr(p);
      const std::string item = AnsiExtractQuotedStr(rest, quote);
      // The extraction moves rest past the quoted text, so the new position follows from what is
      // left: of 10 bytes with 3 remaining, p becomes 7.
      p = text.size() - rest.size();
      list.Add(item);
    } else {
      const std::size_t start = p;
      while (p < text.size() && !isSpaceOrControl(text[p]) && text[p] != delimiter) p += cp932CharLength(text, p);
      list.Add(text.substr(start, p - start));
    }
    skipBlanks();
    if (p < text.size() && text[p] == delimiter) {
      if (p + 1 == text.size()) list.Add("");
      ++p;
      skipBlanks();
    }
  }
}

}  // namespace

// ---- TStrings ----

void TStrings::Put(int index, std::string_view s) {
  // The object is fetched first because Delete drops it together with the old line.
  TObject* object = GetObject(index);
  Delete(index);
  InsertObject(index, s, object);
}

TObject* TStrings::GetObject(int) const { return nullptr; }

void TStrings::PutObject(int, TObject*) {}

int TStrings::Add(std::string_view s) {
  const int index = Count();
  Insert(index, s);
  return index;
}

int TStrings::AddObject(std::string_view s, TObject* object) {
  const int index = Add(s);
  PutObject(index, object);
  return index;
}

void TStrings::InsertObject(int index, std::string_view s, TObject* object) {
  Insert(index, s);
  PutObject(index, object);
}

void TStrings::AddStrings(const TStrings& list) {
  UpdateBlock block(*this);
  // The count is taken once, so a list appended to itself stops after its original number of lines
  // instead of chasing a growing end.
  const int count = list.Count();
  for (int i = 0; i < count; ++i) AddObject(list.Get(i), list.GetObject(i));
}

void TStrings::Assign(const TStrings& source) {
  // Without this test, Clear would empty the source before it is copied.
  if (&source == this) return;
  UpdateBlock block(*this);
  Clear();
  delimiter_ = source.delimiter_;
  quoteChar_ = source.quoteChar_;
  AddStrings(source);
}

void TStrings::Exchange(int index1, int index2) {
  UpdateBlock block(*this);
  const std::string s1 = Get(index1);
  TObject* o1 = GetObject(index1);
  Put(index1, Get(index2));
  PutObject(index1, GetObject(index2));
  Put(index2, s1);
  PutObject(index2, o1);
}

// newIndex counts positions after the removal, so it is where the line ends up: Move(0, 2) on A B
// C D deletes A, leaving B C D, and inserts at 2, giving B C A D.
void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  UpdateBlock block(*this);
  const std::string s = Get(curIndex);
  TObject* object = GetObject(curIndex);
  Delete(curIndex);
  InsertObject(newIndex, s, object);
}

int TStrings::IndexOf(std::string_view s) const {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    if (CompareStrings(Get(i), s) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfName(std::string_view name) const {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    const std::string line = Get(i);
    const std::size_t eq = AnsiPos('=', line);
    // A line without "=" never matches, even when its whole text equals name.
    if (eq != std::string::npos && CompareStrings(std::string_view(line).substr(0, eq), name) == 0) return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const TObject* object) const {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    if (GetObject(i) == object) return i;
  }
  return -1;
}

bool TStrings::Equals(const TStrings& other) const {
  const int count = Count();
  if (count != other.Count()) return false;
  for (int i = 0; i < count; ++i) {
    // Compares bytes, not CompareStrings, so lines differing only in case make the lists unequal
    // even where IndexOf would match them.
    if (Get(i) != other.Get(i)) return false;
  }
  return true;
}

std::string TStrings::Names(int index) const {
  std::string line = Get(index);
  const std::size_t eq = AnsiPos('=', line);
  if (eq == std::string::npos) return {};
  line.resize(eq);
  return line;
}

std::string TStrings::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  if (index < 0) return {};
  const std::string line = Get(index);
  // IndexOfName matches only lines that contain "=", so the position is valid here. For color=red
  // it is 5 and the value starts at 6.
  return line.substr(AnsiPos('=', line) + 1);
}

void TStrings::SetValue(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  std::string line(name);
  line += '=';
  line += value;
  // A new line is added whole (not added empty and then replaced), so a sorted
  // list takes it in order instead of refusing the replacement half-way.
  if (index < 0) {
    Add(line);
  } else {
    Put(index, line);
  }
}

std::string TStrings::Text() const {
  const int count = Count();
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) {
    lines.push_back(Get(i));
    // The 2 is the CR LF added to each line, so the output is allocated once at its final size.
    total += lines.back().size() + 2;
  }
  std::string out;
  out.reserve(total);
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// Example: a CR LF CR LF b gives a, an empty line and b. LF followed by CR counts as two breaks,
// because only a CR takes a following LF with it.
void TStrings::SetText(std::string_view text) {
  UpdateBlock block(*this);
  Clear();
  text = text.substr(0, text.find('\0'));
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t start = p;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
    Add(text.substr(start, p - start));
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
}

std::string TStrings::DelimitedText() const { return formatDelimited(*this, delimiter_, quoteChar_); }

void TStrings::SetDelimitedText(std::string_view text) { parseDelimited(*this, text, delimiter_, quoteChar_); }

std::string TStrings::CommaText() const { return formatDelimited(*this, ',', '"'); }

void TStrings::SetCommaText(std::string_view text) { parseDelimited(*this, text, ',', '"'); }

void TStrings::LoadFromStream(TStream& stream) {
  UpdateBlock block(*this);
  const std::int64_t left = stream.Size() - stream.Position();
  // A position beyond the end makes the difference negative, which is clamped to zero. The buffer
  // is then cut to what Read delivered, so a short read leaves no padding bytes.
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(left, 0)), '\0');
  bytes.resize(stream.Read(bytes.data(), bytes.size()));
  SetText(bytes);
}

void TStrings::SaveToStream(TStream& stream) const { stream.WriteBuffer(Text()); }

void TStrings::LoadFromFile(const std::string& path) {
  TFileStream file(path, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TStrings::SaveToFile(const std::string& path) const {
  TFileStream file(path, fmCreate);
  SaveToStream(file);
}

void TStrings::BeginUpdate() {
  // The state call comes before the increment: changing() fires OnChanging only while the count is
  // zero.
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  if (updateCount_ == 0) return;
  // Mirrors BeginUpdate: the count drops first, so that changed() sees zero and fires OnChange
  // when the outermost block closes. An unmatched call is ignored above, so the count stays
  // non-negative.
  --updateCount_;
  if (updateCount_ == 0) SetUpdateState(false);
}

int TStrings::CompareStrings(std::string_view a, std::string_view b) const { return AnsiCompareText(a, b); }

void TStrings::SetUpdateState(bool) {}

// ---- TStringList ----

namespace {

[[noreturn]] void raiseIndexError(int index) {
  throw EStringListError(text::cp932(u"リストのインデックスが範囲を超えています (") + std::to_string(index) + ")");
}

}  // namespace

// Destruction fires no events, and the referenced objects are left alone since the list does not
// own them.
TStringList::~TStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
}

void TStringList::checkIndex(int index) const {
  if (index < 0 || index >= Count()) raiseIndexError(index);
}

void TStringList::checkNotSorted() const {
  if (sorted_) throw EStringListError(u"ソートされる文字列リストに対しては許されない動作です");
}

std::string TStringList::Get(int index) const {
  checkIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

void TStringList::Put(int index, std::string_view s) {
  // Both checks precede changing(), so a refused call fires no event and alters nothing.
  checkNotSorted();
  checkIndex(index);
  changing();
  items_[static_cast<std::size_t>(index)].text = s;
  changed();
}

TObject* TStringList::GetObject(int index) const {
  checkIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

void TStringList::PutObject(int index, TObject* object) {
  checkIndex(index);
  changing();
  items_[static_cast<std::size_t>(index)].object = object;
  changed();
}

void TStringList::Insert(int index, std::string_view s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int index, std::string_view s, TObject* object) {
  checkNotSorted();
  // An index equal to Count() is accepted and appends.
  if (index < 0 || index > Count()) raiseIndexError(index);
  insertItem(index, s, object);
}

// Does not check the index or the sorted flag: InsertObject checks both beforehand, while
// AddObject passes a position from Find, which keeps the order intact.
void TStringList::insertItem(int index, std::string_view s, TObject* object) {
  changing();
  items_.insert(items_.begin() + index, Item{std::string(s), object});
  changed();
}

void TStringList::Delete(int index) {
  checkIndex(index);
  changing();
  items_.erase(items_.begin() + index);
  changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  changing();
  // Swapping with a temporary vector releases the storage too; a plain clear() would keep the
  // capacity.
  std::vector<Item>().swap(items_);
  changed();
}

void TStringList::Exchange(int index1, int index2) {
  checkIndex(index1);
  checkIndex(index2);
  changing();
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
  changed();
}

int TStringList::Add(std::string_view s) { return AddObject(s, nullptr); }

int TStringList::AddObject(std::string_view s, TObject* object) {
  int index = Count();
  // Find sets index even when it returns false, which turns the default of appending into the
  // ordered position. With dupIgnore the existing line keeps its own object and the one passed in
  // is not stored.
  if (sorted_ && Find(s, index)) {
    switch (duplicates_) {
      case dupIgnore: return index;
      case dupError: throw EStringListError(u"文字列リストは重複を許しません");
      case dupAccept: break;
    }
  }
  insertItem(index, s, object);
  return index;
}

int TStringList::IndexOf(std::string_view s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index = 0;
  return Find(s, index) ? index : -1;
}

// The lines must already be ordered by CompareStrings. For b in a, b, b, c with dupAccept, the
// first probe hits index 1, the search goes on to the left, sees a at 0 and ends with index 1, the
// first b. A missing b in a, c also ends at 1, its insertion point.
bool TStringList::Find(std::string_view s, int& index) const {
  bool found = false;
  int low = 0;
  int high = Count() - 1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const int c = CompareStrings(items_[static_cast<std::size_t>(middle)].text, s);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        // Without accepted duplicates one hit is enough: low now exceeds high, so the loop ends
        // with index on the hit.
        if (duplicates_ != dupAccept) low = middle;
      }
    }
  }
  index = low;
  return found;
}

void TStringList::Sort() {
  CustomSort([](TStringList& list, int a, int b) {
    return list.CompareStrings(list.items_[static_cast<std::size_t>(a)].text,
                               list.items_[static_cast<std::size_t>(b)].text);
  });
}

void TStringList::CustomSort(TStringListSortCompare compare) {
  // The sorted flag blocks sorting, so SetSorted and SetCaseSensitive call Sort while it is false.
  if (sorted_ || Count() < 2) return;
  changing();
  quickSort(0, Count() - 1, compare);
  changed();
}

// Hoare partitioning around the middle item, recursing into the left part and
// looping over the right one. The pivot is followed by index as items move.
// The scans are bounded so that an inconsistent comparison cannot run off the
// array.
void TStringList::quickSort(int left, int right, TStringListSortCompare compare) {
  int i = 0;
  do {
    i = left;
    int j = right;
    int pivot = left + (right - left) / 2;
    do {
      while (i < right && compare(*this, i, pivot) < 0) ++i;
      while (j > left && compare(*this, j, pivot) > 0) --j;
      if (i <= j) {
        std::swap(items_[static_cast<std::size_t>(i)], items_[static_cast<std::size_t>(j)]);
        // The comparison takes indexes, so a swap that moves the pivot item must move its index
        // too. With c, a, b the pivot is index 1; swapping items 0 and 1 gives a, c, b and the
        // pivot becomes 0.
        if (pivot == i) {
          pivot = j;
        } else if (pivot == j) {
          pivot = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) quickSort(left, j, compare);
    left = i;
  } while (i < right);
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Sorting comes before the flag is set, as CustomSort would otherwise return at once. Clearing
  // the flag leaves the lines in their present order.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) return;
  caseSensitive_ = caseSensitive;
  // A sorted list must be put in the new order, or Find would miss lines.
  if (sorted_) {
    // The flag is lowered for the duration of the sort because CustomSort skips a sorted list.
    sorted_ = false;
    Sort();
    sorted_ = true;
  }
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

// BeginUpdate and EndUpdate call this with the count at zero, so the block's own two events pass
// the test that holds back those of the edits inside it.
void TStringList::SetUpdateState(bool updating) {
  if (updating) {
    changing();
  } else {
    changed();
  }
}

void TStringList::changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

}  // namespace parvane::classlib
