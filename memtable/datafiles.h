#pragma once
// The programs' three data files and the tables that hold them. Each is a CSV
// file in the program folder, saved with mtfSaveData alone.
#include "memtable/memtable.h"

namespace parvane::memtable {

inline constexpr const char* kAdrsNameFile = "PARVANE.da1";  // address books searched
inline constexpr const char* kAdrsFile = "PARVANE.da2";      // Notes name -> Internet address cache
inline constexpr const char* kRcvdIdFile = "PARVANE.da3";    // documents already forwarded

// Which program holds the address-book list: the forwarding program keeps it
// sorted by PATH; the settings window keeps file order and shows PATH and
// TITLE read-only.
enum class AdrsNameUse { Forwarding, Settings };

// Each table keeps its long texts out of line, by their length (Performance
// mtpfBalanced); the files are the same either way.

// JEX_ADRSNAME: CHK Boolean, PATH String 80, TITLE String 80. Opened.
void SetupAdrsNameTable(TjexMemTable& table, AdrsNameUse use);
// MT_ADRS: ADRS String 256 (key), INETADRS String 256, insertion order. Opened.
void SetupAdrsTable(TjexMemTable& table);
// MT_RCVD_ID: ID String 256 (unique), DATE String 8 (yyyymmdd), sorted by ID. Opened.
void SetupRcvdIdTable(TjexMemTable& table);

// The save flags the programs use for all three files.
inline constexpr TjexMemTableSaveFlags kDataFileSaveFlags = SaveFlag(mtfSaveData);

}  // namespace parvane::memtable
