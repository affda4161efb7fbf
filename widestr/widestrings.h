#pragma once
// The abstract list of wide (UTF-16) text lines, each with an optional object
// reference that the list neither owns nor frees.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/object.h"

namespace parvane::classlib {
class TStrings;
}

namespace parvane::widestr {

class TWideStrings : public classlib::TObject {
 public:
  static constexpr char16_t NameValueSeparator = u'=';

  TWideStrings() = default;
  TWideStrings(const TWideStrings&) = delete;
  TWideStrings& operator=(const TWideStrings&) = delete;

  // The storage, given by the concrete list.
  virtual std::u16string Get(int index) const = 0;
  virtual int GetCount() const = 0;
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;
  virtual void Insert(int index, std::u16string_view s) = 0;

  // In the base: no objects (nil, nothing stored), capacity = Count.
  virtual classlib::TObject* GetObject(int index) const;
  virtual void PutObject(int index, classlib::TObject* object);
  virtual int GetCapacity() const;
  virtual void SetCapacity(int capacity);

  // Line I becomes S, keeping its object (Delete, then InsertObject).
  virtual void Put(int index, std::u16string_view s);
  virtual int Add(std::u16string_view s);
  virtual int AddObject(std::u16string_view s, classlib::TObject* object);
  // Appends every line of the list with its object, in one update block.
  virtual void AddStrings(const TWideStrings& list);
  // The same for the lines of an ANSI list, widened from the system code page.
  virtual void AddStrings(const classlib::TStrings& list);
  // Clear, then the source's lines, delimiter and quote character, in one update block.
  virtual void Assign(const TWideStrings& source);
  virtual void Assign(const classlib::TStrings& source);
  // Dest.Assign(this list); an ANSI list is cleared and gets every line narrowed to
  // the system code page with its object, and the low bytes of the quote character
  // and the delimiter, inside its update block.
  virtual void AssignTo(TWideStrings& dest) const;
  virtual void AssignTo(classlib::TStrings& dest) const;
  virtual void InsertObject(int index, std::u16string_view s, classlib::TObject* object);
  virtual void Exchange(int index1, int index2);
  // Moves line Cur (with its object) to position New.
  virtual void Move(int curIndex, int newIndex);

  // Case-insensitive comparison in the user's locale: negative, 0 or positive.
  virtual int CompareStrings(std::u16string_view a, std::u16string_view b) const;
  virtual int IndexOf(std::u16string_view s) const;
  // The first line whose text before its first "=" equals name; -1 when none.
  virtual int IndexOfName(std::u16string_view name) const;
  virtual int IndexOfObject(const classlib::TObject* object) const;

  // Every line followed by CR LF; the empty text for an empty list.
  virtual std::u16string GetTextStr() const;
  // Replaces the lines by the pieces of the text: CR, LF, CR LF and U+2028 each end
  // a line (CR, LF or CR LF followed by U+2028 end just one), the first NUL ends the
  // text, and a break at the very end adds no empty line.
  virtual void SetTextStr(std::u16string_view text);
  // A copy of Text (the caller owns it).
  virtual std::u16string GetText() const;
  // Text := the NUL-terminated text in buffer (nullptr: no lines).
  virtual void SetText(const char16_t* buffer);

  int Count() const { return GetCount(); }
  std::u16string Text() const { return GetTextStr(); }

  // Same count and every line identical code unit for code unit (case matters);
  // objects are not compared.
  bool Equals(const TWideStrings& list) const;

  // Values[Name]: the text after "Name=" of the line IndexOfName finds, else empty.
  std::u16string GetValue(std::u16string_view name) const;
  // A non-empty value rewrites (or adds) the line as Name + "=" + value; the empty
  // value deletes the line found.
  void SetValue(std::u16string_view name, std::u16string_view value);

  // Update blocks nest; the list may hold back its notifications inside one.
  void BeginUpdate();
  void EndUpdate();

  char16_t Delimiter() const { return (definedMarks_ & kDelimiterDefined) ? delimiter_ : u','; }
  void SetDelimiter(char16_t c);
  char16_t QuoteChar() const { return (definedMarks_ & kQuoteCharDefined) ? quoteChar_ : u'"'; }
  void SetQuoteChar(char16_t c);

 protected:
  virtual void SetUpdateState(bool updating);
  int UpdateCount() const { return updateCount_; }

 private:
  static constexpr uint8_t kDelimiterDefined = 1;
  static constexpr uint8_t kQuoteCharDefined = 2;
  uint8_t definedMarks_ = 0;
  char16_t delimiter_ = u',';
  char16_t quoteChar_ = u'"';
  int updateCount_ = 0;
};

// Holds an update block open for its lifetime.
class UpdateBlock {
 public:
  explicit UpdateBlock(TWideStrings& list) : list_(list) { list_.BeginUpdate(); }
  ~UpdateBlock() { list_.EndUpdate(); }
  UpdateBlock(const UpdateBlock&) = delete;
  UpdateBlock& operator=(const UpdateBlock&) = delete;

 private:
  TWideStrings& list_;
};

// The errors of the lists ("リストのインデックスが範囲を超えています (%d)" ...).
[[noreturn]] void RaiseListIndexError(int index);
[[noreturn]] void RaiseSortedListError();
[[noreturn]] void RaiseDuplicateStringError();

}  // namespace parvane::widestr
