/*
 * Keeps the byte size of a heap block in 32 bits just ahead of the characters handed out. Freeing
 * and size queries step back over that prefix, so they need an address that came from the
 * allocator. The copying and scanning routines work on plain pointers and check no capacity.
 */
#include "widestr/widebuf.h"

#include <cstring>
#include <new>

namespace parvane::widestr {
namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

}  // namespace

char16_t* WideBufAlloc(std::size_t chars) {
  // Ten characters give 4 + 10 * 2 = 24 bytes; the caller counts the NUL in chars.
  const std::size_t bytes = kPrefix + chars * sizeof(char16_t);
  if (bytes > UINT32_MAX) throw std::bad_alloc();
  auto* block = static_cast<unsigned char*>(::operator new(bytes));
  const auto size = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &size, kPrefix);
  return reinterpret_cast<char16_t*>(block + kPrefix);
}

void WideBufFree(char16_t* buffer) {
  if (buffer) ::operator delete(reinterpret_cast<unsigned char*>(buffer) - kPrefix);
}

std::uint32_t WideBufSize(const char16_t* buffer) {
  std::uint32_t size;
  std::memcpy(&size, reinterpret_cast<const unsigned char*>(buffer) - kPrefix, kPrefix);
  return size;
}

char16_t* WideBufNew(const char16_t* p) {
  if (!p) return nullptr;
  const std::size_t length = WideBufLength(p);
  char16_t* copy = WideBufAlloc(length + 1);
  return WideBufMove(copy, p, length + 1);
}

std::size_t WideBufLength(const char16_t* p) { return std::char_traits<char16_t>::length(p); }

char16_t* WideBufEnd(char16_t* p) { return p + WideBufLength(p); }

char16_t* WideBufMove(char16_t* dest, const char16_t* source, std::size_t count) {
  std::memmove(dest, source, count * sizeof(char16_t));
  return dest;
}

// dest needs room for max + 1 characters: "abcde" with max 3 writes "abc" and a NUL. The bound is
// tested before source is read, so source needs no NUL within max.
char16_t* WideBufCopyMax(char16_t* dest, const char16_t* source, std::size_t max) {
  std::size_t n = 0;
  while (n < max && source[n] != u'\0') ++n;
  WideBufMove(dest, source, n);
  dest[n] = u'\0';
  return dest;
}

char16_t* WideBufCopyText(char16_t* dest, std::u16string_view text) {
  return WideBufCopyMax(dest, text.data(), text.size());
}

const char16_t* WideBufScan(const char16_t* p, char16_t c) {
  for (;; ++p) {
    // Testing c before the NUL lets a search for NUL succeed.
    if (*p == c) return p;
    if (*p == u'\0') return nullptr;
  }
}

const char16_t* WideTextLastCharAddress(std::u16string_view text) {
  return text.empty() ? nullptr : text.data() + text.size() - 1;
}

}  // namespace parvane::widestr
