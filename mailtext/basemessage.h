#pragma once
// A mail message or part as header lines and body lines (wide text).
#include <memory>
#include <string>
#include <string_view>

#include "platform/classlib/object.h"
#include "widestr/unistrings.h"

namespace parvane::mailtext {

class TBaseMessage : public classlib::TObject {
 public:
  TBaseMessage();
  ~TBaseMessage() override;
  TBaseMessage(const TBaseMessage&) = delete;
  TBaseMessage& operator=(const TBaseMessage&) = delete;

  // One header line per entry; continuation lines (starting with a blank or a
  // tab) are entries of their own.
  widestr::TUniStringList& Header() { return *header_; }
  const widestr::TUniStringList& Header() const { return *header_; }
  widestr::TUniStringList& Body() { return *body_; }
  const widestr::TUniStringList& Body() const { return *body_; }

  // The value of the first line "Name: " (name compared ignoring case) with
  // its continuation lines appended, their leading blanks and tabs removed.
  std::u16string GetHeader(std::string_view name) const;
  // Removes the field's line and its continuation lines.
  void DeleteHeader(std::string_view name);
  // Replaces the field by "Name: Value" as the last header line.
  void SetHeader(std::string_view name, std::u16string_view value);

  // Lines up to the first empty one are the header, the rest (after it) the body.
  virtual void LoadFromLines(const widestr::TUniStringList& lines);

 private:
  int findHeader(std::string_view name) const;

  std::unique_ptr<widestr::TUniStringList> header_;
  std::unique_ptr<widestr::TUniStringList> body_;
};

}  // namespace parvane::mailtext
