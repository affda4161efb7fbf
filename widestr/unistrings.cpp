/*
 * Loads and saves wide string lists as text and keeps the lines of the list class, their order and
 * their notices. File calls go through the stream calls: loading finds the encoding, decodes the
 * rest of the stream and passes it to SetTextStr, while saving writes GetTextStr as UTF-16LE.
 * Edits of TUniStringList make their checks first, then call Changing, alter items_ and call
 * Changed, so a refused edit sends no notice. Searching a sorted list relies on items_ being in
 * CompareStrings order.
 */
#include "widestr/unistrings.h"

#include <utility>

#include "platform/classlib/stream.h"
#include "platform/text/collation.h"
#include "platform/text/cp932.h"
#include "platform/text/utf.h"
#include "widestr/codepage.h"
#include "widestr/unifilestream.h"

namespace parvane::widestr {

// ---- TUniStrings: files and streams ----

void TUniStrings::LoadFromFile(std::u16string_view fileName) {
  TUniFileStream stream(fileName, classlib::fmOpenRead | classlib::fmShareDenyWrite);
  loadedCharSet_ = DetectStreamCharSet(stream, contentCheck_);
  // LoadFromStream detects again from the current position and has to see the mark; the detection
  // above serves to record the result.
  stream.SetPosition(0);
  LoadFromStream(stream);
}

void TUniStrings::LoadFromStream(classlib::TStream& stream) { LoadFromStreamDetecting(stream, true); }

void TUniStrings::SaveToFile(std::u16string_view fileName) const {
  TUniFileStream stream(fileName, classlib::fmCreate);
  SaveToStream(stream);
}

void TUniStrings::SaveToStream(classlib::TStream& stream) const { SaveToStreamMarked(stream, true); }

namespace {

std::u16string fromUtf16LE(std::string_view bytes) {
  std::u16string text(bytes.size() / 2, u'\0');  // an odd last byte is dropped
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, and a byte such as E5 would then spread ones over the high half.
    // E5 65 must give 0x65E5.
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return text;
}

}  // namespace

void TUniStrings::LoadFromStreamDetecting(classlib::TStream& stream, bool detect) {
  UpdateBlock block(*this);
  const TStreamCharSet charSet = detect ? DetectStreamCharSet(stream, contentCheck_) : scsUtf16LE;
  // Taken after detection, so a mark already consumed is not part of the text. A position beyond
  // the end counts as nothing left, since a negative size would become huge in the cast.
  const int64_t remaining = std::max<int64_t>(0, stream.Size() - stream.Position());
  std::string bytes(static_cast<size_t>(remaining), '\0');
  stream.ReadBuffer(bytes.data(), bytes.size());
  std::u16string text;
  switch (charSet) {
    case scsUtf16LE:
      text = fromUtf16LE(bytes);
      break;
    case scsUtf16BE:
      // Units are first put together in the wrong order, then swapped: 00 61 gives 0x6100, then
      // 0x0061.
      text = fromUtf16LE(bytes);
      SwapUtf16ByteOrder(text);
      break;
    case scsUtf8:
      text = WideTextFromUtf8(bytes);
      break;
    case scsAnsi:
      text = text::cp932ToUtf16(bytes);
      break;
  }
  SetTextStr(text);
}

void TUniStrings::SaveToStreamMarked(classlib::TStream& stream, bool withBOM) const {
  const std::u16string text = GetTextStr();
  std::string bytes;
  bytes.reserve(2 + text.size() * 2);
  if (withBOM) bytes += "\xFF\xFE";
  for (char16_t c : text) {
    // Written low byte first by hand, so the output does not depend on the byte order of the
    // machine.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  stream.WriteBuffer(bytes);
}

// ---- TUniStringList: the storage ----

TUniStringList::~TUniStringList() {
  // No notification may reach an owner while the list goes away.
  OnChange = nullptr;
  OnChanging = nullptr;
}

void TUniStringList::checkIndex(int index) const {
  if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
}

std::u16string TUniStringList::Get(int index) const {
  checkIndex(index);
  return items_[static_cast<size_t>(index)].text;
}

classlib::TObject* TUniStringList::GetObject(int index) const {
  checkIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

void TUniStringList::Put(int index, std::u16string_view s) {
  // Tested before the index, so a sorted list reports its sort error even for a bad index.
  if (sorted_) RaiseSortedListError();
  checkIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].text = s;
  Changed();
}

void TUniStringList::PutObject(int index, classlib::TObject* object) {
  checkIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].object = object;
  Changed();
}

void TUniStringList::SetCapacity(int capacity) {
  if (capacity < GetCount()) RaiseListIndexError(capacity);
  if (capacity < static_cast<int>(items_.capacity())) {
    // Shrinking goes down to the current lines; reserve then raises the storage to what was asked.
    items_.shrink_to_fit();
  }
  items_.reserve(static_cast<size_t>(capacity));
  // Kept apart from the vector's own capacity, which may be larger, so that the growth steps stay
  // predictable.
  capacity_ = capacity;
}

// The array grows by a quarter once it holds more than 64 items, so many appends
// cost amortised constant time; small lists grow by 16 or 4.
void TUniStringList::grow() {
  // Both limits are exclusive: a capacity of 8 still grows by 4 and one of 64 by 16.
  const int delta = capacity_ > 64 ? capacity_ / 4 : capacity_ > 8 ? 16 : 4;
  SetCapacity(capacity_ + delta);
}

int TUniStringList::Add(std::u16string_view s) { return AddObject(s, nullptr); }

int TUniStringList::AddObject(std::u16string_view s, classlib::TObject* object) {
  int index = GetCount();
  if (sorted_) {
    // Find replaces the end position with the sorted place, whether or not the line exists.
    if (Find(s, index)) {
      // The object passed in is dropped here; the existing line keeps its own.
      if (duplicates_ == dupIgnore) return index;
      if (duplicates_ == dupError) RaiseDuplicateStringError();
    }
  }
  // Goes past InsertObject, which refuses sorted lists.
  InsertItem(index, s, object);
  return index;
}

void TUniStringList::Insert(int index, std::u16string_view s) { InsertObject(index, s, nullptr); }

void TUniStringList::InsertObject(int index, std::u16string_view s, classlib::TObject* object) {
  if (sorted_) RaiseSortedListError();
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > GetCount()) RaiseListIndexError(index);
  InsertItem(index, s, object);
}

