#pragma once
// The Notes C API stand-in: the functions the Notes access classes call, with
// C linkage, over our own storage.
//
// How it is built
// ----------------
// * Handles. Every object handed to a caller is reached through a 32-bit
//   handle (types.h). Each kind lives in its own HandleTable (handles.h);
//   one counter numbers all of them, so a note handle given to a memory call is
//   refused rather than misread. Memory handles (memory.cpp) are growable byte
//   blocks: OSLockObject gives their address, which stays fixed while locked.
// * Text. Names and values cross the API in LMBCS (platform/text's Lmbcs);
//   OSTranslate converts to native (CP932) and UTF-16. notes.ini is a CP932
//   profile file (platform/os ProfileFile), section [Notes].
// * Times. TIMEDATE holds UTC hundredths and a Julian day, plus the writer's
//   zone and daylight flag in the top byte (timedate.h); TimeGMToLocal expands
//   in that stored zone, so a time reads back as its writer saw it.
// * Storage. A database is one SQLite file (storage.h has the schema): table
//   `dbinfo` (one row: title, replica ID, counters), `notes` (one row per note
//   ID, deletion stubs included), `items` (one row per item: ordinal, name,
//   flags, type, raw value bytes in the layouts of values.h), `objects`
//   (attachment bytes), `text_index` (folded text of summary text items, for
//   searches by item value) and `unread` (one row per user and unread note).
//   An open note is a copy in memory (note.h); NSFNoteUpdate writes it back in
//   one transaction.
#include <cstddef>

#include "platform/notesapi/status.h"
#include "platform/notesapi/types.h"

extern "C" {

// ---- Memory -------------------------------------------------------------
STATUS OSMemAlloc(WORD blockType, DWORD size, DHANDLE* retHandle);
// Grows or shrinks an unlocked block; new bytes are zero.
STATUS OSMemRealloc(DHANDLE handle, DWORD newSize);
STATUS OSMemGetSize(DHANDLE handle, DWORD* retSize);
// The block's address, or nullptr for an invalid handle. Locks nest.
void* OSLockObject(DHANDLE handle);
// False for an invalid handle or a block that is not locked.
BOOL OSUnlockObject(DHANDLE handle);
STATUS OSMemFree(DHANDLE handle);
// OSLockObject(id.pool) + id.block, checked against the block's size.
void* OSLockBlock(BLOCKID id);
void OSUnlockBlock(BLOCKID id);

// ---- Texts --------------------------------------------------------------
// The English text of a status (flag bits ignored) as LMBCS, cut to fit
// bufferLength including the NUL; returns its length, 0 for unknown codes.
WORD OSLoadString(HMODULE module, STATUS code, char* buffer, WORD bufferLength);

// ---- Session -------------------------------------------------------------
#define MAXPATH 256
// Starts the session. notes.ini is the first argument ending in ".ini" (a
// leading "=" allowed), else $NOTES_INI, else notes.ini in $NOTES_DATA, else
// beside argv[0]. The data folder is notes.ini's Directory, else the folder of
// notes.ini. ERR_NOTES_INI_NOT_FOUND when there is no notes.ini. Calling it
// again starts over with the new arguments. SIGINT is caught from here on and
// makes the default break handler report ERR_BREAK once.
STATUS NotesInitExtended(int argc, char** argv);
void NotesTerm(void);

#define OS_SIGNAL_CHECK_BREAK 5
// A break handler returns 0 to go on, anything else to stop; it is polled
// during searches and its status is what the search returns.
typedef STATUS (*OS_SIGNAL_HANDLER)(void);
OS_SIGNAL_HANDLER OSGetSignalHandler(WORD signal);
// Installs a handler and returns the one it replaces (nullptr: polling off).
OS_SIGNAL_HANDLER OSSetSignalHandler(WORD signal, OS_SIGNAL_HANDLER handler);

// The data folder (LMBCS) into a buffer of MAXPATH bytes; returns its length.
WORD OSGetDataDirectory(char* retPath);

// ---- notes.ini --------------------------------------------------------------
// The value of a [Notes] key as LMBCS, cut to bufferLength bytes including the
// NUL (at a character boundary); false when the key is missing.
BOOL OSGetEnvironmentString(const char* name, char* buffer, WORD bufferLength);
// Writes the value into notes.ini at once (other lines and comments stay as
// they are; an empty value keeps the key with nothing after "=").
void OSSetEnvironmentVariable(const char* name, const char* value);

// ---- Character sets ---------------------------------------------------------
enum : WORD {
  OS_TRANSLATE_NATIVE_TO_LMBCS = 0,
  OS_TRANSLATE_LMBCS_TO_NATIVE = 1,
  OS_TRANSLATE_LMBCS_TO_UNICODE = 20,  // UTF-16LE
  OS_TRANSLATE_UNICODE_TO_LMBCS = 23,
};
// Converts inLength bytes; returns the length written, cut at a character
// boundary to fit outLength. A NUL follows when there is room. Unknown modes
// write nothing and return 0.
DWORD OSTranslate(WORD mode, const char* in, DWORD inLength, char* out, DWORD outLength);

// ---- Times ------------------------------------------------------------------
void OSCurrentTIMEDATE(TIMEDATE* retTime);
// The zone now: minutes east of UTC without daylight saving, and 1 when
// daylight saving is in effect.
void OSCurrentTimeZone(int* retZone, int* retDst);
// Fills GM from the local fields, zone and dst; returns true on invalid fields.
BOOL TimeLocalToGM(TIME* time);
// Fills the local fields from GM in the zone stored in GM (setting zone and
// dst from it); returns true when GM is out of range.
BOOL TimeGMToLocal(TIME* time);
// -1, 0 or 1 by the UTC instants.
int TimeDateCompare(const TIMEDATE* a, const TIMEDATE* b);

}  // extern "C"
