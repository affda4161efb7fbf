#pragma once
// Conversions between wide text and byte text in a Windows code page number.
#include <cstdint>
#include <string>
#include <string_view>

namespace parvane::widestr {

constexpr uint32_t CP_ACP = 0;  // the system ANSI code page: CP932 here
constexpr uint32_t CP_SHIFT_JIS = 932;
constexpr uint32_t CP_UTF7 = 65000;
constexpr uint32_t CP_UTF8 = 65001;

// The code page that conversions use when none is named: 0, the system ANSI code page.
uint32_t LayerDefaultCodePage();

// 0 and 932: the system's CP932 codec; 65000: UTF-7; 65001: UTF-8; any other
// number: the converter of that Windows code page (Windows-125x, ISO-8859-x,
// EUC, ISO-2022-JP, KOI8, IBM/OEM pages...). A code page that has no converter
// gives the empty text, as the platform conversion fails. What the code page
// cannot hold is written as "?".
std::u16string WideTextFromCodePage(std::string_view s, uint32_t codePage);
std::string WideTextToCodePage(std::u16string_view w, uint32_t codePage);

// UTF-8: a surrogate pair becomes one four-byte sequence and a lone surrogate
// EF BF BD; decoding accepts four-byte sequences (as surrogate pairs) and turns
// each malformed sequence into U+FFFD, keeping the text around it.
std::string WideTextToUtf8(std::u16string_view w);
std::u16string WideTextFromUtf8(std::string_view s);

// Swaps the two bytes of each code unit up to the first NUL code unit.
void SwapUtf16ByteOrder(std::u16string& text);

}  // namespace parvane::widestr
