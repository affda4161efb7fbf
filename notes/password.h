#pragma once
// Hands the Notes password to the password add-in: the add-in is listed in
// notes.ini EXTMGR_ADDINS for the run, and reads the password from a shared
// memory block (one per user, "/MIRETO.PWD.<uid>"; 255 bytes, mode 0600: the
// NUL-terminated native password at offset 0).
#include <string>
#include <string_view>

namespace parvane::notes {

inline constexpr const char* kPasswordAddinName = "MIRETO.DLL";
inline constexpr std::size_t kPasswordBlockSize = 255;

// The block's name: $MIRETO_PWD_BLOCK when set (tests side by side), else
// "/MIRETO.PWD." followed by the user's id; the add-in finds it the same way.
std::string PasswordBlockName();

// Copies the add-in into the Notes data folder (from sourcePath, or when that
// is empty from the data folder itself or the program folder) and lists it in
// EXTMGR_ADDINS unless it is listed. False when there is no add-in file.
bool InstallPasswordAddin(std::string_view sourcePath);
// Takes every entry naming the add-in out of EXTMGR_ADDINS (the file stays).
void UninstallPasswordAddin();

// EXTMGR_ADDINS with the add-in added or removed. Entries are whole names
// between commas, compared ignoring case; the rest of the text stays as written.
std::string AddinListWith(std::string_view entry);
std::string AddinListWithout(std::string_view entry);

// Writes the password (cut to 254 bytes) into the block, creating it for
// this thread when needed; raises EInOutError "Cannot create a memory file"
// when it cannot be made. With verify, asks Notes whether the password opens
// the ID file: false for a wrong password.
bool SetNotesPassword(std::string_view password, bool verify);
// Closes this thread's block (the block itself stays for the add-in).
void CloseNotesPasswordBlock();
// Closes and removes the block; also done on SIGTERM once a block was made.
void RemoveNotesPasswordBlock();

}  // namespace parvane::notes
