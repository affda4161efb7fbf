#include "mailtext/headerfold.h"

#include <vector>

#include "mailtext/headerwords.h"

namespace parvane::mailtext {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The value's lines: split at CR LF, CR or LF, control characters other than
// TAB dropped, trailing blanks dropped (a folded line may not end the field
// with white space only), empty continuation lines dropped.
std::vector<std::string> valueLines(std::string_view value) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      lines.emplace_back();
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\t') || b == 0x7F) continue;
    lines.back() += c;
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    while (!line.empty() && isBlank(line.back())) line.pop_back();
    if (i > 0 && line.find_first_not_of(" \t") == std::string::npos) continue;
    kept.push_back(std::move(line));
  }
  return kept;
}

// Places before which a line may be folded: every blank that has text after
// it, marked "preferred" when it stands outside a quoted string and outside
// angle brackets.
struct BreakPoint {
  std::size_t at;
  bool preferred;
};

std::vector<BreakPoint> breakPoints(std::string_view line) {
  std::vector<BreakPoint> points;
  bool quoted = false;
  int angle = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '\\') {
      ++i;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '<') {
      ++angle;
    } else if (!quoted && c == '>' && angle > 0) {
      --angle;
    } else if (isBlank(c) && i > 0 && !isBlank(line[i - 1])) {
      points.push_back({i, !quoted && angle == 0});
    }
  }
  return points;
}

// One logical line folded greedily: each physical line ends at the last break
// point that keeps it within `preferred` octets; when none does, at the first
// preferred (else any) break point within 998; failing that the text is cut
// at 998 octets.
void foldLine(std::string& out, std::string_view line, std::size_t used, std::size_t preferred) {
  const std::vector<BreakPoint> points = breakPoints(line);
  std::size_t start = 0;
  while (used + (line.size() - start) > preferred) {
    std::size_t within = 0, preferredWithin = 0, firstPreferred = 0, firstAny = 0;
    for (const BreakPoint& p : points) {
      if (p.at <= start) continue;
      const std::size_t length = used + (p.at - start);
      if (length <= preferred) {
        within = p.at;
        if (p.preferred) preferredWithin = p.at;
      }
      if (length <= kMaxLineLength) {
        if (p.preferred && firstPreferred == 0) firstPreferred = p.at;
        if (firstAny == 0) firstAny = p.at;
      }
    }
    std::size_t end = preferredWithin != 0 ? preferredWithin : within;
    if (end == 0) end = firstPreferred != 0 ? firstPreferred : firstAny;
    if (end == 0) {
      if (used + (line.size() - start) <= kMaxLineLength || used >= kMaxLineLength) break;
      end = start + (kMaxLineLength - used);
      out.append(line.substr(start, end - start));
      out += "\r\n ";  // forced: the cut adds a blank to the value
      start = end;
      used = 1;
      continue;
    }
    out.append(line.substr(start, end - start));
    out += "\r\n";
    start = end;
    used = 0;
  }
  out.append(line.substr(start));
}

// Something a reader would decode as an encoded word: "=?" with a "?=" after it.
bool holdsEncodedWord(std::string_view value) {
  const std::size_t open = value.find("=?");
  return open != std::string_view::npos && value.find("?=", open + 2) != std::string_view::npos;
}

}  // namespace

std::string FoldHeader(std::string_view name, std::string_view value) {
  std::string out(name);
  out += ':';
  // RFC 2047 allows 76 characters on a line that holds an encoded word.
  const std::size_t preferred = holdsEncodedWord(value) ? kMaxEncodedWordLineLength : kPreferredLineLength;
  const std::vector<std::string> lines = valueLines(value);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (i == 0) {
      while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
      if (line.empty()) continue;
      out += ' ';
      // The field name and the first word stay together.
      foldLine(out, line, out.size(), preferred);
      continue;
    }
    // A line break of the value becomes a fold: the line must begin with a blank.
    out += "\r\n";
    const bool addBlank = !isBlank(line.front());
    if (addBlank) out += ' ';
    foldLine(out, line, addBlank ? 1 : 0, preferred);
  }
  return out;
}

}  // namespace parvane::mailtext
