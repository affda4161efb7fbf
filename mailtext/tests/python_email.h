#pragma once
// Runs Python's email package (Debian's /usr/bin/python3, policy=default) on a
// mail file: an independent parser for the mail text we produce.
#include <map>
#include <string>
#include <vector>

namespace parvane::mailtext::pycheck {

struct PyPart {
  std::string contentType;
  std::string fileName;  // UTF-8
  std::string payload;   // the decoded bytes
  std::string text;      // UTF-8, for text parts
};

struct PyMail {
  std::vector<std::string> defects;        // message and part defects
  std::vector<std::string> headerDefects;  // "field:defect"
  std::map<std::string, std::string> headers;  // top-level, decoded, UTF-8
  std::vector<PyPart> parts;                   // the leaves in order
};

// Parses the bytes as a mail; raises std::runtime_error when Python fails.
PyMail parseWithPython(const std::string& mailBytes);
// The same for several mails in one run of Python.
std::vector<PyMail> parseAllWithPython(const std::vector<std::string>& mails);

}  // namespace parvane::mailtext::pycheck
