/*
 * Each operation is a single forwarding call: the width conversions pass a fixed WidthMode to a
 * free function, and the encoding and MIME conversions run on a temporary TPzConv made for that
 * one call. No state therefore passes from one call to the next, and the shared instance has no
 * data members of its own.
 */
#include "mailtext/qelconvert.h"

#include "mailtext/jcharwidth.h"
#include "mailtext/pzconv.h"

namespace parvane::mailtext {

std::string TQelConvert::HanToZen(std::string_view text) { return HanToZenStr(text, WidthMode::Both); }
std::string TQelConvert::ZenToHan(std::string_view text) { return ZenToHanStr(text, WidthMode::Both); }
std::string TQelConvert::HanToZenAlnum(std::string_view text) { return HanToZenStr(text, WidthMode::Alnum); }
std::string TQelConvert::ZenToHanAlnum(std::string_view text) { return ZenToHanStr(text, WidthMode::Alnum); }
std::string TQelConvert::HanToZenKana(std::string_view text) { return HanToZenStr(text, WidthMode::Kana); }
std::string TQelConvert::ZenToHanKana(std::string_view text) { return ZenToHanStr(text, WidthMode::Kana); }
std::string TQelConvert::EucToSjis(std::string_view text) { return TPzConv().EucToSjis(text); }
std::string TQelConvert::JisToSjis(std::string_view text) { return TPzConv().JisToSjis(text); }
std::string TQelConvert::SjisToEuc(std::string_view text) { return TPzConv().SjisToEuc(text); }
std::string TQelConvert::SjisToJis(std::string_view text) { return TPzConv().SjisToJis(text); }
std::string TQelConvert::DecodeMimeHeader(std::string_view text) { return TPzConv().DecodeMimeHeader(text); }
std::string TQelConvert::EncodeMimeHeader(std::string_view text) { return TPzConv().EncodeMimeHeader(text); }
std::string TQelConvert::Base64Encode(std::string_view text) { return TPzConv().Base64Encode(text); }
std::string TQelConvert::Base64Decode(std::string_view text) { return TPzConv().Base64Decode(text); }

// The local static is built on the first call, and the language guarantees a single construction
// even when several threads arrive together. Callers get a reference and must not delete it.
TQelConvert& QelConvertInstance() {
  static TQelConvert instance;
  return instance;
}

}  // namespace parvane::mailtext
