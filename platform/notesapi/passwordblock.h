#pragma once
// The name of the POSIX shared-memory block through which the forwarding
// program hands the Notes password to the password add-in. Both sides take
// the name from here, so they always agree.
//
// The name carries the user's id: a block that another user's run made (and
// that this user can neither open nor remove) never stands in the way.
// $MIRETO_PWD_BLOCK names another block, so that tests can run side by side.
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace parvane::notesapi {

inline std::string passwordBlockName() {
  const char* name = std::getenv("MIRETO_PWD_BLOCK");
  if (name != nullptr && *name != '\0') return name;
  return "/MIRETO.PWD." + std::to_string(::geteuid());
}

}  // namespace parvane::notesapi
