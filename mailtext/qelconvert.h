#pragma once
// The process-wide conversion object: fixed conversions behind virtual
// operations. The first six convert character widths (jcharwidth.h); the
// others are each done by a TPzConv with the default properties.
#include <string>
#include <string_view>

namespace parvane::mailtext {

class TQelConvert {
 public:
  virtual ~TQelConvert() = default;

  // Letters, digits, signs and katakana; the Alnum pair ASCII only, the Kana pair katakana only.
  virtual std::string HanToZen(std::string_view text);
  virtual std::string ZenToHan(std::string_view text);
  virtual std::string HanToZenAlnum(std::string_view text);
  virtual std::string ZenToHanAlnum(std::string_view text);
  virtual std::string HanToZenKana(std::string_view text);
  virtual std::string ZenToHanKana(std::string_view text);
  virtual std::string EucToSjis(std::string_view text);
  virtual std::string JisToSjis(std::string_view text);
  virtual std::string SjisToEuc(std::string_view text);
  virtual std::string SjisToJis(std::string_view text);
  virtual std::string DecodeMimeHeader(std::string_view text);
  virtual std::string EncodeMimeHeader(std::string_view text);
  virtual std::string Base64Encode(std::string_view text);
  virtual std::string Base64Decode(std::string_view text);
};

// The one instance, alive for the whole run.
TQelConvert& QelConvertInstance();

}  // namespace parvane::mailtext
