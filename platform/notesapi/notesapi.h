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

#include "platform/notesapi/composite.h"
#include "platform/notesapi/mime.h"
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

// ---- Databases --------------------------------------------------------------
#define NSF_INFO_SIZE 128
#define MAXWORD 0xFFFF
enum : WORD { INFOPARSE_TITLE = 0, INFOPARSE_CATEGORIES = 1, INFOPARSE_CLASS = 2, INFOPARSE_DESIGN_CLASS = 3 };

// Opens "file" or "server!!file". A relative file is in the data folder (or
// the server's folder there); "\" and "/" both separate and names match
// ignoring case. ERR_SERVER_NOT_RESPONDING for a server without a folder,
// ERR_NO_SUCH_DATABASE, ERR_NOT_A_DATABASE for a file of another kind.
STATUS NSFDbOpen(const char* path, DBHANDLE* retHandle);
// A new, empty database with the given info text (title first).
STATUS NSFDbCreate(const char* path, const char* info, BOOL replace);
STATUS NSFDbClose(DBHANDLE handle);
// The info text into a buffer of NSF_INFO_SIZE bytes.
STATUS NSFDbInfoGet(DBHANDLE handle, char* retBuffer);
// One "\n"-separated field of an info text (INFOPARSE_...).
void NSFDbInfoParse(const char* info, WORD what, char* buffer, WORD length);
STATUS NSFDbReplicaInfoGet(DBHANDLE handle, DBREPLICAINFO* retInfo);
STATUS NSFDbGetBuildVersion(DBHANDLE handle, WORD* retVersion);
// ERR_NOTE_DELETED (with the outputs filled) for a deletion stub.
STATUS NSFDbGetNoteInfo(DBHANDLE handle, NOTEID id, ORIGINATORID* retOid, TIMEDATE* retModified, WORD* retClass);
// A new originator ID (new UNID, sequence 0).
STATUS NSFDbGenerateOID(DBHANDLE handle, ORIGINATORID* retOid);
// Leaves a deletion stub: the ID and UNID stay, items, objects and unread marks go.
STATUS NSFNoteDelete(DBHANDLE handle, NOTEID id, WORD updateFlags);

// ---- Notes ------------------------------------------------------------------
enum : WORD {
  _NOTE_DB = 0,
  _NOTE_ID = 1,
  _NOTE_OID = 2,
  _NOTE_CLASS = 3,
  _NOTE_MODIFIED = 4,
  _NOTE_CREATED = 5,
  _NOTE_ADDED_TO_FILE = 6,
};
#define UPDATE_FORCE 0x0001
#define UPDATE_NOCOMMIT 0x0004

// ERR_NOTE_DELETED for a deletion stub, ERR_NOTE_NOT_FOUND for an unknown ID.
STATUS NSFNoteOpen(DBHANDLE db, NOTEID id, WORD flags, NOTEHANDLE* retHandle);
STATUS NSFNoteOpenExt(DBHANDLE db, NOTEID id, DWORD flags, NOTEHANDLE* retHandle);
STATUS NSFNoteOpenByUNID(DBHANDLE db, const UNID* unid, WORD flags, NOTEHANDLE* retHandle);
// A new document in memory; it gets its note ID and UNID when first updated.
STATUS NSFNoteCreate(DBHANDLE db, NOTEHANDLE* retHandle);
STATUS NSFNoteClose(NOTEHANDLE handle);
// Writes the note with all its items into its database (_NOTE_DB) in one
// transaction. A new note is marked unread for every reader of the database.
STATUS NSFNoteUpdate(NOTEHANDLE handle, WORD flags);
void NSFNoteGetInfo(NOTEHANDLE handle, WORD member, void* value);
void NSFNoteSetInfo(NOTEHANDLE handle, WORD member, const void* value);

// ---- Items ------------------------------------------------------------------
// An item's value starts with its type word; its length counts that word.
// Names compare ignoring the case of ASCII letters.
STATUS NSFItemInfo(NOTEHANDLE note, const char* name, WORD nameLength, BLOCKID* retItem, WORD* retType,
                   BLOCKID* retValue, DWORD* retLength);
STATUS NSFItemInfoNext(NOTEHANDLE note, BLOCKID previous, const char* name, WORD nameLength, BLOCKID* retItem,
                       WORD* retType, BLOCKID* retValue, DWORD* retLength);
void NSFItemQuery(NOTEHANDLE note, BLOCKID item, char* retName, WORD nameSize, WORD* retNameLength, WORD* retFlags,
                  WORD* retType, BLOCKID* retValue, DWORD* retLength);
