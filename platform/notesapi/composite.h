#pragma once
// Composite (rich-text) records.
//
// A TYPE_COMPOSITE value is the type word followed by records, each starting
// on an even offset. A record starts with a signature word whose high byte
// tells the header:
//   0x00   LSIG: WORD signature, DWORD length   (6 bytes; pictures, 0x7C-0x99)
//   0xFF   WSIG: WORD signature, WORD length    (4 bytes; 0xFFnn)
//   other  BSIG: BYTE signature, BYTE length    (2 bytes; the high byte is the length)
// A record's length counts its header; an odd length is followed by one pad
// byte. Walkers see a BSIG record's signature with the length byte cleared
// (a paragraph is 0x0081).
//
// The fixed parts of the records below are written and read field by field in
// little-endian order (ODSWriteMemory, ODSReadMemory); variable data (texts,
// names) follows the fixed part.
#include "platform/notesapi/types.h"

extern "C" {

// Signatures as walkers see them.
enum : WORD {
  SIG_CD_PARAGRAPH = 0x0081,       // BSIG, no data
  SIG_CD_PABDEFINITION = 0xFF82,   // WSIG
  SIG_CD_PABREFERENCE = 0x0083,    // BSIG, WORD PAB id
  SIG_CD_TEXT = 0xFF85,            // WSIG, FONTID, then LMBCS text
  SIG_CD_FONTTABLE = 0xFF8B,       // WSIG, the $Fonts item
  SIG_CD_LINK2 = 0xFF91,           // WSIG, WORD link index, then strings
  SIG_CD_LINKEXPORT2 = 0xFF92,     // WSIG, NOTELINK, then strings
  SIG_CD_OLEBEGIN = 0xFFA7,        // WSIG
  SIG_CD_HOTSPOTBEGIN = 0xFFA9,    // WSIG, type, flags, data length, data
  SIG_CD_HOTSPOTEND = 0x00AA,      // BSIG
  SIG_CD_BUTTON = 0xFFAB,
  SIG_CD_BAR = 0xFFAC,
  SIG_CD_V4HOTSPOTBEGIN = 0xFFAD,
  SIG_CD_V4HOTSPOTEND = 0x00AE,
  SIG_CD_TEXTEFFECT = 0xFFC3,
  SIG_CD_TABLEBEGIN = 0x00A3,      // BSIG
  SIG_CD_TABLECELL = 0x00A4,       // BSIG
  SIG_CD_TABLEEND = 0x00A5,        // BSIG
  SIG_CD_NESTEDTABLEBEGIN = 0x00CF,
  SIG_CD_NESTEDTABLECELL = 0x00D0,
  SIG_CD_NESTEDTABLEEND = 0x00D1,
  SIG_CD_IMAGESEGMENT = 0x007C,    // LSIG
  SIG_CD_IMAGEHEADER = 0x007D,     // LSIG
  SIG_CD_BITMAPHEADER = 0x0095,    // LSIG
  SIG_CD_BITMAPSEGMENT = 0x0096,   // LSIG
  SIG_CD_COLORTABLE = 0x0097,      // LSIG
  SIG_CD_PATTERNTABLE = 0x0098,    // LSIG
  SIG_CD_GRAPHIC = 0x0099,         // LSIG
};

// Hot spot types.
enum : WORD { HOTSPOTREC_TYPE_FILE = 4, HOTSPOTREC_TYPE_URL = 11 };

typedef struct {
  BYTE Signature;
  BYTE Length;
} BSIG;
typedef struct {
  WORD Signature;
  WORD Length;
} WSIG;
typedef struct {
  WORD Signature;
  DWORD Length;  // 6 bytes on disk
} LSIG;

typedef struct {
  BSIG Header;
} CDPARAGRAPH;  // 2 bytes on disk
typedef struct {
  BSIG Header;
  WORD PABID;
} CDPABREFERENCE;  // 4
typedef struct {
  WSIG Header;
  WORD PABID;
  WORD JustifyMode;
  WORD LineSpacing;
  WORD ParagraphSpacingBefore;
  WORD ParagraphSpacingAfter;
  WORD LeftMargin;
  WORD RightMargin;
  WORD FirstLineLeftMargin;
  WORD Tabs;
  short Tab[20];
  WORD Flags;
  DWORD TabTypes;
  WORD Flags2;
} CDPABDEFINITION;  // 88
typedef struct {
  WSIG Header;
  FONTID FontID;
} CDTEXT;  // 8, then the text
typedef struct {
  WSIG Header;
  WORD Type;
  DWORD Flags;
  WORD DataLength;
} CDHOTSPOTBEGIN;  // 12, then the data
typedef struct {
  BSIG Header;
} CDHOTSPOTEND;  // 2

// On-disk layouts that ODSLength, ODSWriteMemory and ODSReadMemory know.
enum : WORD {
  _TIMEDATE = 1,
  _UNID = 2,
  _ORIGINATORID = 3,
  _NOTELINK = 4,
  _DBREPLICAINFO = 5,
  _BSIG = 10,
  _WSIG = 11,
  _LSIG = 12,
  _CDPARAGRAPH = 20,
  _CDPABREFERENCE = 21,
  _CDPABDEFINITION = 22,
  _CDTEXT = 23,
  _CDHOTSPOTBEGIN = 24,
  _CDHOTSPOTEND = 25,
};

// The on-disk size of a layout, 0 for an unknown one.
WORD ODSLength(WORD type);
// Writes `iterations` structs of the layout at *dest in their on-disk form and
// moves *dest past them. Unknown layouts write nothing.
void ODSWriteMemory(void** dest, WORD type, const void* source, WORD iterations);
// The reverse: reads `iterations` structs from *source and moves it on.
void ODSReadMemory(const void** source, WORD type, void* dest, WORD iterations);

// One record of a walk: its first byte (the header), its signature (a BSIG's
// length byte cleared) and its length with the header. A non-zero result ends
// the walk and is returned by EnumCompositeBuffer.
typedef STATUS (*ActionRoutinePtr)(const char* record, WORD signature, DWORD length, void* context);
// Walks a TYPE_COMPOSITE value (type word first, `length` bytes in all).
// ERR_BAD_COMPOSITE for a record shorter than its header or running past the
// end; the records before it have been handed out.
STATUS EnumCompositeBuffer(BLOCKID value, DWORD length, ActionRoutinePtr callback, void* context);

// Rich text from plain text: CompoundTextCreate starts a writer for an item of
// the note; CompoundTextAddText adds text, each line (split at lineDelimiter)
// a text run followed by a paragraph; CompoundTextClose appends the records to
// the note as TYPE_COMPOSITE items of that name (cut into items of at most
// 40000 bytes at record boundaries) and frees the writer.
#define DEFAULT_STYLE 0x0FFFFFFF
STATUS CompoundTextCreate(NOTEHANDLE note, const char* itemName, DHANDLE* retCompound);
STATUS CompoundTextAddText(DHANDLE compound, DWORD style, FONTID font, const char* text, DWORD textLength,
                           const char* lineDelimiter, DWORD flags, void* info);
STATUS CompoundTextClose(DHANDLE compound, DHANDLE* retBuffer, DWORD* retSize, char* retFileName, WORD fileNameSize);
// Discards a writer without touching the note.
STATUS CompoundTextDiscard(DHANDLE compound);

// The text of a TYPE_TEXT or TYPE_COMPOSITE value (type word first): lines
// joined with lineDelimiter (a composite's text runs, a paragraph ending a
// line, a table row by row as compositetext.h tells). Returns a memory
// handle; charsPerLine is not used (lines are never wrapped).
STATUS ConvertItemToText(BLOCKID value, DWORD length, const char* lineDelimiter, WORD charsPerLine,
                         DHANDLE* retText, DWORD* retLength, BOOL stripTabs);

}  // extern "C"
