#pragma once
// The ID file: a CP932 profile file with one section,
//   [ID]
//   UserName=CN=Taro Yamada/O=Acme
//   Salt=<32 hex digits>
//   PasswordHash=<64 hex digits>   (missing or empty: no password)
//   SealKey=<64 hex digits>        (the key sealed notes are enciphered with)
// The hash is SHA-256 applied 4096 times, first to the salt's bytes followed
// by the password's LMBCS bytes, then to each result.
#include <optional>
#include <string>
#include <string_view>

namespace parvane::notesapi {

struct IdFile {
  std::string userName;  // LMBCS
  std::string salt;      // hex
  std::string passwordHash;  // hex; empty when the ID has no password
  std::string sealKey;       // hex; empty for an ID that cannot seal
};

std::optional<IdFile> loadIdFile(const std::string& path);
// Writes an ID file (a new random salt); an empty password means none.
void writeIdFile(const std::string& path, std::u16string_view userName, std::string_view lmbcsPassword);
std::string passwordHash(std::string_view saltHex, std::string_view lmbcsPassword);
// The session's ID file (notes.ini KeyFilename, relative to the data folder),
// empty when notes.ini names none.
std::string sessionIdFilePath();

}  // namespace parvane::notesapi
