#pragma once
// One mail file from outside, read as nsfstub import-eml reads it, short of
// the database, and checked as the fuzz target checks it: a kept MIME body
// is CR LF text, and read again it gives the same fields, a second reading
// changing it no more; an address entry stays on one line, whatever its
// encoded words decoded to. The answer names the broken promise, or is empty.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notesapi/emlimport.h"

namespace parvane::fuzzing {

namespace importeml_detail {

inline std::string EntriesProblem(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries)
    if (entry.find_first_of("\r\n") != std::string::npos) return "an address entry holds a line break";
  return {};
}

inline std::string Joined(const notesapi::EmlMemo& memo) {
  std::string all;
  for (const std::string& part : memo.mimeParts) all += part;
  return all;
}

inline bool SameFields(const notesapi::EmlMemo& a, const notesapi::EmlMemo& b) {
  return a.from == b.from && a.subject == b.subject && a.sendTo == b.sendTo && a.copyTo == b.copyTo &&
         a.messageId == b.messageId && a.inReplyTo == b.inReplyTo && a.references == b.references &&
         a.received == b.received && a.unreadableDate == b.unreadableDate && a.text.has_value() == b.text.has_value();
}

}  // namespace importeml_detail

inline std::string ImportEmlProblem(std::string_view mail) {
  using namespace importeml_detail;
  const notesapi::EmlMemo memo = notesapi::ReadEml(mail);
  for (const auto* entries : {&memo.sendTo, &memo.copyTo})
    if (std::string problem = EntriesProblem(*entries); !problem.empty()) return problem;
  if (memo.text) return {};
  const std::string body = Joined(memo);
  for (std::size_t i = 0; i < body.size(); ++i)
    if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) return "the kept MIME text holds a bare LF";
  // The kept MIME text is the mail itself, so reading it again gives the
  // same fields; a second reading changes it no more.
  const notesapi::EmlMemo again = notesapi::ReadEml(body);
  if (!SameFields(memo, again)) return "the kept MIME text reads back to other fields";
  if (notesapi::ReadEml(Joined(again)).mimeParts != again.mimeParts)
    return "the kept MIME text changes at every reading";
  return {};
}

}  // namespace parvane::fuzzing
