// The English texts of the STATUS values, returned by OSLoadString.
#include <algorithm>
#include <cstring>

#include "platform/notesapi/notesapi.h"

namespace {

struct StatusText {
  STATUS code;  // without the flag bits
  const char* text;
};

constexpr StatusText kTexts[] = {
    {ERR(ERR_BREAK), "Operation stopped at your request"},
    {ERR(ERR_NOTE_DELETED), "Document has been deleted"},
    {ERR(ERR_ITEM_NOT_FOUND), "Note item not found"},
    {ERR(ERR_WRONG_PASSWORD), "Wrong password. (Passwords are case sensitive - be sure to use correct upper and lower case.)"},
    {ERR(ERR_MIME_NO_DATA), "The MIME part has no data"},
    {ERR(ERR_PROMPT_CANCELLED), "The password prompt was cancelled"},
    {ERR_NOT_INITIALIZED, "The Notes session has not been started"},
    {ERR_INVALID_HANDLE, "Invalid handle"},
    {ERR_INVALID_PARAMETER, "Invalid argument"},
    {ERR_NO_MEMORY, "Insufficient memory"},
    {ERR_HANDLE_LOCKED, "The memory block is locked"},
    {ERR_BUFFER_TOO_SMALL, "The buffer is too small for the result"},
    {ERR_NOTES_INI_NOT_FOUND, "notes.ini was not found"},
    {ERR_NO_SUCH_DATABASE, "File does not exist"},
    {ERR_SERVER_NOT_RESPONDING, "Server not responding"},
    {ERR_NOT_A_DATABASE, "File is not a database"},
    {ERR_DATABASE_IO, "Database read or write failed"},
    {ERR_DATABASE_BUSY, "Database is in use by another process"},
    {ERR_DATABASE_TOO_NEW, "Database was written by a newer version"},
    {ERR_NOTE_NOT_FOUND, "Invalid or nonexistent document"},
    {ERR_VALUE_TOO_LARGE, "The value is too large"},
    {ERR_BAD_VALUE, "The item value is damaged"},
    {ERR_WRONG_ITEM_TYPE, "The item is not of the expected type"},
    {ERR_BAD_NAME, "Invalid distinguished name"},
    {ERR_TIME_OUT_OF_RANGE, "Time or date out of range"},
    {ERR_ID_NOT_FOUND, "The note ID is not in the table"},
    {ERR_ID_EXISTS, "The note ID is already in the table"},
    {ERR_BAD_TRANSLATE_MODE, "Unknown character translation"},
    {ERR_INI_WRITE, "notes.ini could not be written"},
    {ERR_DATABASE_CLOSED, "The database is closed"},
    {ERR_NOT_UNREAD_TABLE, "The ID table is not an unread table"},
    {ERR_NO_ID_FILE, "The ID file was not found"},
    {ERR_BAD_COMPOSITE, "The rich text is damaged"},
    {ERR_NO_SUCH_FILE, "File not found"},
    {ERR_ATTACHMENT_EXISTS, "The note already has an attachment of that name"},
    {ERR_NO_SUCH_OBJECT, "The attachment's data is missing"},
    {ERR_BSAFE_EXTERNAL_PASSWORD, "The password was supplied by an add-in"},
    {ERR_FORMULA_SYNTAX, "Formula syntax error"},
    {ERR_FORMULA_UNSUPPORTED, "Formula not supported"},
    {ERR_FORMULA_UNTERMINATED, "Missing closing quote in formula"},
    {ERR_NOTE_NOT_SEALED, "The document is not encrypted"},
    {ERR_NOTE_NOT_DECRYPTED, "The document is encrypted and has not been decrypted"},
    {ERR_NOT_SEALED_FOR_YOU, "You cannot decrypt this document: it was not encrypted for your ID"},
    {ERR_NO_IMPORT_FILTER, "The picture cannot be imported by this filter"},
    {ERR_IMPORT_FAILED, "The picture could not be imported"},
};

}  // namespace

extern "C" WORD OSLoadString(HMODULE, STATUS code, char* buffer, WORD bufferLength) {
  if (buffer == nullptr || bufferLength == 0) return 0;
  buffer[0] = '\0';
  STATUS key = ERR(code);
  for (const StatusText& t : kTexts) {
    if (t.code != key) continue;
    size_t n = std::min<size_t>(std::strlen(t.text), bufferLength - 1u);
    std::memcpy(buffer, t.text, n);
    buffer[n] = '\0';
    return static_cast<WORD>(n);
  }
  return 0;
}
