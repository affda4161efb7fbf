#pragma once
// NUL-terminated UTF-16 buffers, for callers that hand text to routines
// taking a character buffer and a length.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace parvane::widestr {

// Room for chars characters, with the buffer's total size in bytes kept in a
// 32-bit prefix in front of the returned address; freed with WideBufFree.
char16_t* WideBufAlloc(std::size_t chars);
void WideBufFree(char16_t* buffer);
// The buffer's total size in bytes (the prefix included).
std::uint32_t WideBufSize(const char16_t* buffer);
// A new buffer holding a copy of p with its NUL; null for null.
char16_t* WideBufNew(const char16_t* p);
// Characters before the NUL, and the address of the NUL.
std::size_t WideBufLength(const char16_t* p);
char16_t* WideBufEnd(char16_t* p);
// Moves count characters; the two areas may overlap. Answers dest.
char16_t* WideBufMove(char16_t* dest, const char16_t* source, std::size_t count);
// Copies up to max characters, stopping at source's NUL, and always writes a
// NUL after them. Answers dest.
char16_t* WideBufCopyMax(char16_t* dest, const char16_t* source, std::size_t max);
// Copies the whole text (up to a NUL in it) and a NUL. Answers dest.
char16_t* WideBufCopyText(char16_t* dest, std::u16string_view text);
// The address of the first c (the NUL itself counts when c is NUL), or null.
const char16_t* WideBufScan(const char16_t* p, char16_t c);
// The address of the text's last character; null for the empty text.
const char16_t* WideTextLastCharAddress(std::u16string_view text);

}  // namespace parvane::widestr