typedef STATUS (*NSFITEMSCANPROC)(WORD spare, WORD flags, const char* name, WORD nameLength, const void* value,
                                  DWORD valueLength, void* context);
// Calls back for every item in order (value with its type word); a non-zero
// status from the callback ends the scan and is returned.
STATUS NSFItemScan(NOTEHANDLE note, NSFITEMSCANPROC callback, void* context);
// Appends an item; the value is given without its type word.
STATUS NSFItemAppend(NOTEHANDLE note, WORD flags, const char* name, WORD nameLength, WORD type, const void* value,
                     DWORD valueLength);
// Deletes every item of the name; ERR_ITEM_NOT_FOUND when there was none.
STATUS NSFItemDelete(NOTEHANDLE note, const char* name, WORD nameLength);
// The text of the first item of the name (NUL-terminated names): a TEXT item's
// bytes as stored (NUL between lines), a text list's first entry, other types
// in their text form. Cut to bufferLength including the NUL.
WORD NSFItemGetText(NOTEHANDLE note, const char* name, char* buffer, WORD bufferLength);
WORD NSFItemGetTextListEntries(NOTEHANDLE note, const char* name);
WORD NSFItemGetTextListEntry(NOTEHANDLE note, const char* name, WORD entry, char* buffer, WORD bufferLength);
BOOL NSFItemGetTime(NOTEHANDLE note, const char* name, TIMEDATE* retTime);
// These replace every item of the name with one summary item.
STATUS NSFItemSetTime(NOTEHANDLE note, const char* name, const TIMEDATE* time);
STATUS NSFItemSetNumber(NOTEHANDLE note, const char* name, const double* number);
// textLength MAXWORD: up to the NUL.
STATUS NSFItemSetText(NOTEHANDLE note, const char* name, const char* text, WORD textLength);
// Texts and list entries joined by the separator, numbers in shortest exact
// form, times as YYYY/MM/DD hh:mm:ss in the writer's zone.
WORD NSFItemConvertToText(NOTEHANDLE note, const char* name, char* buffer, WORD bufferLength, char separator);

// ---- ID tables -----------------------------------------------------------
STATUS IDCreateTable(DWORD alignment, DHANDLE* retTable);
STATUS IDDestroyTable(DHANDLE table);
// ERR_ID_EXISTS / ERR_ID_NOT_FOUND when nothing changed (the flag says the same).
STATUS IDInsert(DHANDLE table, NOTEID id, BOOL* retInserted);
STATUS IDDelete(DHANDLE table, NOTEID id, BOOL* retDeleted);
// Ascending: first = true gives the smallest ID, then each call the next one
// after the last returned (also when the table changed in between); false at
// the end.
BOOL IDScan(DHANDLE table, BOOL first, NOTEID* retId);
DWORD IDEntries(DHANDLE table);
BOOL IDIsPresent(DHANDLE table, NOTEID id);
// A copy with its own handle (an unread table's copy stays an unread table).
STATUS IDTableCopy(DHANDLE table, DHANDLE* retCopy);

// ---- Unread tables ------------------------------------------------------------
// The user's unread documents. A user without a table gets one with every
// document unread when `create` is set; otherwise *retTable is NULLHANDLE.
STATUS NSFDbGetUnreadNoteTable(DBHANDLE db, const char* user, WORD userLength, BOOL create, DHANDLE* retTable);
// Adds documents that arrived since the table was read, drops deleted ones.
STATUS NSFDbUpdateUnread(DBHANDLE db, DHANDLE table);
// Stores the difference between `original` and `changed` for the user: IDs
// only in `original` become read, IDs only in `changed` unread.
STATUS NSFDbSetUnreadNoteTable(DBHANDLE db, const char* user, WORD userLength, BOOL force, DHANDLE original,
                               DHANDLE changed);

// ---- Formulas and searches -------------------------------------------------
// Compiles `@All`, `@DocLength` or `Item = "literal"` (see formula.h) into a
// memory handle freed with OSMemFree. Anything else returns the compile error
// (ERR_FORMULA_SYNTAX, ERR_FORMULA_UNSUPPORTED, ERR_FORMULA_UNTERMINATED) with
// its offset and length in the formula text (line 1, column offset + 1).
STATUS NSFFormulaCompile(const char* name, WORD nameLength, const char* formula, WORD formulaLength,
                         FORMULAHANDLE* retFormula, WORD* retFormulaLength, STATUS* retCompileError, WORD* retLine,
                         WORD* retColumn, WORD* retOffset, WORD* retLength);
