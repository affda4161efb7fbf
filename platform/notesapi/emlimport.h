#pragma once
// Mail files (RFC 5322 bytes, as mailers and mbox files hold them) made into
// mail documents: what `nsfstub import-eml` does, callable on bytes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesapi/types.h"

namespace parvane::notesapi {

// What a mail gives its Memo. Texts are UTF-8, encoded words decoded.
struct EmlMemo {
  std::string from, subject;
  std::vector<std::string> sendTo, copyTo;  // one entry per address, every To or Cc field taken
  std::optional<TIMEDATE> posted;           // the Date, in the sender's zone
  std::string unreadableDate;               // a Date header that is no date: no PostedDate then
  std::string messageId, inReplyTo, references;
  std::vector<std::string> received;
  // A plain-text mail (text/plain, or a type nobody can read, that is no
  // attachment and names no file, in a transfer encoding and charset that
  // read) becomes a rich-text Body of these lines...
  std::optional<std::vector<std::u16string>> text;
  // ...any other keeps the whole message (CR LF lines, an mbox "From " line
  // taken off) as MIME_PART "Body" items, one text per MIME part.
  std::vector<std::string> mimeParts;
};

// Reads any bytes; it never fails, a mail it cannot make sense of gives
// empty fields and its bytes as the MIME body.
EmlMemo ReadEml(std::string_view mail);

// Saves the memo as a new note of the database (DeliveredDate now);
// its note ID in *id.
STATUS SaveEmlMemo(DBHANDLE db, const EmlMemo& memo, NOTEID* id);

}  // namespace parvane::notesapi
