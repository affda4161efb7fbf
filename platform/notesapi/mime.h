#pragma once
// MIME bodies: the entity directory of a note's TYPE_MIME_PART "Body" items.
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesapi/types.h"

extern "C" {

// An entity of an open directory; 0 is none. Entities become invalid when
// their directory is freed.
typedef DWORD MIMEENTITY;

enum : WORD {
  MIME_TYPE_TEXT = 1,
  MIME_TYPE_MULTIPART = 2,
  MIME_TYPE_MESSAGE = 3,
  MIME_TYPE_APPLICATION = 4,
  MIME_TYPE_IMAGE = 5,
  MIME_TYPE_AUDIO = 6,
  MIME_TYPE_VIDEO = 7,
  MIME_TYPE_OTHER = 8,
};
enum : WORD {
  MIME_SUBTYPE_PLAIN = 1,
  MIME_SUBTYPE_HTML = 2,
  MIME_SUBTYPE_MIXED = 3,
  MIME_SUBTYPE_ALTERNATIVE = 4,
  MIME_SUBTYPE_RELATED = 5,
  MIME_SUBTYPE_RFC822 = 6,
  MIME_SUBTYPE_OCTET_STREAM = 7,
  MIME_SUBTYPE_OTHER = 99,
};
enum : WORD { MIME_PARAM_CHARSET = 35, MIME_PARAM_BOUNDARY = 36, MIME_PARAM_NAME = 37 };
// Part flags.
#define MIME_PART_HAS_BODY 0x00000001
#define MIME_PART_ATTACHMENT 0x00000010  // Content-Disposition: attachment
// The part's body is kept in an attachment object: in the stored part, its
// text is the part's headers (to the empty line), the object's name, a NUL,
// and what follows the body (a closing delimiter, the epilogue).
#define MIME_PART_BODY_IN_DBOBJECT 0x00000004

// True when the note has a TYPE_MIME_PART item.
BOOL NSFNoteHasMIMEPart(NOTEHANDLE note);
// Parses the note's MIME "Body" parts into a directory (free it with
// MIMEFreeDirectory). ERR_MIME_NO_DATA when there are none.
STATUS MIMEOpenDirectory(NOTEHANDLE note, DHANDLE* retDirectory);
STATUS MIMEFreeDirectory(DHANDLE directory);
STATUS MIMEGetRootEntity(DHANDLE directory, MIMEENTITY* retEntity);
// The entity after `current` in a depth-first walk of `top`'s tree; 0 at the end.
STATUS MIMEIterateNext(DHANDLE directory, MIMEENTITY top, MIMEENTITY current, MIMEENTITY* retNext);
BOOL MIMEEntityIsDiscretePart(MIMEENTITY entity);
BOOL MIMEEntityIsMessagePart(MIMEENTITY entity);
BOOL MIMEEntityIsMultiPart(MIMEENTITY entity);
// MIME_TYPE_..., 0 for no entity.
WORD MIMEEntityContentType(MIMEENTITY entity);
WORD MIMEEntityContentSubtype(MIMEENTITY entity);
// A Content-Type parameter's value in a memory handle (empty when absent);
// a value in the RFC 2231 form comes joined and decoded, as UTF-8.
STATUS MIMEEntityGetTypeParam(MIMEENTITY entity, WORD param, DHANDLE* retValue, DWORD* retLength);
// The value of the entity's header field of that name (case ignored), folds
// removed (the blank after a line break stays), in a memory handle; empty
// when the entity has no such field.
STATUS MIMEEntityGetHeader(MIMEENTITY entity, const char* name, DHANDLE* retValue, DWORD* retLength);
STATUS MIMEGetEntityPartFlags(NOTEHANDLE note, MIMEENTITY entity, DWORD* retFlags);
// The entity's body with its transfer encoding (base64, quoted-printable)
// undone, from `offset`, at most `length` bytes, in a memory handle.
// ERR_MIME_NO_DATA (0x3AF9) for a multipart entity or an empty body.
STATUS MIMEGetDecodedEntityData(NOTEHANDLE note, MIMEENTITY entity, DWORD offset, DWORD length, DHANDLE* retData,
                                DWORD* retLength);

}  // extern "C"

namespace parvane::notesapi {

enum : BYTE { MIME_PART_PRIME = 1, MIME_PART_BODY = 2 };
// A MIME_PART value (without the type word) holding the text.
std::string mimePartValue(std::string_view text, BYTE partType, DWORD flags = 0);
// Cuts a whole message (CR LF lines) into the texts of its parts: the
// headers (with the preamble), then each body part from its boundary line
// (the last with the closing delimiter and the epilogue).
// The texts put together give the message back.
std::vector<std::string> splitMimeMessage(std::string_view message);

}  // namespace parvane::notesapi
