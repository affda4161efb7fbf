#pragma once
// The records and scalar types of the Notes C API stand-in.
//
// Every record that callers exchange with the API has a fixed size, checked
// below. Records that are also kept on disk (TIMEDATE, UNID, ORIGINATORID,
// NOTELINK, DBREPLICAINFO and the item values) are written and read through the
// explicit little-endian helpers of platform/notesapi/ods.h, never by copying
// the in-memory struct, so the files do not depend on the host's layout.
#include <cstddef>
#include <cstdint>

extern "C" {

typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::int32_t BOOL;  // 0 false, anything else true
typedef std::uint16_t STATUS;

// Handles are 32-bit; 0 is "no handle". One counter numbers all handles, so a
// handle of one kind handed to a function expecting another is refused.
typedef DWORD DHANDLE;
typedef DHANDLE MEMHANDLE;
typedef DHANDLE DBHANDLE;
typedef DHANDLE NOTEHANDLE;
typedef DHANDLE HCOMPUTE;
typedef DHANDLE FORMULAHANDLE;
typedef DWORD NOTEID;  // a multiple of 4 in a database; 0 is none
typedef WORD NOTECLASS;
typedef DWORD FONTID;  // face id bits 0-7, attributes 8-15, colour 16-23, size 24-31
typedef void* HMODULE;

#define NULLHANDLE ((DHANDLE)0)

// A block inside a memory handle: OSLockObject(pool) + block is its address.
typedef struct {
  DHANDLE pool;
  WORD block;
} BLOCKID;

// A point in time: Innards[0] hundredths of a second since midnight UTC,
// Innards[1] the Julian day number (bits 0-23) and the writer's zone (bits 24-31).
// See platform/notesapi/timedate.h for the exact bits.
typedef struct {
  DWORD Innards[2];
} TIMEDATE;

typedef struct {
  TIMEDATE Lower;
  TIMEDATE Upper;
} TIMEDATE_PAIR;

// The universal ID of a note: the same in every replica.
typedef struct {
  TIMEDATE File;
  TIMEDATE Note;
} UNID;

typedef struct {
  TIMEDATE File;  // the UNID's two halves
  TIMEDATE Note;
  DWORD Sequence;  // edit count
  TIMEDATE SequenceTime;
} ORIGINATORID;

typedef struct {
  TIMEDATE File;  // replica ID of the database
  UNID View;
  UNID Note;
} NOTELINK;

typedef struct {
  TIMEDATE ID;  // replica ID
  WORD Flags;
  WORD CutoffInterval;  // days
  TIMEDATE Cutoff;
} DBREPLICAINFO;

// A time broken into its fields. `zone` is the offset of the local time from
// UTC in minutes, east positive (Tokyo +540), without daylight saving; `dst` is
// 1 when daylight saving (+60 minutes) is in effect. A date-only value has
// hour, minute, second and hundredth -1; a time-only value has year, month and
// day 0.
typedef struct {
  int year;
  int month;  // 1..12
  int day;    // 1..31
  int weekday;  // 1 Sunday .. 7 Saturday
  int hour;
  int minute;
  int second;
  int hundredth;
  int dst;
  int zone;
  TIMEDATE GM;
} TIME;

// The components of a distinguished name, as DNParse fills them: for each
// component its length and its offset into the name given to DNParse.
typedef struct {
  DWORD Flags;
  WORD Length[13];  // CN, G, S, I, Q, C, OU1..OU4, ADMD, PRMD, O
  WORD Offset[13];
  BYTE Reserved[32];
} DN_COMPONENTS;

// Item data types.
enum : WORD {
  TYPE_ERROR = 0,
  TYPE_COMPOSITE = 1,
  TYPE_NOTEREF_LIST = 4,
  TYPE_NOTELINK_LIST = 7,  // "$Links": WORD count, then 40-byte NOTELINKs
  TYPE_MIME_PART = 25,
  TYPE_OBJECT = 3,
  TYPE_SIGNATURE = 8,
  TYPE_SEAL = 10,
  TYPE_NUMBER = 768,
  TYPE_NUMBER_RANGE = 769,
  TYPE_TIME = 1024,
  TYPE_TIME_RANGE = 1025,
  TYPE_TEXT = 1280,
  TYPE_TEXT_LIST = 1281,
};

// Item flags.
enum : WORD {
  ITEM_SIGN = 0x0001,
  ITEM_SEAL = 0x0002,
  ITEM_SUMMARY = 0x0004,
  ITEM_READWRITERS = 0x0020,
  ITEM_NAMES = 0x0040,
  ITEM_PLACEHOLDER = 0x0100,
  ITEM_PROTECTED = 0x0200,
  ITEM_READERS = 0x0400,
};

// Note classes (a search's class mask is any OR of them).
enum : WORD {
  NOTE_CLASS_DOCUMENT = 0x0001,
  NOTE_CLASS_INFO = 0x0002,
  NOTE_CLASS_FORM = 0x0004,
  NOTE_CLASS_VIEW = 0x0008,
  NOTE_CLASS_ICON = 0x0010,
  NOTE_CLASS_DESIGN = 0x0020,
  NOTE_CLASS_ACL = 0x0040,
  NOTE_CLASS_HELP_INDEX = 0x0080,
  NOTE_CLASS_HELP = 0x0100,
  NOTE_CLASS_FILTER = 0x0200,
  NOTE_CLASS_FIELD = 0x0400,
  NOTE_CLASS_REPLFORMULA = 0x0800,
  NOTE_CLASS_PRIVATE = 0x1000,
  NOTE_CLASS_ALL = 0x7FFF,
};

// Block types for OSMemAlloc (kept with the block, otherwise unused).
enum : WORD { BLK_MEM_ALLOC = 0 };

static_assert(sizeof(WORD) == 2 && sizeof(STATUS) == 2);
static_assert(sizeof(DWORD) == 4 && sizeof(DHANDLE) == 4 && sizeof(NOTEID) == 4 && sizeof(FONTID) == 4);
static_assert(sizeof(BLOCKID) == 8);
static_assert(sizeof(TIMEDATE) == 8);
static_assert(sizeof(TIMEDATE_PAIR) == 16);
static_assert(sizeof(UNID) == 16);
static_assert(sizeof(ORIGINATORID) == 28);
static_assert(sizeof(NOTELINK) == 40);
static_assert(sizeof(DBREPLICAINFO) == 20);
static_assert(sizeof(TIME) == 48);
static_assert(sizeof(DN_COMPONENTS) == 88);

}  // extern "C"