// `formula` is the locked compiled formula.
STATUS NSFComputeStart(WORD flags, const void* formula, HCOMPUTE* retCompute);
// The result is a memory handle with a raw value (TYPE_NUMBER: 1 or 0 for a
// comparison, the size for @DocLength); free it with OSMemFree.
STATUS NSFComputeEvaluate(HCOMPUTE compute, NOTEHANDLE note, DHANDLE* retResult, WORD* retResultLength,
                          BOOL* retNoteMatches, BOOL* retNoteShouldBeDeleted, BOOL* retNoteModified);
STATUS NSFComputeStop(HCOMPUTE compute);

#define SEARCH_SUMMARY 0x0002
#define SE_FMATCH 0x01
typedef struct {
  NOTEID NoteID;
  ORIGINATORID OriginatorID;
  WORD NoteClass;
  BYTE SERetFlags;  // SE_FMATCH: the note matches the formula
  BYTE Privileges;
  WORD SummaryLength;
} SEARCH_MATCH;
// The summary buffer: ITEM_TABLE, then one ITEM per summary item, then the
// names and values (type word first) packed in the same order.
typedef struct {
  WORD Length;  // of the whole buffer
  WORD Items;
} ITEM_TABLE;
typedef struct {
  WORD NameLength;
  WORD ValueLength;
} ITEM;
typedef STATUS (*NSFSEARCHPROC)(void* context, const SEARCH_MATCH* match, const void* summary);
// Calls back once for each live note of the classes that matches the formula
// (profile notes are never found)
// (NULLHANDLE: every note), in ascending note ID, modified after `since` when
// given. SEARCH_SUMMARY adds the summary buffer. `Item = "literal"` is
// answered from the database's text index. The break handler is polled as the
// search goes; its status, or a callback's non-zero status, ends the search
// and is returned. retUntil gets the time the search started.
STATUS NSFSearch(DBHANDLE db, FORMULAHANDLE formula, const char* viewTitle, WORD searchFlags, WORD noteClassMask,
                 const TIMEDATE* since, NSFSEARCHPROC callback, void* context, TIMEDATE* retUntil);

static_assert(sizeof(ITEM_TABLE) == 4 && sizeof(ITEM) == 4);

// ---- Names ------------------------------------------------------------------
#define MAXUSERNAME 256
#define NAME_GET_AB_TITLES 0x0001
#define NAME_DEFAULT_TITLES 0x0002
// The info class (INFOPARSE_CLASS) that marks a server's address books.
#define ADDRESS_BOOK_CLASS "Address Book"

// "server!!file" (or the file alone for an empty server) into MAXPATH bytes.
STATUS OSPathNetConstruct(const char* port, const char* server, const char* file, char* retPath);
// Abbreviated to canonical form: "Taro Yamada/Sales/Acme" becomes
// "CN=Taro Yamada/OU=Sales/O=Acme"; a canonical name has its keys upper-cased;
// a flat name stays flat unless a template lends it its organisation.
// ERR_BAD_NAME for names that cannot be read, ERR_BUFFER_TOO_SMALL when the
// result does not fit retSize bytes with its NUL.
STATUS DNCanonicalize(DWORD flags, const char* templateName, const char* name, char* retName, WORD retSize,
                      WORD* retLength);
// Canonical to abbreviated form (the keys dropped); other names unchanged.
STATUS DNAbbreviate(DWORD flags, const char* templateName, const char* name, char* retName, WORD retSize,
                    WORD* retLength);
// Each component's length and offset into `name` (either form).
STATUS DNParse(DWORD flags, const char* templateName, const char* name, DN_COMPONENTS* components, WORD size);
// The user of the ID file (notes.ini KeyFilename) into MAXUSERNAME bytes.
STATUS SECKFMGetUserName(char* retName);
// Local address books: notes.ini NAMES (comma-separated, default names.nsf),
// those that exist. A server's: every database in its folder whose info class
// is ADDRESS_BOOK_CLASS, by file name. The buffer holds, per book, its file name
// and NUL, and with NAME_GET_AB_TITLES its title and NUL; free it with OSMemFree.
STATUS NAMEGetAddressBooks(const char* server, WORD options, WORD* retCount, WORD* retLength, DHANDLE* retBuffer);

