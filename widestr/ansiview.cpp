/*
 * Keeps no lines of its own: each call goes straight to the wide list, so indexes and objects are
 * the wide list's. Get, Put and Insert convert with ViewCodePage, while the two stream methods use
 * the code page passed to them, whatever the view shows.
 */
#include "widestr/ansiview.h"

#include "platform/classlib/stream.h"
#include "widestr/codepage.h"
#include "widestr/widestrings.h"

namespace parvane::widestr {

uint32_t TAnsiStringsAdapter::ViewCodePage() const { return codePage_ != 0 ? codePage_ : LayerDefaultCodePage(); }

int TAnsiStringsAdapter::Count() const { return list_.GetCount(); }

// A character the code page cannot hold comes back as "?", so putting back a line just read can
// lose text.
std::string TAnsiStringsAdapter::Get(int index) const { return WideTextToCodePage(list_.Get(index), ViewCodePage()); }

void TAnsiStringsAdapter::Put(int index, std::string_view s) { list_.Put(index, WideTextFromCodePage(s, ViewCodePage())); }

classlib::TObject* TAnsiStringsAdapter::GetObject(int index) const { return list_.GetObject(index); }

void TAnsiStringsAdapter::PutObject(int index, classlib::TObject* object) { list_.PutObject(index, object); }

void TAnsiStringsAdapter::Insert(int index, std::string_view s) {
  list_.Insert(index, WideTextFromCodePage(s, ViewCodePage()));
}

void TAnsiStringsAdapter::Delete(int index) { list_.Delete(index); }

void TAnsiStringsAdapter::Clear() { list_.Clear(); }

void TAnsiStringsAdapter::SetUpdateState(bool updating) {
  if (updating) {
    list_.BeginUpdate();
  } else {
    list_.EndUpdate();
  }
}

void TAnsiStringsAdapter::LoadFromStreamInCodePage(classlib::TStream& stream, uint32_t codePage) {
  const int64_t left = stream.Size() - stream.Position();
  // A position at or past the end gives zero bytes instead of a negative count cast to a huge
  // size; the list's text is then still replaced, by the empty text.
  std::string bytes(static_cast<size_t>(left > 0 ? left : 0), '\0');
  stream.ReadBuffer(bytes.data(), bytes.size());
  list_.SetTextStr(WideTextFromCodePage(bytes, codePage));
}

void TAnsiStringsAdapter::SaveToStreamInCodePage(classlib::TStream& stream, uint32_t codePage) const {
  stream.WriteBuffer(WideTextToCodePage(list_.GetTextStr(), codePage));
}

}  // namespace parvane::widestr
