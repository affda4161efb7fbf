#pragma once
// The wide string list: UTF-16 lines with object references, loaded from text
// files of any encoding (byte-order mark or UTF-8 check, else the system code
// page) and saved as UTF-16LE with a byte-order mark.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/object.h"
#include "platform/classlib/stringlist.h"
#include "widestr/ansiview.h"
#include "widestr/charset.h"
#include "widestr/widestrings.h"

namespace parvane::classlib {
class TStream;
}

namespace parvane::widestr {

// The file side of the list, over any storage of lines.
class TUniStrings : public TWideStrings {
 public:
  // The ANSI view is created with the list (in the default code page) and
  // freed with it.
  TUniStrings() : ansiView_(std::make_unique<TAnsiStringsAdapter>(*this)) {}

  // This list as a class-library TStrings in the default code page.
  TAnsiStringsAdapter& AnsiView() { return *ansiView_; }
  // Assigns the lines (and objects) of an ANSI list into the view, and so
  // into this list.
  void SetAnsiView(const classlib::TStrings& lines) { ansiView_->Assign(lines); }

  // Loads through a TUniFileStream opened for reading with others denied writing;
  // records the character set found in LoadedCharSet.
  virtual void LoadFromFile(std::u16string_view fileName);
  // LoadFromStreamDetecting(stream, true).
  virtual void LoadFromStream(classlib::TStream& stream);
  // Creates (or empties) the file and saves into it.
  virtual void SaveToFile(std::u16string_view fileName) const;
  // SaveToStreamMarked(stream, true).
  virtual void SaveToStream(classlib::TStream& stream) const;

  // In one update block, replaces the lines with the text from the stream position
  // to its end, decoded in the character set DetectStreamCharSet finds (its mark
  // skipped) when detect is true, as UTF-16LE otherwise. UTF-8 decoding keeps
  // characters beyond U+FFFF (as surrogate pairs) and turns malformed bytes into U+FFFD.
  virtual void LoadFromStreamDetecting(classlib::TStream& stream, bool detect);
  // FF FE when withBOM, then Text in UTF-16LE (every line ends with CR LF).
  virtual void SaveToStreamMarked(classlib::TStream& stream, bool withBOM) const;

  // The character set found by the last LoadFromFile; scsUtf16LE before any.
  TStreamCharSet LoadedCharSet() const { return loadedCharSet_; }

  // Which program's UTF-8 content check decides a file without a mark
  // (PARVANEMAIN's IsUTF8 unless set).
  Utf8ContentCheck ContentCheck() const { return contentCheck_; }
  void SetContentCheck(Utf8ContentCheck check) { contentCheck_ = check; }

 private:
  std::unique_ptr<TAnsiStringsAdapter> ansiView_;
  TStreamCharSet loadedCharSet_ = scsUtf16LE;
  Utf8ContentCheck contentCheck_ = Utf8ContentCheck::IsUTF8;
};

// What adding a text already present to a sorted list does (the class library's
// values: dupIgnore, dupAccept, dupError).
using classlib::TDuplicates;
using classlib::dupAccept;
using classlib::dupError;
using classlib::dupIgnore;

class TUniStringList : public TUniStrings {
 public:
  TUniStringList() = default;
  ~TUniStringList() override;

  std::u16string Get(int index) const override;
  int GetCount() const override { return static_cast<int>(items_.size()); }
  classlib::TObject* GetObject(int index) const override;
  // Put raises on a sorted list; PutObject is allowed there.
  void Put(int index, std::u16string_view s) override;
  void PutObject(int index, classlib::TObject* object) override;
  int GetCapacity() const override { return capacity_; }
  // Never below Count (the index error names the capacity asked for).
  void SetCapacity(int capacity) override;

  // Sorted lists insert in CompareStrings order and apply Duplicates to a text
  // already present; unsorted lists append.
  int Add(std::u16string_view s) override;
  int AddObject(std::u16string_view s, classlib::TObject* object) override;
  // Insert and InsertObject raise on a sorted list.
  void Insert(int index, std::u16string_view s) override;
  void InsertObject(int index, std::u16string_view s, classlib::TObject* object) override;
  void Delete(int index) override;
  void Clear() override;
  void Exchange(int index1, int index2) override;
  // Raises on a sorted list (before anything moves).
  void Move(int curIndex, int newIndex) override;

  // Locale comparison, respecting case only when CaseSensitive.
  int CompareStrings(std::u16string_view a, std::u16string_view b) const override;
  int IndexOf(std::u16string_view s) const override;
  int IndexOfName(std::u16string_view name) const override;

  // Halving search of a sorted list: true when s is present. index is its position
  // (with duplicates accepted, the first line not less than s) or, when absent,
  // where it would be inserted.
  bool Find(std::u16string_view s, int& index) const;
  void Sort();
  // compare(list, i, j): negative, 0 or positive. Does nothing on a sorted list or
  // one of fewer than two lines. The order of equal lines is not kept.
  using TUniStringListSortCompare = int (*)(TUniStringList& list, int index1, int index2);
  void CustomSort(TUniStringListSortCompare compare);

  bool Sorted() const { return sorted_; }
  // Switching Sorted on sorts the lines.
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool caseSensitive) { caseSensitive_ = caseSensitive; }

  // Fired before and after each change outside update blocks, and OnChange once
  // when the outermost update block ends.
  classlib::TNotifyEvent OnChange;
  classlib::TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool updating) override;
  virtual void Changed();
  virtual void Changing();
  virtual void InsertItem(int index, std::u16string_view s, classlib::TObject* object);

 private:
  struct Item {
    std::u16string text;
    classlib::TObject* object = nullptr;
  };

  void checkIndex(int index) const;
  void grow();
  void quickSort(int left, int right, TUniStringListSortCompare compare);

  bool updating_ = false;
  std::vector<Item> items_;
  int capacity_ = 0;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
};

}  // namespace parvane::widestr