void TUniStringList::InsertItem(int index, std::u16string_view s, classlib::TObject* object) {
  Changing();
  if (GetCount() == capacity_) grow();
  items_.insert(items_.begin() + index, Item{std::u16string(s), object});
  Changed();
}

void TUniStringList::Delete(int index) {
  checkIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TUniStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  // Swapping with an empty vector frees the memory, which clear() would keep; capacity_ has to
  // follow.
  std::vector<Item>().swap(items_);
  capacity_ = 0;
  Changed();
}

void TUniStringList::Exchange(int index1, int index2) {
  checkIndex(index1);
  checkIndex(index2);
  Changing();
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

void TUniStringList::Move(int curIndex, int newIndex) {
  if (curIndex != newIndex && sorted_) {
    // A bad source index is reported in preference to the sort error. Moving a line onto itself is
    // left to the base class.
    checkIndex(curIndex);
    RaiseSortedListError();
  }
  TUniStrings::Move(curIndex, newIndex);
}

int TUniStringList::CompareStrings(std::u16string_view a, std::u16string_view b) const {
  return text::localeCollator(caseSensitive_ ? text::CaseRule::Sensitive : text::CaseRule::Insensitive)
      .compare(a, b);
}

int TUniStringList::IndexOf(std::u16string_view s) const {
  if (!sorted_) return TUniStrings::IndexOf(s);
  int index;
  return Find(s, index) ? index : -1;
}

int TUniStringList::IndexOfName(std::u16string_view name) const {
  if (!sorted_) return TUniStrings::IndexOfName(name);
  std::u16string key(name);
  key += NameValueSeparator;
  int index;
  // The place matters here, not the answer: "a=" seldom equals a whole line, but lines beginning
  // with it sort from there on.
  Find(key, index);
  if (index >= GetCount()) return -1;
  const std::u16string_view line = items_[static_cast<size_t>(index)].text;
  // substr stops at the end of a short line, which then compares as different.
  if (CompareStrings(line.substr(0, key.size()), key) != 0) return -1;
  return index;
}

// Halving search for the first line not below s; needs the lines in CompareStrings order. For
// "grape" in Apple, banana, fig, pear it tries 1, 2 and 3, then ends with index 3 and false. An
// empty list gives index 0.
bool TUniStringList::Find(std::u16string_view s, int& index) const {
  bool found = false;
  int low = 0;
  int high = GetCount() - 1;
  while (low <= high) {
    const int i = (low + high) / 2;
    const int c = CompareStrings(items_[static_cast<size_t>(i)].text, s);
    if (c < 0) {
      low = i + 1;
    } else {
      high = i - 1;
      if (c == 0) {
        found = true;
        // Without accepted duplicates one match is enough: low passes high and the loop ends at i.
        // Otherwise the search goes on to the left for the first equal line.
        if (duplicates_ != dupAccept) low = i;
      }
    }
  }
  index = low;
  return found;
}

void TUniStringList::Sort() {
  CustomSort([](TUniStringList& list, int i, int j) {
    return list.CompareStrings(list.items_[static_cast<size_t>(i)].text, list.items_[static_cast<size_t>(j)].text);
  });
}

void TUniStringList::CustomSort(TUniStringListSortCompare compare) {
  // A sorted list is left alone, since another order would mislead Find.
  if (sorted_ || GetCount() < 2) return;
  Changing();
  quickSort(0, GetCount() - 1, compare);
  Changed();
}

// Hoare partitioning around the middle item; P follows the pivot item when an
// exchange moves it. Recursion goes into the left part, the loop into the right.
void TUniStringList::quickSort(int left, int right, TUniStringListSortCompare compare) {
  int i, j;
  do {
    i = left;
    j = right;
    int p = (left + right) / 2;
    do {
      while (compare(*this, i, p) < 0) ++i;
      while (compare(*this, j, p) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
        // Comparison is by index, so the pivot must be followed. In b, c, a the pivot c is at 1;
        // swapping 1 and 2 moves it, and p becomes 2.
        if (p == i) {
          p = j;
        } else if (p == j) {
          p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) quickSort(left, j, compare);
    left = i;
  } while (i < right);
}

void TUniStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Must run before the flag is set, because CustomSort returns at once on a sorted list.
  // Switching off keeps the present order.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TUniStringList::SetUpdateState(bool updating) {
  // Set before the calls below, so entering a block silences its own OnChanging, while leaving one
  // sends the OnChange held back.
  updating_ = updating;
  if (updating) {
    Changing();
  } else {
    Changed();
  }
}

void TUniStringList::Changed() {
  if (!updating_ && OnChange) OnChange(this);
}

void TUniStringList::Changing() {
  if (!updating_ && OnChanging) OnChanging(this);
}

}  // namespace parvane::widestr
