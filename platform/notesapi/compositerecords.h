#pragma once
// Reading and writing composite records inside the stand-in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesapi/composite.h"

// Hot spot records of later releases, read like the first ones (WORD type
// @4, WORD data length @10, data @12); no writer of the stand-in makes them.
extern "C" {
enum : WORD {
  SIG_CD_V5HOTSPOTBEGIN = 0xFF7E,  // WSIG
  SIG_CD_V6HOTSPOTBEGIN = 0xFF74,  // WSIG
  SIG_CD_V5HOTSPOTEND = 0x007F,    // BSIG
};
}

namespace parvane::notesapi {

struct RecordSpan {
  size_t offset = 0;  // of the header, in the walked bytes
  WORD signature = 0;  // as walkers see it
  DWORD length = 0;    // with the header
};

// The record whose header is at `pos`, or nothing when it is shorter than its
// header or runs past the end.
std::optional<RecordSpan> recordAt(std::string_view records, size_t pos);
// The records of a composite value without its type word, or nothing when a
// record is shorter than its header or runs past the end.
std::optional<std::vector<RecordSpan>> compositeRecords(std::string_view records);

// Appends one record with its header and pad byte. `signature` is as walkers
// see it; the header kind follows from it (the picture records 0x007C,
// 0x007D and 0x0095-0x0099: LSIG; 0xFFnn: WSIG; else BSIG).
void appendRecord(std::string& out, WORD signature, std::string_view data);

// Cuts records into pieces of at most `limit` bytes at record boundaries (a
// record longer than the limit is a piece of its own).
std::vector<std::string_view> segments(std::string_view records, size_t limit);

}  // namespace parvane::notesapi
