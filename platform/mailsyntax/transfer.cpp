/*
 * Undoes Base64, quoted-printable and the "Q" encoding in one pass over the input each. There is
 * no error result: a damaged escape is copied through as text, and characters foreign to Base64
 * are skipped.
 */
#include "platform/mailsyntax/transfer.h"

namespace parvane::mailsyntax {
namespace {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "=XX" at i as a byte, or -1.
int escapedByte(std::string_view in, std::size_t i) {
  // Both digits must lie inside the input, so "=4" at its end is no escape.
  if (i + 2 >= in.size()) return -1;
  const int high = hexValue(in[i + 1]), low = hexValue(in[i + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::string DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = base64Value(c);
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    // count is the number of bits still waiting, below 8 after each pass. "6A==" brings 12 bits:
    // one byte, 0xE8, goes out and the last 4 bits are dropped.
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::string DecodeQuotedPrintable(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '=') {
      out.push_back(in[i]);
      continue;
    }
    std::size_t j = i + 1;
    while (j < in.size() && (in[j] == ' ' || in[j] == '\t')) ++j;
    if (j == in.size() || in[j] == '\n' || (in[j] == '\r' && j + 1 < in.size() && in[j + 1] == '\n')) {
      // i is left on the last character of the break, and the loop's ++i moves on to the next
      // line. An "=" at the very end of the input is dropped too.
      i = j == in.size() ? j : (in[j] == '\r' ? j + 1 : j);  // a soft line break
      continue;
    }
    if (const int byte = escapedByte(in, i); byte >= 0) {
      out.push_back(static_cast<char>(byte));
      i += 2;
    } else {
      out.push_back('=');
    }
  }
  return out;
}

std::string DecodeQEncoding(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A real underscore arrives as "=5F".
    if (in[i] == '_') {
      out.push_back(' ');
    } else if (const int byte = in[i] == '=' ? escapedByte(in, i) : -1; byte >= 0) {
      out.push_back(static_cast<char>(byte));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

}  // namespace parvane::mailsyntax
