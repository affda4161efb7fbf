/*
 * Replaces registered secrets in text by a fixed mask, trying them from longest to shortest.
 */
#include "platform/net/secretmask.h"

#include <algorithm>

#include "platform/net/tracer.h"

namespace parvane::net {

void SecretMask::Add(std::string_view secret) {
  // An empty secret would match at every position, and Mask would insert masks without end.
  if (secret.empty()) return;
  secrets_.emplace_back(secret);
  // Longest first, so a secret containing another is masked whole.
  std::sort(secrets_.begin(), secrets_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void SecretMask::Clear() { secrets_.clear(); }

std::string SecretMask::Mask(std::string_view text) const {
  std::string out(text);
  for (const std::string& secret : secrets_) {
    // The search resumes behind the inserted mask, so the mask's own characters are not matched
    // again.
    for (std::size_t at = out.find(secret); at != std::string::npos;
         at = out.find(secret, at + kSecretMask.size())) {
      out.replace(at, secret.size(), kSecretMask);
    }
  }
  return out;
}

Reply SecretMask::Mask(const Reply& reply) const {
  if (secrets_.empty()) return reply;
  std::vector<std::string> lines;
  lines.reserve(reply.Lines().size());
  for (const std::string& line : reply.Lines()) lines.push_back(Mask(line));
  // The first line is masked separately because the reply stores it apart from its texts.
  return Reply(reply.Code(), std::move(lines), Mask(reply.First()));
}

}  // namespace parvane::net
