// The table's sort fields, its activation while stored properties are read,
// and block reads.
#include <memory>

#include "memtable/memtable.h"

namespace parvane::memtable {

namespace {

constexpr const char* kSortIndexName = "__MT__SORT";

// "A;B:D" with SortOptions C and L gives "A:CL;B:DCL".
std::string SortIndexFields(std::string_view text, TjexMemTableCompareOptions options) {
  std::string letters;
  if (options & mtcoCaseInsensitive) letters += 'C';
  if (options & mtcoDescending) letters += 'D';
  if (options & mtcoIgnoreNullKey) letters += 'N';
  if (options & mtcoPartialKey) letters += 'P';
  if (options & mtcoIgnoreLocale) letters += 'L';
  std::string out;
  while (!text.empty()) {
    const std::size_t semicolon = text.find(';');
    std::string item(text.substr(0, semicolon));
    text.remove_prefix(semicolon == std::string_view::npos ? text.size() : semicolon + 1);
    // Empty parts, as in "A;;B" or after a last semicolon, are skipped and leave no stray
    // separator.
    if (item.find_first_not_of(" \t") == std::string::npos) continue;
    if (!out.empty()) out += ';';
    out += item;
    // Letters join options the item already has; an item without a colon gets one first.
    if (!letters.empty()) out += (item.find(':') == std::string::npos ? ":" : "") + letters;
  }
  return out;
}

}  // namespace

void TjexCustomMemTable::SetSortFields(std::string text) {
  std::string previous = std::move(sortFields_);
  // ApplySortFields reads the member, so the new text must be in place before the call and is
  // taken back if the call raises.
  sortFields_ = std::move(text);
  try {
    ApplySortFields();
  } catch (...) {
    sortFields_ = std::move(previous);
    throw;
  }
}

void TjexCustomMemTable::SetSortOptions(TjexMemTableCompareOptions options) {
  const TjexMemTableCompareOptions previous = sortOptions_;
  sortOptions_ = options;
  try {
    ApplySortFields();
  } catch (...) {
    sortOptions_ = previous;
    throw;
  }
}

void TjexCustomMemTable::ApplySortFields() {
  // A closed table just keeps the new settings.
  if (!Active()) return;
  const std::string fields = SortIndexFields(sortFields_, sortOptions_);
  // Made and sorted first: a text that names no indexable field leaves the old order.
  std::unique_ptr<TjexIndex> made;
  if (!fields.empty()) {
    made = std::make_unique<TjexIndex>(*this, kSortIndexName, fields, 0, true, false);
    made->SetInternal(true);
    made->RebuildIndex();
  }
  TjexIndex* old = nullptr;
  // Looked for before the new index is registered, since that one is internal too and would match.
  for (int i = 0; i < indexes_->IndexCount() && !old; ++i) {
    TjexIndex& index = indexes_->Index(i);
    if (index.Internal() && !index.RowOrder()) old = &index;
  }
  const bool wasCurrent = old && old == current_;
  if (!made) {
    // The selection leaves the old index before it is removed, so current_ does not point at a
    // destroyed one.
    if (wasCurrent) SelectIndex(nullptr);
    if (old) indexes_->RemoveIndex(old);
    return;
  }
  TjexIndex& index = *made;
  indexes_->RegisterIndex(std::move(made));
  // The new order is selected before the old index goes, for the same reason.
  SelectIndex(&index);
  if (old) indexes_->RemoveIndex(old);
}

void TjexCustomMemTable::SetActive(bool value) {
  // While stored properties are being read, opening is ignored unless designActivation_ is set;
  // closing still goes through.
  if (value && Loading() && !designActivation_) return;
  TDataSet::SetActive(value);
}

void TjexCustomMemTable::SetBlockReadSize(int value) {
  if (value == BlockReadSize()) return;
  // Positive sizes and those below -1 start block reading and fetch the first block. 0 and -1 both
  // end it, and an open table is then synchronised again and its listeners told.
  if (value > 0 || value < -1) {
    TDataSet::SetBlockReadSize(value);
    BlockReadNext();
    return;
  }
  TDataSet::SetBlockReadSize(0);
  if (!Active()) return;
  Resync(false);
  DataEvent(classlib::TDataEvent::deDataSetChange, nullptr);
}

}  // namespace parvane::memtable
