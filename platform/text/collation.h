#pragma once
// Locale string comparison (the user's default locale is Japanese).
#include <memory>
#include <string_view>

namespace parvane::text {

enum class CaseRule { Sensitive, Insensitive };

class Collator {
 public:
  // Japanese collation through ICU.
  explicit Collator(CaseRule rule);
  ~Collator();
  Collator(const Collator&) = delete;
  Collator& operator=(const Collator&) = delete;

  // Negative, 0 or positive. Case-sensitive comparison never calls two
  // different texts equal (identical strength with a code-unit tie-break);
  // case-insensitive comparison folds case first.
  int compare(std::u16string_view a, std::u16string_view b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  CaseRule rule_;
};

// The shared collators of the process (created on first use, thread-safe to read).
const Collator& localeCollator(CaseRule rule);

}  // namespace parvane::text
