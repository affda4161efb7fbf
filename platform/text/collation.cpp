/*
 * Compares UTF-16 texts in Japanese order with an ICU collator, folding case beforehand if the
 * rule asks for it. localeCollator hands out one shared object per rule.
 */
#include "platform/text/collation.h"

#include <unicode/ucol.h>

#include "platform/text/casemap.h"
#include "platform/text/icu_error.h"

namespace parvane::text {

struct Collator::Impl {
  UCollator* col = nullptr;
  // The handle is still null if opening failed.
  ~Impl() {
    if (col) ucol_close(col);
  }
};

Collator::Collator(CaseRule rule) : impl_(std::make_unique<Impl>()), rule_(rule) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->col = ucol_open("ja", &status);
  checkIcu(status, "Japanese collator");
  ucol_setStrength(impl_->col, UCOL_IDENTICAL);
}

Collator::~Collator() = default;

int Collator::compare(std::u16string_view a, std::u16string_view b) const {
  // Declared outside the branch because a and b become views of them and must stay valid until the
  // return.
  std::u16string fa, fb;
  if (rule_ == CaseRule::Insensitive) {
    fa = foldCase(a);
    fb = foldCase(b);
    a = fa;
    b = fb;
  }
  UCollationResult r = ucol_strcoll(impl_->col, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                    static_cast<int32_t>(b.size()));
  if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  // Identical strength can still call canonically equivalent texts equal;
  // distinct code units must never compare equal.
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

const Collator& localeCollator(CaseRule rule) {
  // The first call builds both collators, whichever rule it asks for.
  static const Collator sensitive(CaseRule::Sensitive);
  static const Collator insensitive(CaseRule::Insensitive);
  return rule == CaseRule::Sensitive ? sensitive : insensitive;
}

}  // namespace parvane::text
