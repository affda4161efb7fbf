#pragma once
// Header fields as Python's email package (Debian's /usr/bin/python3,
// policy=default) reads them: an independent judge of the header writers.
#include <string>
#include <vector>

#include "mailtext/addresslist.h"

namespace parvane::mailtext::headercheck {

struct PyHeader {
  std::string name;
  std::string value;                  // decoded, UTF-8
  std::string defects;                // ";"-joined
  std::vector<Address> addresses;     // address fields only
};

struct PyHeaders {
  std::string defects;  // the message's own defects, ";"-joined
  std::vector<PyHeader> headers;
  const PyHeader* find(std::string_view name) const;
};

// Parses each text (header lines and an empty line, CR LF) as a mail.
std::vector<PyHeaders> parseHeadersWithPython(const std::vector<std::string>& mails);

}  // namespace parvane::mailtext::headercheck
