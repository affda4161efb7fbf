/*
 * Keeps a message as two line lists and edits header fields in place. Lookup, removal and
 * replacement all go through findHeader, so they agree on which line is the field. Nothing is
 * cached, so changes made through Header() count at the next call.
 */
#include "mailtext/basemessage.h"

#include "platform/text/cp932.h"

namespace parvane::mailtext {
namespace {

bool isContinuation(std::u16string_view line) {
  return !line.empty() && (line[0] == u' ' || line[0] == u'\t');
}

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

TBaseMessage::TBaseMessage()
    : header_(std::make_unique<widestr::TUniStringList>()), body_(std::make_unique<widestr::TUniStringList>()) {}

TBaseMessage::~TBaseMessage() = default;

int TBaseMessage::findHeader(std::string_view name) const {
  // The blank after the colon is part of the match: "Subject:Hi" is not found.
  const std::u16string wanted = text::cp932ToUtf16(name) + u": ";
  for (int i = 0; i < header_->Count(); ++i) {
    const std::u16string line = header_->Get(i);
    if (line.size() < wanted.size()) continue;
    size_t k = 0;
    while (k < wanted.size() && asciiLower(line[k]) == asciiLower(wanted[k])) ++k;
    if (k == wanted.size()) return i;
  }
  return -1;
}

std::u16string TBaseMessage::GetHeader(std::string_view name) const {
  const int at = findHeader(name);
  if (at < 0) return {};
  // For "Subject", 7 + 2 skips the colon and blank too.
  std::u16string value = header_->Get(at).substr(name.size() + 2);
  for (int i = at + 1; i < header_->Count(); ++i) {
    const std::u16string line = header_->Get(i);
    if (!isContinuation(line)) break;
    const size_t start = line.find_first_not_of(u" \t");
    // Joined without a separator: "ab" then "\tcd" gives "abcd".
    if (start != std::u16string::npos) value += line.substr(start);
  }
  return value;
}

void TBaseMessage::DeleteHeader(std::string_view name) {
  const int at = findHeader(name);
  if (at < 0) return;
  // Later lines move up, so the index stays at the first continuation line.
  header_->Delete(at);
  while (at < header_->Count() && isContinuation(header_->Get(at))) header_->Delete(at);
}

void TBaseMessage::SetHeader(std::string_view name, std::u16string_view value) {
  DeleteHeader(name);
  header_->Add(text::cp932ToUtf16(name) + u": " + std::u16string(value));
}

// lines must not be this message's own lists, which are cleared before reading.
void TBaseMessage::LoadFromLines(const widestr::TUniStringList& lines) {
  header_->Clear();
  body_->Clear();
  int i = 0;
  for (; i < lines.Count(); ++i) {
    std::u16string line = lines.Get(i);
    if (line.empty()) {
      ++i;
      break;
    }
    header_->Add(line);
  }
  for (; i < lines.Count(); ++i) body_->Add(lines.Get(i));
}

}  // namespace parvane::mailtext
