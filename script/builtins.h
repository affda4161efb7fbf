#pragma once
// The routines every TPoorPascal declares for itself.
#include <span>
#include <string_view>

namespace parvane::script {

// Their prototype lines, in the order they are declared. Indexes $0001-$0003
// are procedures, $1001-$100B String functions, $2001-$200A Integer functions
// and $3001-$3003 Real functions.
std::span<const std::string_view> builtInPrototypes();

}  // namespace parvane::script
