#pragma once
// STATUS values of the stand-in. A STATUS is 16 bits, 0 on success; the low 14
// bits are the error number that OSLoadString explains, the two high bits are
// flags that callers strip (STATUS & ERR_MASK).
//
// Six values are fixed because callers test for them; all others are ours.
#include "platform/notesapi/types.h"

extern "C" {

#define NOERROR ((STATUS)0)
#define ERR_MASK 0x3FFF
#define ERR(status) ((status) & ERR_MASK)

enum : STATUS {
  // Fixed values.
  ERR_BREAK = 413,                 // the break handler asked to stop
  ERR_NOTE_DELETED = 0x0225,       // the note is a deletion stub
  ERR_ITEM_NOT_FOUND = 546,        // no item of that name
  ERR_WRONG_PASSWORD = 0x1908,     // the ID file's password does not match
  ERR_MIME_NO_DATA = 0x3AF9,       // the MIME entity has no decodable data
  ERR_PROMPT_CANCELLED = 0x9728,   // nobody answered the password prompt

  // Ours.
  ERR_NOT_INITIALIZED = 0x0301,
  ERR_INVALID_HANDLE = 0x0302,
  ERR_INVALID_PARAMETER = 0x0303,
  ERR_NO_MEMORY = 0x0304,
  ERR_HANDLE_LOCKED = 0x0305,
  ERR_BUFFER_TOO_SMALL = 0x0306,
  ERR_NOTES_INI_NOT_FOUND = 0x0307,
  ERR_NO_SUCH_DATABASE = 0x0308,
  ERR_SERVER_NOT_RESPONDING = 0x0309,
  ERR_NOT_A_DATABASE = 0x030A,
  ERR_DATABASE_IO = 0x030B,
  ERR_DATABASE_BUSY = 0x030C,
  ERR_DATABASE_TOO_NEW = 0x030D,
  ERR_NOTE_NOT_FOUND = 0x030E,
  ERR_VALUE_TOO_LARGE = 0x030F,
  ERR_BAD_VALUE = 0x0310,
  ERR_WRONG_ITEM_TYPE = 0x0311,
  ERR_BAD_NAME = 0x0312,
  ERR_TIME_OUT_OF_RANGE = 0x0313,
  ERR_ID_NOT_FOUND = 0x0314,
  ERR_ID_EXISTS = 0x0315,
  ERR_BAD_TRANSLATE_MODE = 0x0316,
  ERR_INI_WRITE = 0x0317,
  ERR_DATABASE_CLOSED = 0x0318,
  ERR_NOT_UNREAD_TABLE = 0x0319,
  ERR_NO_ID_FILE = 0x031A,
  ERR_BAD_COMPOSITE = 0x031B,
  ERR_NO_SUCH_FILE = 0x031C,
  ERR_ATTACHMENT_EXISTS = 0x031D,
  ERR_NO_SUCH_OBJECT = 0x031E,
  ERR_BSAFE_EXTERNAL_PASSWORD = 0x031F,  // not a failure: a hook supplied the password
  ERR_FORMULA_SYNTAX = 0x0320,
  ERR_FORMULA_UNSUPPORTED = 0x0321,
  ERR_FORMULA_UNTERMINATED = 0x0322,
  ERR_NOTE_NOT_SEALED = 0x0323,
  ERR_NOTE_NOT_DECRYPTED = 0x0324,
  ERR_NOT_SEALED_FOR_YOU = 0x0325,
  ERR_NO_IMPORT_FILTER = 0x0326,
  ERR_IMPORT_FAILED = 0x0327,
};

}  // extern "C"
