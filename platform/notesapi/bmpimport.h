#pragma once
// The built-in picture import filter: a Windows BMP file becomes the
// composite records of a Notes bitmap (graphic, bitmap header, colour table,
// segments), written to the output file the import record names.
//
// notes.ini lists import filters as EDITIMPn=name,kind,library,second,
// extensions...; OSLoadLibrary answers for the library BMP_IMPORT_LIBRARY (in any
// folder, with or without an extension, in any case; a leading "_" in the
// entry is read as "N") without loading a file.
#include <string>
#include <string_view>

#include "platform/notesapi/types.h"

extern "C" {

#define BMP_IMPORT_LIBRARY "NBMPIMP"
// What the caller hands the filter: the output file (native path, NUL
// terminated) and the font for any text.
typedef struct {
  char OutputFileName[100];
  FONTID DefaultFont;
} EDIT_IMPORT_RECORD;
static_assert(sizeof(EDIT_IMPORT_RECORD) == 104);
// The filter's entry point: (import record, mode, 0, second library, picture
// file). ERR_NO_SUCH_FILE, ERR_NO_IMPORT_FILTER for a file that is not a BMP
// it reads (uncompressed 1, 4, 8, 24 or 32 bits, at most 4096 x 4096 pixels,
// rows that fit a bitmap segment), ERR_IMPORT_FAILED when the output cannot be
// written.
typedef STATUS (*EDITIMPORTPROC)(EDIT_IMPORT_RECORD* record, WORD mode, WORD reserved, const char* secondLibrary,
                                 const char* pictureFile);
}

namespace parvane::notesapi {

bool isBuiltinImportLibrary(std::string_view name);
HMODULE builtinImportModule();
void* builtinImportEntryPoint();
// The records for a BMP file's bytes; false when it is not one we read.
bool bmpToCompositeRecords(std::string_view bmp, std::string& records);

}  // namespace parvane::notesapi
