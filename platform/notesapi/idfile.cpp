/*
 * Reads and writes the profile file that holds a user's name, password hash and seal key, and
 * finds the path of the session's own one. Writing and checking a password must both go through
 * passwordHash with the same salt text, or the results differ.
 */
#include "platform/notesapi/idfile.h"

#include <random>

#include "platform/notesapi/session.h"
#include "platform/notesapi/sha256.h"
#include "platform/os/paths.h"
#include "platform/os/profile.h"
#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"

namespace parvane::notesapi {
namespace {

constexpr int kHashRounds = 4096;

std::string hex(const std::uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

}  // namespace

// The salt enters as its hex text, not as the bytes it stands for. The first digest is made before
// the loop, which therefore starts at 1 to reach 4096 in total; later rounds hash the 32 raw
// digest bytes, and only the last becomes hex.
std::string passwordHash(std::string_view saltHex, std::string_view lmbcsPassword) {
  auto digest = sha256(std::string(saltHex) + std::string(lmbcsPassword));
  for (int i = 1; i < kHashRounds; ++i)
    digest = sha256(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return hex(digest.data(), digest.size());
}

std::optional<IdFile> loadIdFile(const std::string& path) {
  if (!os::fileExists(path)) return std::nullopt;
  // UserName is the one required entry; the others default to empty strings.
  auto user = os::readPrivateProfileValue("ID", "UserName", path);
  if (!user) return std::nullopt;
  IdFile id;
  id.userName = text::cp932ToLmbcs(os::stripProfileQuotes(*user)).bytes();
  id.salt = os::readPrivateProfileValue("ID", "Salt", path).value_or("");
  id.passwordHash = os::readPrivateProfileValue("ID", "PasswordHash", path).value_or("");
  id.sealKey = os::readPrivateProfileValue("ID", "SealKey", path).value_or("");
  return id;
}

void writeIdFile(const std::string& path, std::u16string_view userName, std::string_view lmbcsPassword) {
  os::ProfileFile file;
  file.setValue(u"ID", u"UserName", userName);
  std::random_device random;
  std::uint8_t key[32];
  for (auto& b : key) b = static_cast<std::uint8_t>(random());
  file.setAnsiValue("ID", "SealKey", hex(key, sizeof key));
  // Without a password neither Salt nor PasswordHash is written, which loadIdFile returns as empty
  // strings.
  if (!lmbcsPassword.empty()) {
    std::uint8_t salt[16];
    for (auto& b : salt) b = static_cast<std::uint8_t>(random());
    std::string saltHex = hex(salt, sizeof salt);
    file.setAnsiValue("ID", "Salt", saltHex);
    file.setAnsiValue("ID", "PasswordHash", passwordHash(saltHex, lmbcsPassword));
  }
  file.save(path);
}

std::string sessionIdFilePath() {
  auto keyFile = iniValue("KeyFilename");
  if (!keyFile || keyFile->empty()) return {};
  std::string path = os::resolveAnsiPath(*keyFile);
  // An absolute KeyFilename is used as resolved; only a relative one is joined to the data folder.
  if (!os::isAbsolutePath(path)) path = os::resolvePath(os::joinPath(dataFolder(), path));
  return path;
}

}  // namespace parvane::notesapi
