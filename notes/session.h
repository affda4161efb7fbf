#pragma once
// The Notes session of the process: where Notes lives, starting and ending the
// session, the break handler, and the notes.ini and path helpers around it.
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesapi/types.h"
#include "platform/os/registry.h"

namespace parvane::notes {

// Folders are Linux paths (UTF-8), as the file functions take them.
struct NotesFolders {
  std::string programFolder;  // each ends in a separator, or is empty
  std::string dataFolder;
};

// The program folder is the running program's own, unless Notes is registered
// under HKEY_LOCAL_MACHINE\Software\Lotus\Notes: then the "Path" and "DataPath"
// of its first subkey. When "nlnotes.exe" lies in the program's folder, the
// program runs inside Notes: its folder stays, the data folder is notes.ini's
// Directory.
NotesFolders FindNotesFolders();
NotesFolders FindNotesFolders(const std::string& ownFolder, const os::Registry& registry);

// The folders found when the session started.
const std::string& NotesProgramFolder();
const std::string& NotesDataFolder();

// notes.ini "Directory" with a trailing separator, empty when missing.
std::string GetNotesDataDirectory();

// Adds (wanted) or drops (not wanted) one trailing separator; an empty path
// stays empty. An added separator is "/" for a path written with "/" and no
// "\", else "\".
std::string SetTrailingBackslash(std::string path, bool wanted);

// "server!!file" for the Notes API (native text in and out); the server is
// passed as given (callers abbreviate it first).
std::string NotesNetPath(std::string_view server, std::string_view file);

// Starts the session with the process's own arguments (or the ones given),
// finds the folders and installs the break handler. A failing start raises
// ELotusNotes(status, "Initialization error: " + the status text + the
// notes.ini looked for and why it cannot be used). Starting again ends the
// running session first.
void StartNotesSession();
void StartNotesSession(const std::vector<std::string>& arguments);
// Puts back the break handler found at the start and ends the session; does
// nothing when no session was started here.
void EndNotesSession();
bool NotesSessionStarted();

// The break handler: ERR_BREAK (413) when the user asked to stop (the
// interrupt key) since the last call, else 0.
STATUS NotesBreakHandler();

// The session for the lifetime of an object.
class NotesSession {
 public:
  NotesSession() { StartNotesSession(); }
  explicit NotesSession(const std::vector<std::string>& arguments) { StartNotesSession(arguments); }
  ~NotesSession() { EndNotesSession(); }
  NotesSession(const NotesSession&) = delete;
  NotesSession& operator=(const NotesSession&) = delete;
};

}  // namespace parvane::notes
