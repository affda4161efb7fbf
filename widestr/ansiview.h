#pragma once
// The ANSI view of a wide string list: a class-library TStrings whose lines
// are the wide list's lines narrowed to a code page, and whose changes are
// widened back into the wide list.
#include <cstdint>

#include "platform/classlib/stringlist.h"

namespace parvane::widestr {

class TWideStrings;

// An ANSI list that also reads and writes its text in a code page it is given.
class TAnsiStrings : public classlib::TStrings {
 public:
  // Replaces the lines with the bytes from the stream position to its end,
  // widened from codePage.
  virtual void LoadFromStreamInCodePage(classlib::TStream& stream, uint32_t codePage) = 0;
  // Writes Text narrowed to codePage.
  virtual void SaveToStreamInCodePage(classlib::TStream& stream, uint32_t codePage) const = 0;
};

class TAnsiStringsAdapter : public TAnsiStrings {
 public:
  // Shows list (not owned) in codePage; 0 is the layer's default code page.
  explicit TAnsiStringsAdapter(TWideStrings& list, uint32_t codePage = 0) : list_(list), codePage_(codePage) {}

  uint32_t ViewCodePage() const;

  int Count() const override;
  std::string Get(int index) const override;
  void Put(int index, std::string_view s) override;
  classlib::TObject* GetObject(int index) const override;
  void PutObject(int index, classlib::TObject* object) override;
  void Insert(int index, std::string_view s) override;
  void Delete(int index) override;
  void Clear() override;

  void LoadFromStreamInCodePage(classlib::TStream& stream, uint32_t codePage) override;
  void SaveToStreamInCodePage(classlib::TStream& stream, uint32_t codePage) const override;

 protected:
  // Update blocks of the view are update blocks of the wide list.
  void SetUpdateState(bool updating) override;

 private:
  TWideStrings& list_;
  uint32_t codePage_;
};

}  // namespace parvane::widestr