// ---- Lists in memory ---------------------------------------------------------
// A text list: [WORD TYPE_TEXT_LIST when prefixed] WORD count, WORD length[count],
// then the texts. The handle is a memory handle (OSMemFree).
STATUS ListAllocate(WORD entries, WORD textSize, BOOL prefixDataType, DHANDLE* retHandle, void** retPointer,
                    WORD* retSize);
// Inserts a text as entry `entryNumber` (at the end when beyond it); the list's
// handle must not be locked. *size is the list's size before and after.
STATUS ListAddEntry(DHANDLE handle, BOOL prefixDataType, WORD* size, WORD entryNumber, const char* text,
                    WORD textLength);
WORD ListGetNumEntries(const void* list, BOOL prefixDataType);
// A pointer into the list at the entry's text, and its length.
STATUS ListGetText(const void* list, BOOL prefixDataType, WORD entry, char** retText, WORD* retLength);

// ---- Mail -------------------------------------------------------------------
enum : WORD {
  MAIL_SENDTO_ITEM_NUM = 0,
  MAIL_COPYTO_ITEM_NUM = 1,
  MAIL_FROM_ITEM_NUM = 2,
  MAIL_SUBJECT_ITEM_NUM = 3,
  MAIL_COMPOSEDDATE_ITEM_NUM = 4,
  MAIL_POSTEDDATE_ITEM_NUM = 5,
  MAIL_BODY_ITEM_NUM = 6,
  MAIL_DELIVEREDDATE_ITEM_NUM = 7,
  MAIL_RECIPIENTS_ITEM_NUM = 9,
  MAIL_FORM_ITEM_NUM = 11,
  MAIL_BLINDCOPYTO_ITEM_NUM = 13,
};
// The text of a mail item by number (list entries joined by ",", times as
// NSFItemConvertToText writes them); ERR_ITEM_NOT_FOUND (546) when the note
// has no such item, ERR_INVALID_PARAMETER for an unknown number.
STATUS MailGetMessageItem(NOTEHANDLE note, WORD itemNumber, char* buffer, WORD bufferLength, WORD* retLength);
// Replace the item with a text (the date items take an 8-byte TIMEDATE with
// MailAddHeaderItem); both replace every item of that name.
STATUS MailReplaceHeaderItem(NOTEHANDLE note, WORD itemNumber, const char* text, WORD length);
STATUS MailAddHeaderItem(NOTEHANDLE note, WORD itemNumber, const void* value, WORD length);
// "Recipients" from a prefixed list (ListAllocate); the item takes the list
// over and frees its handle.
STATUS MailAddRecipientsItem(NOTEHANDLE note, DHANDLE list, WORD size);
// A body is built as lines in a memory handle (free it with OSMemFree), then
// stored as a rich-text "Body": a text run and a paragraph per line.
STATUS MailCreateBodyItem(DHANDLE* retBody, DWORD* retSize);
STATUS MailAppendBodyItemLine(DHANDLE body, DWORD* size, const char* line, WORD length);
STATUS MailAddBodyItem(NOTEHANDLE note, DHANDLE body, DWORD size, void* info);
// The attachment ("$FILE" item) number `number` (from 0): false past the last.
// retName takes MAXPATH bytes.
BOOL MailGetMessageAttachmentInfo(NOTEHANDLE note, WORD number, BLOCKID* retItem, char* retName, DWORD* retSize,
                                  WORD* retAttributes, WORD* retHostType, TIMEDATE* retCreated,
                                  TIMEDATE* retModified);

// ---- Attachments --------------------------------------------------------------
// Copies the file's bytes into the note now (stored at the next update) under
// a "$FILE"-style item of type TYPE_OBJECT; the object is named originalName
// (or the file's name). ERR_NO_SUCH_FILE, ERR_ATTACHMENT_EXISTS.
STATUS NSFNoteAttachFile(NOTEHANDLE note, const char* itemName, WORD itemNameLength, const char* pathName,
                         const char* originalName, WORD encoding);
// Writes the attachment of that item to a file (through a temporary file in
// the same folder, renamed into place).
STATUS NSFNoteExtractFile(NOTEHANDLE note, BLOCKID item, const char* fileName, void* decryptionKey);

