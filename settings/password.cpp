#include "settings/password.h"

#include <optional>
#include <random>

#include "platform/text/cp932.h"

namespace parvane::settings {
namespace {

// Scrambling: every byte of the padded password is xor-ed with a key byte and
// with a random salt (2 hex digits per byte for an odd salt, 3 digits of the byte
// times 7 for an even one). A trailer holds the salt, salt xor the xor of all
// padded bytes (a one-byte checksum) and salt + the real length. Widths up to 255
// have a short trailer with a digit that tells the form; wider ones a long
// trailer of 4-digit fields whose salt always has bit 4 set, so the same digit
// position is odd there. Finally the hex digits A, 4, 9, E, D are swapped for
// other printable characters.
constexpr std::string_view kKey = "k3vq8zt0mw5rhx2pn7cd4fy1bg6sj9lae0ou3iw8tq5nx2rm7h";
constexpr int kShortFormMaxWidth = 255;

int keyByte(int position) {
  const int i = position % 50;
  return i == 0 ? 0 : static_cast<unsigned char>(kKey[i - 1]);
}

// At least `digits` upper-case hex digits.
std::string hex(int value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned v = static_cast<unsigned>(value); v != 0 || static_cast<int>(out.size()) < digits; v >>= 4) {
    out.insert(out.begin(), kDigits[v & 15]);
  }
  return out;
}

std::optional<int> parseHex(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

std::string substitute(std::string s, std::string_view from, std::string_view to) {
  for (char& c : s) {
    if (size_t i = from.find(c); i != std::string_view::npos) c = to[i];
  }
  return s;
}

int randomBelow(int limit) {
  static std::mt19937 rng(std::random_device{}());
  return std::uniform_int_distribution<int>(0, limit - 1)(rng);
}

}  // namespace

std::string EncodePassword(std::string_view plain, int width) { return EncodePassword(plain, width, randomBelow); }

std::string EncodePassword(std::string_view plain, int width, const SaltSource& saltSource) {
  if (width < 0) width = 0;
  if (plain.size() > static_cast<size_t>(width)) {
    throw EPasswordTooLong(u"パスワードが長すぎます(" + text::cp932ToUtf16(std::to_string(width)) +
                           u"バイト以内で指定して下さい)");
  }
  const bool longForm = width > kShortFormMaxWidth;
  int salt;
  if (longForm) {
    salt = saltSource(0x5000) + 0x1000;
    if ((salt & 16) == 0) salt += 16;
  } else {
    salt = saltSource(0xF00);
  }

  std::string padded(plain);
  padded.resize(static_cast<size_t>(width), ' ');
  int checksum = 0;
  std::string out;
  for (int i = 0; i < width; ++i) {
    const int b = static_cast<unsigned char>(padded[static_cast<size_t>(i)]);
    checksum ^= b;
    const int m = b ^ keyByte(i);
    out += salt & 1 ? hex((salt & 0xFF) ^ m, 2) : hex((salt & 0xFFF) ^ (m * 7), 3);
  }
  const int fieldDigits = longForm ? 4 : 3;
  if (!longForm) {
    int form = (salt & 15) % 13 + 2;
    if (form & 1) --form;
    out += hex(form, 1);
  }
  out += hex(salt, fieldDigits);
  out += hex(salt ^ checksum, fieldDigits);
  out += hex(salt + static_cast<int>(plain.size()), fieldDigits);
  return substitute(std::move(out), "A49ED", "$W&#O");
}

std::string DecodePassword(std::string_view stored) {
  const std::string s = substitute(std::string(stored), "$W&#O", "A49ED");
  const int length = static_cast<int>(s.size());
  if (length < 10) return {};
  // The digit 9 places from the end: the form digit of a short text (even), the
  // third salt digit of a long one (odd).
  const std::optional<int> formDigit = parseHex(s.substr(static_cast<size_t>(length - 10), 1));
  if (!formDigit) return {};
  const bool longForm = *formDigit & 1;
  if (longForm && length < 12) return {};
  const int fieldDigits = longForm ? 4 : 3;
  const int trailer = longForm ? 12 : 10;
  auto field = [&](int fromEnd) { return s.substr(static_cast<size_t>(length - fromEnd), fieldDigits); };
  const std::string saltText = field(longForm ? 12 : 9);
  const std::string checksumText = field(longForm ? 8 : 6);
  const std::optional<int> salt = parseHex(saltText);
  const std::optional<int> lengthField = parseHex(field(longForm ? 4 : 3));
  if (!salt || !lengthField || !parseHex(checksumText)) return {};
  const int groupSize = *formDigit == 0 ? 3 : (*salt & 1 ? 2 : 3);

  auto groupValue = [&](int c) -> std::optional<int> {
    const int at = c * groupSize;
    if (at + groupSize > length) return std::nullopt;
    std::optional<int> v = parseHex(s.substr(static_cast<size_t>(at), static_cast<size_t>(groupSize)));
    if (!v) return std::nullopt;
    return groupSize == 2 ? *v ^ (*salt & 0xFF) : (*v ^ (*salt & 0xFFF)) / 7;
  };

  const int plainLength = *lengthField - *salt;
  std::string plain;
  for (int c = 0; c < plainLength; ++c) {
    std::optional<int> m = groupValue(c);
    if (!m) return {};
    plain.push_back(static_cast<char>((*m ^ keyByte(c)) & 0xFF));
  }
  int checksum = 0;
  for (int d = 0; d < (length - trailer) / groupSize; ++d) {
    std::optional<int> m = groupValue(d);
    if (!m) return {};
    checksum ^= *m ^ keyByte(d);
  }
  if (hex(*salt ^ checksum, fieldDigits) != checksumText) return {};
  return plain;
}

}  // namespace parvane::settings
