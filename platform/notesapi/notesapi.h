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

}  // extern "C"