// ---- Extension manager and the ID file ---------------------------------------
#define MAXPASSWORD 254
#define EM_GETPASSWORD 1
#define EM_BEFORE 0
typedef DWORD HEMREGISTRATION;
typedef struct {
  DWORD MaxPasswordLength;
  DWORD* RetLength;
  char* RetPassword;      // LMBCS, MaxPasswordLength bytes
  const char* FileName;   // the ID file
  const char* OwnerName;  // its user, LMBCS
} EM_GETPASSWORD_ARGS;
typedef struct {
  WORD EId;
  WORD NotificationType;
  STATUS Status;
  void* Arguments;  // EM_GETPASSWORD_ARGS for EM_GETPASSWORD
} EMRECORD;
// A hook returns ERR_BSAFE_EXTERNAL_PASSWORD when it filled in the password,
// NOERROR to let the next hook answer.
typedef STATUS (*EMHANDLER)(EMRECORD* record);
typedef STATUS (*EMREGISTERPROC)(WORD eid, DWORD flags, EMHANDLER handler, WORD recursionId,
                                 HEMREGISTRATION* retRegistration);
// What an add-in library exports as "MainEntryPoint": it registers its hooks
// through the procedure it is given.
typedef STATUS (*EMMAINENTRYPOINT)(EMREGISTERPROC registerProc);
STATUS EMRegister(WORD eid, DWORD flags, EMHANDLER handler, WORD recursionId, HEMREGISTRATION* retRegistration);
STATUS EMDeregister(HEMREGISTRATION registration);

enum : WORD { REGIDGetName = 1, REGIDVerifyPassword = 9 };
// Information of an ID file (native path; empty: the session's). Asks for the
// password when the ID has one and it was not given yet in this session:
// ERR_PROMPT_CANCELLED without an answer, ERR_WRONG_PASSWORD for a wrong one.
STATUS REGGetIDInfo(const char* idFile, WORD infoType, void* buffer, WORD length, WORD* retLength);

// ---- Profiles, copies, signatures, libraries ---------------------------------
// The profile note of that name and user (names ignore case); a new one when
// there is none, stored at its first update.
STATUS NSFProfileOpen(DBHANDLE db, const char* profileName, WORD nameLength, const char* userName, WORD userLength,
                      BOOL copyProfile, NOTEHANDLE* retNote);
// Stores the note as the profile of that name and user.
STATUS NSFProfileUpdate(NOTEHANDLE note, const char* profileName, WORD nameLength, const char* userName,
                        WORD userLength);
// Copies a note with its items and attachments into another database under a
// new note ID (keeping its UNID unless the target has it already).
STATUS NSFDbCopyNote(DBHANDLE source, const void* sourceDbId, const TIMEDATE* sourceReplicaId, NOTEID id,
                     DBHANDLE target, const void* targetDbId, const TIMEDATE* targetReplicaId, NOTEID* retNewId,
                     WORD* retClass);
// Adds "$Signature" (TYPE_SIGNATURE): the signer of the session's ID file and
// a SHA-256 over the ITEM_SIGN items. Needs the ID's password like NSFDbOpen.
STATUS NSFNoteSign(NOTEHANDLE note);
BOOL NSFNoteIsSignedOrSealed(NOTEHANDLE note, BOOL* retSigned, BOOL* retSealed);
// The key NSFNoteDecrypt hands out, for NSFNoteExtractFile and
// NSFNoteExtractOLE2Object on a sealed note.
typedef struct {
  BYTE Key[32];
} ENCRYPTION_KEY;
// Deciphers a sealed note in memory with the session ID's seal key (asking
// for the ID's password like NSFDbOpen). ERR_NOTE_NOT_SEALED for a note that is
// not sealed, ERR_NOT_SEALED_FOR_YOU when it was sealed with another ID. When
// the note is updated afterwards it is stored sealed again.
STATUS NSFNoteDecrypt(NOTEHANDLE note, WORD flags, ENCRYPTION_KEY* retKey);
// Writes the stored OLE object `objectName` (the attachment name of an OLE
// begin record) to a file, as NSFNoteExtractFile does; ERR_NO_SUCH_OBJECT when
// the note has no such object.
STATUS NSFNoteExtractOLE2Object(NOTEHANDLE note, const char* objectName, const char* fileName, void* decryptionKey,
                                int offset, DWORD flags);
// Forms carry no field formulas in the stand-in: nothing to compute.
STATUS NSFNoteComputeWithForm(NOTEHANDLE note, NOTEHANDLE form, DWORD flags, void* callback, void* context);
// dlopen of a library (a relative name is in the data folder); the entry
// point is its exported "MainEntryPoint", or nullptr. The built-in BMP import
// filter (bmpimport.h) answers for its own library name without a file.
STATUS OSLoadLibrary(const char* name, DWORD flags, HMODULE* retModule, void** retEntryPoint);
void OSFreeLibrary(HMODULE module);

}  // extern "C"
