#pragma once
// Reading and writing PARVANE.ini through the settings store, key by key as the
// key table lists them.
#include "settings/inigt.h"
#include "settings/settingkeys.h"

namespace parvane::settings {

// Sets the store up as both programs use it: "PARVANE.ini" in the program
// folder, double-quote fences, INI mode.
void ConfigureSettingsStore(TIniGT& store);

// What the forwarding program reads at start-up: every key but TESTMAILADRS,
// absent keys keeping MainDefaults(). Passwords are unscrambled. The sender,
// every non-empty recipient line and the title-only recipient are enclosed in
// angle brackets unless they already begin with "<" and end with ">".
ParvaneSettings ReadMainSettings(const TIniGT& store);

// What the settings window reads when it opens: every key but CB_SJ2J_MODE,
// absent keys keeping ConfigDefaults(). A scrambled password that unscrambles to
// more bytes than its width is shown as empty.
ParvaneSettings ReadConfigSettings(const TIniGT& store);

// Both readers take the recipients alike: RCPTTOS into the list; when MAILFROM
// is empty, the legacy RCPTTO becomes the sender and, when not empty, one more
// line of the list.

// The settings window's save: every key it reads, in table order, RCPTTO
// empty. Everything is checked before the first key is written: a password
// longer than its width throws EPasswordTooLong, a wrap column that is not a
// number classlib::EConvertError.
void WriteConfigSettings(TIniGT& store, const ParvaneSettings& settings);

AbendLog ReadAbendLog(const TIniGT& store);
void WriteAbendLog(TIniGT& store, const AbendLog& abend);
void EraseAbendLog(TIniGT& store);

}  // namespace parvane::settings
