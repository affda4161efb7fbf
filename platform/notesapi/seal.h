#pragma once
// Sealed notes. A sealed note carries "$Seal" (TYPE_SEAL): a 16-byte nonce and
// a 16-byte check of the key. Its ITEM_SEAL items (other than attachment
// descriptors) and its attachment objects are enciphered by XOR with a key
// stream: SHA-256 blocks of (seal key, nonce, label, block number), the label
// naming the item ("item", its name, which of that name) or the object
// ("object", its name). The seal key is the ID file's. This keeps sealed
// contents unreadable without the ID; it is not meant as strong cryptography.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesapi/storage.h"

namespace parvane::notesapi {

inline constexpr const char kSealItem[] = "$Seal";

struct SealHeader {
  std::string nonce;  // 16 bytes
  std::string check;  // 16 bytes
};

std::string sealCheck(std::string_view keyHex, std::string_view nonce);
std::string encodeSeal(std::string_view keyHex, std::string_view nonce);
std::optional<SealHeader> decodeSeal(std::string_view value);
std::string newNonce();
// Enciphers or deciphers (the same operation) `data` in place, `offset` bytes
// into the stream.
void sealCipher(std::string_view keyHex, std::string_view nonce, std::string_view label, char* data, size_t size,
                size_t offset = 0);
std::string itemLabel(std::string_view name, unsigned occurrence);
std::string objectLabel(std::string_view name);
// Enciphers or deciphers the sealed items among `items`, in order.
void cipherItems(std::string_view keyHex, std::string_view nonce, std::vector<ItemRecord>& items);
bool isSealedItem(const ItemRecord& item);

inline constexpr const char kSignatureItem[] = "$Signature";
// What a signature covers: the SHA-256 over every item flagged ITEM_SIGN
// except the signature, as name, NUL, type word and value, in order.
std::string signatureDigest(const std::vector<ItemRecord>& items);
// The "$Signature" value: the signer (LMBCS), NUL, the digest.
std::string signatureValue(std::string_view signer, const std::vector<ItemRecord>& items);

}  // namespace parvane::notesapi
