#pragma once
// Internal access to memory handles for the other parts of the stand-in.
#include <optional>
#include <string_view>

#include "platform/notesapi/types.h"

namespace parvane::notesapi {

// A new memory handle holding a copy of the bytes.
DHANDLE allocBlock(std::string_view bytes);
// The bytes of a memory handle (valid until it is changed or freed).
std::optional<std::string_view> blockBytes(DHANDLE h);
// The number of memory handles not yet freed (for leak checks in tests).
size_t liveBlocks();

}  // namespace parvane::notesapi
