#pragma once
// ID tables: ordered sets of note IDs behind a handle. An unread table also
// remembers where it came from (database, user, and the change count it is
// current at) so that NSFDbUpdateUnread can bring it up to date.
#include <optional>
#include <set>
#include <string>

#include "platform/notesapi/handles.h"
#include "platform/notesapi/types.h"

namespace parvane::notesapi {

struct IdTable {
  std::set<NOTEID> ids;
  // The last ID IDScan returned; the next scan step starts after it, so a
  // table changed during a scan is still walked in ascending order.
  std::optional<NOTEID> scanPosition;
  struct UnreadSource {
    DBHANDLE db = NULLHANDLE;
    std::string user;  // LMBCS
    long long seq = 0;
  };
  std::optional<UnreadSource> unread;
};

HandleTable<IdTable>& idTables();

}  // namespace parvane::notesapi
