/*
 * Records the mails handed to an output, and judges mail files by checks of the raw bytes, by a
 * Python script and by a GMime program, the last two run as child processes. Each judge returns
 * its problems as texts, and an empty list means it found none. The byte checks need no
 * expectation; the script gets the expectations as JSON, while the output of the GMime program is
 * parsed and compared here. The files must be written before they are judged.
 */
#include "mailjudge_support.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/notesapi/sha256.h"

namespace parvane::forwarder::testing {
namespace {

// Changes ASCII letters only and keeps the length, so a position found in the result also fits the
// original text. The function parameter relies on that.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// The mail cut at CR LF; a bare CR or LF is reported by the byte checks.
std::vector<std::string_view> crlfLines(std::string_view mail) {
  // The lines are views into the mail, which must outlive them. A CR LF at the very end adds no
  // empty line, while a last line without one is still returned: "a", CR LF, CR LF, "b" gives "a",
  // "" and "b".
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < mail.size()) {
    std::size_t end = mail.find("\r\n", start);
    if (end == std::string_view::npos) end = mail.size();
    lines.push_back(mail.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A header block's fields, continuation lines joined.
std::vector<std::pair<std::string, std::string>> fieldsOf(const std::vector<std::string_view>& lines,
                                                          std::size_t& at) {
  // Reads from line `at` and leaves `at` on the first line of the body. A line without a colon
  // becomes a field with an empty value. Values keep the blank after the colon and the white space
  // of folded lines, so callers trim where it matters.
  std::vector<std::pair<std::string, std::string>> fields;
  for (; at < lines.size() && !lines[at].empty(); ++at) {
    std::string_view line = lines[at];
    if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
      fields.back().second += line;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      fields.emplace_back(std::string(line), "");
      continue;
    }
    fields.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  }
  if (at < lines.size()) ++at;  // the empty line
  return fields;
}

std::string parameter(std::string_view value, std::string_view name) {
  // The search runs on a lowered copy because parameter names ignore case, but the value is cut
  // from the original, since a boundary is case-sensitive.
  const std::string v = lower(value);
  std::size_t at = 0;
  const std::string key = lower(name) + "=";
  while ((at = v.find(key, at)) != std::string::npos) {
    // A hit counts only at the start or after a separator. Otherwise "name=" would be found inside
    // "filename=".
    if (at == 0 || v[at - 1] == ';' || v[at - 1] == ' ' || v[at - 1] == '\t') break;
    ++at;
  }
  if (at == std::string::npos) return {};
  std::size_t start = at + key.size();
  if (start < value.size() && value[start] == '"') {
    // If the closing quote is missing, the length becomes very large and substr takes everything
    // that is left.
    const std::size_t end = value.find('"', start + 1);
    return std::string(value.substr(start + 1, end - start - 1));
  }
  std::size_t end = value.find_first_of("; \t", start);
  return std::string(value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

// "=?charset?enc?text?=" somewhere in the text.
bool holdsEncodedWord(std::string_view text) {
  const std::size_t open = text.find("=?");
  if (open == std::string_view::npos) return false;
  const std::size_t q1 = text.find('?', open + 2);
  // A failed search is handed on as npos, so the later ones are not started from a wrapped offset.
  // In "=?UTF-8?B?44GC?=" the marks are found at 7 and 9 and the end at 14.
  const std::size_t q2 = q1 == std::string_view::npos ? q1 : text.find('?', q1 + 1);
  return q2 != std::string_view::npos && text.find("?=", q2 + 1) != std::string_view::npos;
}

// Walks one entity (header and body up to `end` lines) and the parts below it.
void checkEntity(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t end, bool top,
                 std::vector<std::string>& problems) {
  // RFC 2047: a line holding an encoded word has at most 76 characters.
  for (std::size_t i = begin; i < end && !lines[i].empty(); ++i)
    if (lines[i].size() > 76 && holdsEncodedWord(lines[i]))
      problems.push_back("header line of " + std::to_string(lines[i].size()) + " octets with an encoded word: " +
                         std::string(lines[i]));
  // The 76-character limit applies to lines as they stand, so it was tested before this call joins
  // folded lines. The checks below need the joined values.
  std::size_t at = begin;
  const auto fields = fieldsOf(lines, at);
  std::string type, encoding;
  bool mimeVersion = false;
  for (const auto& [name, value] : fields) {
    const std::string n = lower(name);
    if (n == "content-type") type = value;
    if (n == "content-transfer-encoding") encoding = lower(trim(value));
    if (n == "mime-version") mimeVersion = true;
    // The bytes are read as unsigned, because with a signed char a value of 0x80 or more would be
    // negative and never match.
    for (unsigned char c : name + value)
      if (c >= 0x80) problems.push_back("8-bit byte in header " + name);
    for (std::size_t i = 0; (i = value.find("=?", i)) != std::string::npos;) {
      const std::size_t q1 = value.find('?', i + 2);
      const std::size_t q2 = q1 == std::string::npos ? q1 : value.find('?', q1 + 1);
      // The end is sought only behind the second inner question mark. In "?Q?=E3" the characters
      // "?=" also occur where the text begins, and they would otherwise be taken for the end.
      const std::size_t close = q2 == std::string::npos ? q2 : value.find("?=", q2 + 1);
      if (close == std::string::npos) break;
      // The length includes both delimiters, so "=?UTF-8?B?44GC?=" counts as 16.
      if (close + 2 - i > 75) problems.push_back("encoded word over 75 characters in " + name);
      i = close + 2;
    }
  }
  if (top && !mimeVersion) problems.push_back("no MIME-Version");

  // A type other than multipart, or a multipart that names no boundary, gives an empty string and
  // is checked as a single body below.
  const std::string boundary = lower(trim(type)).rfind("multipart/", 0) == 0 ? parameter(type, "boundary") : "";
  if (!boundary.empty()) {
    const std::string delimiter = "--" + boundary;
    // 0 means that no part is open. It cannot be a real start, since a part begins at least one
    // line after its delimiter. Text before the first delimiter is thus left unchecked.
    std::size_t partStart = 0;
    bool closed = false;
    for (std::size_t i = at; i < end; ++i) {
      const std::string_view line = lines[i];
      if (line.rfind(delimiter, 0) != 0) continue;
      const std::string_view rest = line.substr(delimiter.size());
      const bool last = rest.rfind("--", 0) == 0;
      // Only blanks and tabs may follow a delimiter. With the boundary "b1", the line "--b10" has
      // the right beginning but leaves "0", so it is ordinary text.
      if (trim(last ? rest.substr(2) : rest) != "") continue;
      // A delimiter both ends the part before it and starts the next. The part goes down as a
      // range without the delimiter line, and nested multiparts are handled by the same function.
      if (partStart != 0) checkEntity(lines, partStart, i, false, problems);
      partStart = i + 1;
      if (last) {
        closed = true;
        partStart = 0;
        break;
      }
    }
    if (!closed) problems.push_back("multipart with boundary " + boundary + " is not closed");
    // The parts have been checked one by one with their own encodings, so the container's lines
    // are not gone through again.
    return;
  }
  const bool base64 = encoding == "base64";
  // An entity that names no encoding counts as 7-bit, and so does quoted-printable, whose encoded
  // lines must be ASCII as well.
  const bool eightBit = encoding == "8bit" || encoding == "binary";
  for (std::size_t i = at; i < end; ++i) {
    const std::string_view line = lines[i];
    if (base64) {
      if (line.size() > 76) problems.push_back("Base64 line of " + std::to_string(line.size()) + " characters");
      for (char c : line)
        if (!isBase64Char(c)) {
          problems.push_back("Base64 line with a character outside the alphabet");
          // One report per line is enough, so the rest of the line is skipped.
          break;
        }
    } else if (!eightBit) {
      for (unsigned char c : line)
        if (c >= 0x80) {
          problems.push_back("8-bit byte in a 7-bit part (" + trim(type) + ")");
          break;
        }
    }
  }
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string jsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + jsonString(items[i]);
  return out + "]";
}

std::string jsonMapOfLists(const std::map<std::string, std::vector<std::string>>& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : map) {
    out += (first ? "" : ",") + jsonString(k) + ":" + jsonList(v);
    first = false;
  }
  return out + "}";
}

std::string hex(const std::array<std::uint8_t, 32>& digest) {
  static const char* const digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// An unset optional leaves its key out, so "not stated" differs from a stated false, 0 or empty
// text. Attachments are passed as SHA-256 digests, which keeps raw bytes out of the JSON.
std::string expectationJson(const MailExpectation& e) {
  std::string out = "{\"addresses\":" + jsonMapOfLists(e.addresses) + ",\"groups\":" + jsonMapOfLists(e.groups);
  if (e.subject) out += ",\"subject\":" + jsonString(*e.subject);
  if (e.text) out += ",\"text\":" + jsonString(*e.text);
  out += ",\"contains\":" + jsonList(e.contains);
  if (e.html) out += std::string(",\"html\":") + (*e.html ? "true" : "false");
  if (e.attachments) {
    out += ",\"attachments\":{";
    bool first = true;
    for (const auto& [name, bytes] : *e.attachments) {
      out += (first ? "" : ",") + jsonString(name) + ":" + jsonString(hex(notesapi::sha256(bytes)));
      first = false;
    }
    out += "}";
  }
  if (e.pictures) out += ",\"pictures\":" + std::to_string(*e.pictures);
  out += ",\"headers\":" + jsonList(e.headers) + ",\"absent\":" + jsonList(e.absent) + "}";
  return out;
}

// Runs a command and returns its standard output.
std::string runCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string shellQuoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote is
    // added and the quoting is opened again: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The result is compared with the hash the GMime program prints for each part, so both sides have
// to compute it in the same way.
unsigned long long fnv64(std::string_view data) {
  unsigned long long h = 1469598103934665603ULL;
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// The dump puts a whole text on one line, with line feeds written as \n. Any other escaped
// character stands for itself, so two backslashes give one, and a single backslash at the very end
// is kept.
std::string unescapeDump(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[i + 1] == 'n' ? '\n' : s[i + 1];
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// ---- RecordingOutput --------------------------------------------------------------------

RecordingOutput::Mail& RecordingOutput::current() {
  // Output that arrives without BeginMail, or after the last mail has ended, opens a new mail with
  // no recipients, so it is recorded and does not run into an ended one.
  if (mails.empty() || mails.back().ended) mails.emplace_back();
  return mails.back();
}

void RecordingOutput::BeginMail(const std::vector<std::string>& recipients, bool stored) {
  mails.emplace_back();
  mails.back().recipients = recipients;
  mails.back().stored = stored;
}

void RecordingOutput::PutMailLine(std::string_view text) {
  // Every line end within the text becomes CR LF, and one more is added at the end. "a\rb" gives
  // two lines; "a\n" gives "a" and an empty line, and an empty text gives one empty line.
  Mail& mail = current();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    mail.text.append(text.substr(start, i - start)).append("\r\n");
    // The LF of a CR LF pair is skipped, so the pair makes one line end and not two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  mail.text.append(text.substr(start)).append("\r\n");
}

void RecordingOutput::PutStorageLine(std::string_view line) { current().storageLines.append(line).append("\r\n"); }
void RecordingOutput::EndOfData() { current().endOfData = true; }
void RecordingOutput::EndMail() { current().ended = true; }
// Removes the newest mail, ended or not, and does nothing when there is none.
void RecordingOutput::AbandonMail() {
  if (!mails.empty()) mails.pop_back();
}

// ---- Byte checks ------------------------------------------------------------------------

std::vector<std::string> CheckMailBytes(std::string_view mail) {
  std::vector<std::string> problems;
  // Each kind of bare line end is reported once at most, because the loop stops at the first. A
  // mail written with LF alone would otherwise give a problem for each line. The position counts
  // from 0.
  for (std::size_t i = 0; i < mail.size(); ++i) {
    if (mail[i] == '\r' && (i + 1 >= mail.size() || mail[i + 1] != '\n')) {
      problems.push_back("bare CR at " + std::to_string(i));
      break;
    }
    if (mail[i] == '\n' && (i == 0 || mail[i - 1] != '\r')) {
      problems.push_back("bare LF at " + std::to_string(i));
      break;
    }
  }
  const std::vector<std::string_view> lines = crlfLines(mail);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() > 998) {
      problems.push_back("line " + std::to_string(i + 1) + " of " + std::to_string(lines[i].size()) + " octets");
      break;
    }
  checkEntity(lines, 0, lines.size(), true, problems);
  return problems;
}

// Names keep their order, case and repetitions, so a test can also see a field that occurs twice.
std::vector<std::string> HeaderFieldNames(std::string_view mail) {
  const std::vector<std::string_view> lines = crlfLines(mail);
  std::size_t at = 0;
  std::vector<std::string> names;
  for (const auto& field : fieldsOf(lines, at)) names.push_back(field.first);
  return names;
}

std::optional<std::string> HeaderField(std::string_view mail, std::string_view name) {
  const std::vector<std::string_view> lines = crlfLines(mail);
  std::size_t at = 0;
  // The first field of that name wins, whatever its case. A field present but empty gives an empty
  // string, which is different from nullopt for a missing one.
  for (const auto& [n, v] : fieldsOf(lines, at))
    if (lower(n) == lower(name)) return trim(v);
  return std::nullopt;
}

// ---- The independent parsers ----------------------------------------------------------

std::vector<std::string> JudgeWithPython(const std::vector<JudgedMail>& mails) {
  std::vector<std::string> problems;
  if (mails.empty()) return problems;
  std::string json = "[";
  for (std::size_t i = 0; i < mails.size(); ++i)
    json += (i ? ",\n" : "") + std::string("{\"file\":") + jsonString(mails[i].file) +
            ",\"expect\":" + expectationJson(mails[i].expect) + "}";
  json += "]";
  // The cases file lies beside the first mail and takes its name from it. It can be removed right
  // after the run, since runCommand returns only when the child has finished.
  const std::string casesFile = mails.front().file + ".cases.json";
  WriteFileBytes(casesFile, json);
  // Error output is joined to standard output, so a Python traceback shows up among the problems.
  // The time limit ends a script that hangs.
  const std::string out = runCommand("timeout 300 /usr/bin/python3 " + shellQuoted(PARVANE_MAILJUDGE_SCRIPT) + " " +
                                     shellQuoted(casesFile) + " 2>&1");
  std::remove(casesFile.c_str());
  std::istringstream in(out);
  bool done = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("DONE ", 0) == 0) done = true;
    else if (!line.empty()) problems.push_back("python: " + line);
  }
  // Silence alone does not prove success, as a script that crashed or was stopped may print
  // nothing. Only a line starting with "DONE " shows that it got through the cases.
  if (!done) problems.push_back("python judge did not finish: " + out.substr(0, 2000));
  return problems;
}

std::vector<std::string> JudgeWithGmime(const std::vector<JudgedMail>& mails) {
  std::vector<std::string> problems;
  if (mails.empty()) return problems;
  // Files given in batches, so that a command line stays short.
  std::string out;
  // 250 mails make three commands, for 0 to 99, 100 to 199 and 200 to 249. Their outputs can be
  // joined because each file's section starts with its own FILE line.
  for (std::size_t i = 0; i < mails.size(); i += 100) {
    std::string command = "timeout 300 " + shellQuoted(PARVANE_GMIME_DUMP);
    for (std::size_t j = i; j < std::min(mails.size(), i + 100); ++j) command += " " + shellQuoted(mails[j].file);
    out += runCommand(command + " 2>&1");
  }
  struct Part {
    std::string type;
    std::size_t size;
    unsigned long long hash;
    std::string disposition;
    std::string filename;
  };
  struct Seen {
    std::string subject;
    std::map<std::string, std::vector<std::string>> addresses, groups;
    std::vector<Part> parts;
    std::vector<std::pair<std::string, std::string>> texts;
    bool error = false;
  };
  std::map<std::string, Seen> seen;
  std::istringstream in(out);
  // Points into the map, whose elements stay in place when others are inserted. Lines before the
  // first FILE line belong to no mail and are skipped.
  Seen* cur = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("FILE ", 0) == 0) {
      cur = &seen[line.substr(5)];
    } else if (cur == nullptr) {
      continue;
    } else if (line.rfind("SUBJECT ", 0) == 0) {
      cur->subject = line.substr(8);
    } else if (line.rfind("ADDR ", 0) == 0 || line.rfind("GROUP ", 0) == 0) {
      const bool group = line[0] == 'G';
      const std::string rest = line.substr(group ? 6 : 5);
      // Only the first blank separates, since a name may hold blanks itself: "GROUP From Mail
      // Router" gives the field From and the name "Mail Router".
      const std::size_t blank = rest.find(' ');
      (group ? cur->groups : cur->addresses)[rest.substr(0, blank)].push_back(rest.substr(blank + 1));
    } else if (line.rfind("PART ", 0) == 0) {
      std::istringstream fields(line.substr(5));
      int depth;
      Part p;
      std::string hash;
      // The first five values hold no blanks and can be read one by one. The file name comes last
      // and is taken as the rest of the line, blanks included.
      fields >> depth >> p.type >> p.size >> hash >> p.disposition;
      std::getline(fields, p.filename);
      p.filename = trim(p.filename);
      // The hash must be hexadecimal text, as stoull throws on anything it cannot read.
      p.hash = std::stoull(hash, nullptr, 16);
      cur->parts.push_back(p);
    } else if (line.rfind("TEXT ", 0) == 0) {
      const std::size_t blank = line.find(' ', 5);
      cur->texts.emplace_back(line.substr(5, blank - 5), unescapeDump(line.substr(blank + 1)));
    } else if (line.rfind("ERROR", 0) == 0) {
      cur->error = true;
    }
  }
  for (const JudgedMail& mail : mails) {
    const std::string tag = "gmime: " + mail.file + ": ";
    // The mail is looked up by the exact path that was put on the command line. One that the
    // program did not name, or marked with an error, gets a single problem and no further
    // comparison.
    auto it = seen.find(mail.file);
    if (it == seen.end() || it->second.error) {
      problems.push_back(tag + "not read");
      continue;
    }
    const Seen& s = it->second;
    const MailExpectation& e = mail.expect;
    if (e.subject && s.subject != *e.subject) problems.push_back(tag + "subject " + s.subject);
    for (const auto& [field, specs] : e.addresses) {
      if (field != "From" && field != "To" && field != "Cc" && field != "Reply-To") continue;
      auto got = s.addresses.find(field);
      const std::vector<std::string> none;
      // A field absent from the dump counts as an empty list, so an expected empty list is met by
      // it. The lists are compared in order.
      if ((got == s.addresses.end() ? none : got->second) != specs) problems.push_back(tag + field + " addresses differ");
    }
    for (const auto& [field, names] : e.groups) {
      if (field != "From" && field != "To" && field != "Cc" && field != "Reply-To") continue;
      auto got = s.groups.find(field);
      const std::vector<std::string> none;
      if ((got == s.groups.end() ? none : got->second) != names) problems.push_back(tag + field + " groups differ");
    }
    if (e.attachments) {
      std::size_t attached = 0;
      for (const Part& p : s.parts)
        if (lower(p.disposition) == "attachment") ++attached;
      // The count catches files too many, which the search by name below would not notice.
      if (attached != e.attachments->size()) problems.push_back(tag + std::to_string(attached) + " attachments");
      for (const auto& [name, bytes] : *e.attachments) {
        bool found = false;
        for (const Part& p : s.parts)
          found = found || (p.filename == trim(name) && p.size == bytes.size() && p.hash == fnv64(bytes));
        if (!found) problems.push_back(tag + "attachment " + name + " missing or other bytes");
      }
    }
    std::string plain;
    bool hasHtml = false;
    for (const auto& [type, text] : s.texts) {
      // The first text/plain part that is not empty is taken as the body; later ones, such as an
      // attached text file, are ignored.
      if (type == "text/plain" && plain.empty()) plain = text;
      if (type == "text/html") hasHtml = true;
    }
    // Only pieces of the text are compared here. The whole text, the pictures and the required or
    // absent headers are passed on to the Python script.
    for (const std::string& piece : e.contains)
      if (plain.find(piece) == std::string::npos) problems.push_back(tag + "text lacks " + piece);
    if (e.html && *e.html != hasHtml) problems.push_back(tag + (hasHtml ? "unexpected HTML" : "no HTML"));
    if (s.texts.empty()) problems.push_back(tag + "no text part");
  }
  return problems;
}

// All three judges run even when an earlier one has found problems, so one call collects
// everything. A file that cannot be read counts as empty and is reported by the byte checks as
// having no MIME-Version.
std::vector<std::string> JudgeMails(const std::vector<JudgedMail>& mails) {
  std::vector<std::string> problems;
  for (const JudgedMail& mail : mails)
    for (const std::string& p : CheckMailBytes(ReadFileBytes(mail.file))) problems.push_back("bytes: " + mail.file + ": " + p);
  for (auto& p : JudgeWithPython(mails)) problems.push_back(std::move(p));
  for (auto& p : JudgeWithGmime(mails)) problems.push_back(std::move(p));
  return problems;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  // Binary mode keeps CR LF and bare line ends exactly as given, which the byte checks depend on.
  // An existing file is replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace parvane::forwarder::testing
