#pragma once
// The forwarded-document list (MT_RCVD_ID, saved as PARVANE.da3) and its
// journal. The table is saved only at the end of a run, so a run killed in
// the middle would forget what it forwarded; every remembered ID is therefore
// also appended to a journal file in the program folder and synced before the
// document goes on. The next run merges the journal into the table, and the
// journal is dropped once the table is saved. Remembering one document costs
// one short append and one sync, however long the table is.
#include <string>
#include <string_view>

#include "memtable/memtable.h"

namespace parvane::forwarder {

inline constexpr const char* kRcvdIdJournalFile = "PARVANE.da3.journal";

class ForwardedIds {
 public:
  // `table` is set up by SetupRcvdIdTable and outlives this object.
  ForwardedIds(memtable::TjexMemTable& table, std::string programFolder);
  ~ForwardedIds();
  ForwardedIds(const ForwardedIds&) = delete;
  ForwardedIds& operator=(const ForwardedIds&) = delete;

  // Adds the rows of a journal left by an earlier run that the table does not
  // hold yet; returns how many. A torn last line (a kill in mid-append) and
  // lines that are not "ID,yyyymmdd" are ignored.
  int MergeJournal();
  // Whether the note ID (decimal text) was forwarded: one search of the
  // table's unique index.
  bool Contains(std::string_view noteId);
  // Adds the row (when the ID is not there yet) and appends it to the journal,
  // synced to disk before returning. Throws std::system_error when the
  // journal cannot be written.
  void Remember(std::string_view noteId, std::string_view date);
  // Deletes every row dated before `cutoff` ("yyyymmdd", compared as the
  // filter "DATE < 'cutoff'" compares) in one walk over the table.
  void PurgeBefore(std::string_view cutoff);
  // After the table was saved: its rows hold everything the journal held.
  void DropJournal();

  std::string JournalPath() const;

 private:
  void OpenJournal();

  memtable::TjexMemTable& table_;
  std::string folder_;
  int journal_ = -1;
};

}  // namespace parvane::forwarder
