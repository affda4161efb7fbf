/*
 * Derives a key check, a key stream and a signature digest from SHA-256, and applies the stream to
 * note items. cipherItems() picks the sealed items, gives each its own label and hands its bytes
 * to sealCipher(), which changes them in place; running it again with the same key, nonce and
 * labels restores them.
 */
#include "platform/notesapi/seal.h"

#include <map>
#include <random>

#include "platform/notesapi/values.h"

#include "platform/notesapi/sha256.h"

namespace parvane::notesapi {

std::string sealCheck(std::string_view keyHex, std::string_view nonce) {
  auto digest = sha256("check\n" + std::string(keyHex) + std::string(nonce));
  return std::string(reinterpret_cast<const char*>(digest.data()), 16);
}

std::string encodeSeal(std::string_view keyHex, std::string_view nonce) {
  return std::string(nonce) + sealCheck(keyHex, nonce);
}

// Checks only the size; comparing the check with sealCheck() is up to the caller.
std::optional<SealHeader> decodeSeal(std::string_view value) {
  if (value.size() != 32) return std::nullopt;
  return SealHeader{std::string(value.substr(0, 16)), std::string(value.substr(16))};
}

std::string newNonce() {
  std::random_device random;
  std::string out(16, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

void sealCipher(std::string_view keyHex, std::string_view nonce, std::string_view label, char* data, size_t size,
                size_t offset) {
  std::string prefix = std::string(keyHex) + '\n' + std::string(nonce) + std::string(label) + '\n';
  // An offset lets a caller start inside the stream: at 40, block 1 is hashed and used from its
  // byte 8, then block 2 from byte 0.
  size_t block = offset / 32;
  size_t done = 0;
  while (done < size) {
    std::string input = prefix;
    for (int i = 0; i < 8; ++i) input.push_back(static_cast<char>(block >> (8 * i)));
    auto stream = sha256(input);
    size_t start = (offset + done) % 32;
    for (size_t k = start; k < 32 && done < size; ++k) data[done++] ^= static_cast<char>(stream[k]);
    ++block;
  }
}

std::string itemLabel(std::string_view name, unsigned occurrence) {
  return "item\n" + std::string(name) + '\n' + std::to_string(occurrence);
}

std::string objectLabel(std::string_view name) { return "object\n" + std::string(name); }

std::string signatureDigest(const std::vector<ItemRecord>& items) {
  std::string covered;
  for (const ItemRecord& item : items) {
    // The signature is skipped because its own value contains this digest.
    if (!(item.flags & ITEM_SIGN) || itemNameEquals(item.name, kSignatureItem)) continue;
    covered += item.name;
    covered.push_back('\0');
    covered += rawValue(item.type, item.value);
  }
  auto digest = sha256(covered);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string signatureValue(std::string_view signer, const std::vector<ItemRecord>& items) {
  return std::string(signer) + '\0' + signatureDigest(items);
}

bool isSealedItem(const ItemRecord& item) {
  return (item.flags & ITEM_SEAL) && item.type != TYPE_OBJECT && !itemNameEquals(item.name, kSealItem);
}

// Names are folded to upper case, so "Body" and "BODY" share one count. Only sealed items are
// counted, so deciphering needs the same sealed items in the same order.
void cipherItems(std::string_view keyHex, std::string_view nonce, std::vector<ItemRecord>& items) {
  std::map<std::string, unsigned> seen;
  for (ItemRecord& item : items) {
    if (!isSealedItem(item)) continue;
    std::string folded = item.name;
    for (char& c : folded)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    sealCipher(keyHex, nonce, itemLabel(folded, seen[folded]++), item.value.data(), item.value.size());
  }
}

}  // namespace parvane::notesapi
