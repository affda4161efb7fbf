#pragma once
// String lists of "ANSI" (CP932) lines, each line carrying an optional object
// reference that the list never owns: the abstract TStrings and the concrete
// TStringList.
//
// Comparisons (IndexOf, IndexOfName, Values, sorting) are the locale
// comparisons of ansistr.h on the decoded text: case-insensitive unless a
// TStringList is made case-sensitive.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/object.h"

namespace parvane::classlib {

class TStream;

class TStrings : public TObject {
 public:
  // The line access that every list provides.
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;
  virtual void Put(int index, std::string_view s);
  virtual TObject* GetObject(int index) const;
  virtual void PutObject(int index, TObject* object);
  virtual void Insert(int index, std::string_view s) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;

  std::string Strings(int index) const { return Get(index); }
  std::string operator[](int index) const { return Get(index); }
  TObject* Objects(int index) const { return GetObject(index); }

  // Returns the new line's index.
  virtual int Add(std::string_view s);
  virtual int AddObject(std::string_view s, TObject* object);
  virtual void InsertObject(int index, std::string_view s, TObject* object);
  // Appends every line of list with its object, in one update block.
  void AddStrings(const TStrings& list);
  // Replaces the lines with source's (and takes its delimiter and quote).
  void Assign(const TStrings& source);
  virtual void Exchange(int index1, int index2);
  void Move(int curIndex, int newIndex);

  // First index whose line compares equal (CompareStrings), else -1.
  virtual int IndexOf(std::string_view s) const;
  // First index whose line has "=" and whose text before it compares equal to name, else -1.
  virtual int IndexOfName(std::string_view name) const;
  int IndexOfObject(const TObject* object) const;
  // Same count and byte-identical lines; objects are not compared.
  bool Equals(const TStrings& other) const;

  // Name=value lines. Values: the text after the first "=" of the line found by
  // IndexOfName, else empty. SetValue with a non-empty value replaces that line
  // by name + "=" + value (adding one when there is none); an empty value
  // deletes the line.
  std::string Names(int index) const;
  std::string Values(std::string_view name) const;
  void SetValue(std::string_view name, std::string_view value);

  // Every line followed by CR LF. Setting splits at CR, LF or CR LF; the text
  // ends at its first NUL; a break at the very end adds no empty line.
  std::string Text() const;
  void SetText(std::string_view text);

  // Delimited text: a line is quoted (AnsiQuotedStr) when it holds a control
  // character, a space, the quote or the delimiter; a list of one empty line is
  // written as two quotes. Reading splits at the delimiter and at runs of
  // spaces and control characters outside quotes.
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(char c) { quoteChar_ = c; }
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  // Delimited text with "," and the double quote, whatever Delimiter and QuoteChar are.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  // Text as CP932 bytes, no conversion. Loading reads from the stream position
  // to its end; saving writes Text.
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  // Update blocks nest; the outermost one calls SetUpdateState(true) on entry
  // and SetUpdateState(false) on exit.
  void BeginUpdate();
  void EndUpdate();

 protected:
  virtual int CompareStrings(std::string_view a, std::string_view b) const;
  virtual void SetUpdateState(bool updating);
  int UpdateCount() const { return updateCount_; }

 private:
  char delimiter_ = ',';
  char quoteChar_ = '"';
  int updateCount_ = 0;
};

enum TDuplicates : std::uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class TStringList : public TStrings {
 public:
  TStringList() = default;
  ~TStringList() override;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Get(int index) const override;
  // Raises on a sorted list.
  void Put(int index, std::string_view s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* object) override;
  // Raises on a sorted list.
  void Insert(int index, std::string_view s) override;
  void InsertObject(int index, std::string_view s, TObject* object) override;
  void Delete(int index) override;
  void Clear() override;
  void Exchange(int index1, int index2) override;
  // Room for this many lines without moving the list again (never shrinks it).
  void SetCapacity(int capacity) { items_.reserve(static_cast<std::size_t>(std::max(capacity, 0))); }

  // Sorted lists insert in order and apply Duplicates to a line already present.
  int Add(std::string_view s) override;
  int AddObject(std::string_view s, TObject* object) override;
  int IndexOf(std::string_view s) const override;

  // Halving search of a sorted list: true when s is present; index is its
  // position (the first of equal lines when duplicates are accepted) or where
  // it would be inserted.
  bool Find(std::string_view s, int& index) const;
  void Sort();
  // compare(list, i, j): negative, 0 or positive. Does nothing on a sorted list.
  using TStringListSortCompare = int (*)(TStringList& list, int index1, int index2);
  void CustomSort(TStringListSortCompare compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool caseSensitive);

  // Fired before and after each change, and once around an update block.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  int CompareStrings(std::string_view a, std::string_view b) const override;
  void SetUpdateState(bool updating) override;

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };

  void checkIndex(int index) const;
  void checkNotSorted() const;
  void insertItem(int index, std::string_view s, TObject* object);
  void quickSort(int left, int right, TStringListSortCompare compare);
  void changed();
  void changing();

  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
};

}  // namespace parvane::classlib
