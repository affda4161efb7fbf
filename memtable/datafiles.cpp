#include "memtable/datafiles.h"

namespace parvane::memtable {

using classlib::TFieldType;

namespace {

// The texts of the data files are mostly far shorter than their fields
// (a Notes name or an address in a field of 256): stored out of line they
// take their own length, not the field's, so a table of 10^5 rows is a
// tenth of the memory to fault in.
void StoreTextsByLength(TjexMemTable& table) { table.Store().SetPerformance(TjexPerformance::mtpfBalanced); }

}  // namespace

void SetupAdrsNameTable(TjexMemTable& table, AdrsNameUse use) {
  table.FieldDefs().Add("CHK", TFieldType::ftBoolean);
  table.FieldDefs().Add("PATH", TFieldType::ftString, 80);
  table.FieldDefs().Add("TITLE", TFieldType::ftString, 80);
  StoreTextsByLength(table);
  if (use == AdrsNameUse::Forwarding) {
    table.IndexDefs().Add("JEX_ADRSNAMEIndex1", "PATH", 0);
    table.Open();
    table.SetIndexFieldNames("PATH");
  } else {
    table.Open();
    table.FieldByName("PATH")->SetReadOnly(true);
    table.FieldByName("TITLE")->SetReadOnly(true);
    table.SetIndexFieldNames("TITLE;PATH");
  }
}

void SetupAdrsTable(TjexMemTable& table) {
  table.FieldDefs().Add("ADRS", TFieldType::ftString, 256);
  table.FieldDefs().Add("INETADRS", TFieldType::ftString, 256);
  StoreTextsByLength(table);
  table.Open();
  table.SetIndexFieldNames("ADRS");
}

void SetupRcvdIdTable(TjexMemTable& table) {
  table.FieldDefs().Add("ID", TFieldType::ftString, 256);
  table.FieldDefs().Add("DATE", TFieldType::ftString, 8);
  StoreTextsByLength(table);
  table.IndexDefs().Add("MT_RCVD_IDIndex1", "ID", classlib::ixUnique);
  table.Open();
  table.SetIndexName("MT_RCVD_IDIndex1");
}

}  // namespace parvane::memtable
