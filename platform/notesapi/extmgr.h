#pragma once
// The extension manager and the password of the session's ID file.
#include <string>

#include "platform/notesapi/types.h"

namespace parvane::notesapi {

// NOERROR when the session's ID file needs no password or was unlocked;
// otherwise asks the password hooks (loading the add-ins of EXTMGR_ADDINS on
// first need): ERR_PROMPT_CANCELLED without an answer, ERR_WRONG_PASSWORD for
// a wrong one.
STATUS unlockSessionId();
// Forgets the unlocked state, the registrations and unloads the add-ins.
void resetExtensions();

}  // namespace parvane::notesapi
