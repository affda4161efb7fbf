#pragma once
// The dialogue as the log sees it: every line sent and received, in order,
// without its line end. A secret line (a credential) is still reported, so the
// log can show that it was sent, but its text is a fixed mask ("PASS ****",
// "****"): no tracer can leak what it never receives.
#include <functional>
#include <string_view>

namespace parvane::net {

enum class TraceDirection { Sent, Received };

using Tracer = std::function<void(TraceDirection, std::string_view line, bool secret)>;

inline constexpr std::string_view kSecretMask = "****";

}  // namespace parvane::net
