#pragma once
// GMime as a second, independent reader of the mail text we write: header
// values decoded and address lists parsed as it sees them.
#include <string>
#include <vector>

#include "mailtext/addresslist.h"

namespace parvane::mailtext::gmimecheck {

// The address list of a header value (folds allowed), names decoded.
std::vector<Address> parseAddressList(const std::string& value);
// An unstructured header value (folds allowed) decoded to UTF-8.
std::string decodeText(const std::string& value);

struct GPart {
  std::string fileName;  // UTF-8
  std::string content;   // the decoded bytes
};
// The leaf parts of a whole mail.
std::vector<GPart> parseParts(const std::string& mail);

}  // namespace parvane::mailtext::gmimecheck
