// Distinguished names, network paths, the user's name and address books.
//
// A canonical name lists its components with their keys, "CN=Taro
// Yamada/OU=Sales/O=Acme/C=JP"; the abbreviated form drops the keys,
// "Taro Yamada/Sales/Acme/JP". An abbreviated name of two or more parts is
// read as CN, then up to four OUs (OU1 is the one nearest the CN), then O,
// with a last part of two letters taken as the country when three or more
// parts come before it. A name of one part without a key is a flat name and
// stays as it is.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/notesapi/idfile.h"
#include "platform/notesapi/memory.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/session.h"
#include "platform/os/paths.h"
#include "platform/os/profile.h"
#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

namespace parvane::notesapi {
namespace {

// The component order of DN_COMPONENTS.
constexpr const char* kKeys[] = {"CN", "G", "S", "I", "Q", "C", "OU", "OU", "OU", "OU", "ADMD", "PRMD", "O"};
// Positions in kKeys, which are also the positions in the Length and Offset arrays that DNParse
// fills. The four OU entries sit at 6 to 9, so kOU1 plus 0 to 3 picks one; changing the order of
// kKeys means changing these as well.
constexpr int kCN = 0, kC = 5, kOU1 = 6, kO = 12;

// One component, held as a range of the name that was parsed and not as a copy. A Part makes sense
// only together with that same string, so the name and its parts are passed around as a pair.
struct Part {
  int slot = -1;  // index into kKeys
  size_t offset = 0;
  size_t length = 0;
};

// Folds ASCII letters only, by plain arithmetic, so the result does not depend on the locale and
// bytes from 0x80 up stay as they are.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// [offset, length) of s trimmed of blanks, inside [from, to).
std::pair<size_t, size_t> trimmed(std::string_view s, size_t from, size_t to) {
  while (from < to && s[from] == ' ') ++from;
  while (to > from && s[to - 1] == ' ') --to;
  return {from, to - from};
}

// Splits a name into its components; nothing for a name that cannot be read
// (an unknown key, a fifth OU, an empty part).
std::optional<std::vector<Part>> parseName(std::string_view name) {
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t start = 0;
  // Cuts at every slash and keeps empty pieces, so "A//B" gives three and an empty name gives one.
  // The checks below turn those empty pieces into a refusal.
  for (;;) {
    size_t slash = name.find('/', start);
    size_t end = slash == std::string_view::npos ? name.size() : slash;
    pieces.push_back(trimmed(name, start, end));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::vector<Part> parts;
  // One '=' anywhere makes the whole name keyed. From then on each piece needs its own key, so
  // "CN=Taro/Sales" is refused rather than read as a mixture.
  bool keyed = name.find('=') != std::string_view::npos;
  if (keyed) {
    int ous = 0;
    for (auto [offset, length] : pieces) {
      std::string_view piece = name.substr(offset, length);
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos) return std::nullopt;
      std::string key = upper(name.substr(offset, eq));
      while (!key.empty() && key.back() == ' ') key.pop_back();
      // Offsets stay relative to the whole name and not to the piece. For "CN = Taro" the '=' is
      // at 3, the value range starts at 4 and trimming moves it to 5 with length 4.
      auto [vOffset, vLength] = trimmed(name, offset + eq + 1, offset + length);
      if (vLength == 0) return std::nullopt;
      int slot = -1;
      if (key == "OU") {
        if (ous == 4) return std::nullopt;
        // OUs are numbered in the order they are written: the first takes slot 6, the fourth slot
        // 9.
        slot = kOU1 + ous++;
      } else {
        // OU is left out of the search because its key stands four times in the table and was
        // given a slot above. A key found nowhere leaves slot at -1.
        for (int i = 0; i < 13; ++i)
          if (key == kKeys[i] && key != "OU") slot = i;
      }
      if (slot < 0) return std::nullopt;
      parts.push_back({slot, vOffset, vLength});
    }
    return parts;
  }
  for (auto [offset, length] : pieces)
    if (length == 0) return std::nullopt;
  size_t n = pieces.size();
  if (n == 1) {
    parts.push_back({kCN, pieces[0].first, pieces[0].second});
    return parts;
  }
  // "Taro/Sales/Acme/JP" has four pieces and a two-byte last one, so org is 2: Sales is OU1, Acme
  // is O and JP is C. "Taro/Acme/JP" has only three, so JP is read as the O and Acme as OU1.
  bool country = n >= 4 && pieces[n - 1].second == 2;
  size_t org = country ? n - 2 : n - 1;
  // The pieces between the CN and the O are the OUs, org - 1 of them. There are at least two
  // pieces here, so org is at least 1 and the subtraction cannot wrap.
  if (org - 1 > 4) return std::nullopt;
  parts.push_back({kCN, pieces[0].first, pieces[0].second});
  for (size_t i = 1; i < org; ++i) parts.push_back({kOU1 + static_cast<int>(i - 1), pieces[i].first, pieces[i].second});
  parts.push_back({kO, pieces[org].first, pieces[org].second});
  if (country) parts.push_back({kC, pieces[n - 1].first, pieces[n - 1].second});
  return parts;
}

// Writes the parts in the order of the name, with upper-case keys and without the blanks around
// keys and values: "cn = Taro / o=Acme" becomes "CN=Taro/O=Acme". The name must be the one the
// parts were parsed from.
std::string canonicalOf(std::string_view name, const std::vector<Part>& parts) {
  std::string out;
  for (const Part& p : parts) {
    if (!out.empty()) out += '/';
    out += kKeys[p.slot];
    out += '=';
    out += name.substr(p.offset, p.length);
  }
  return out;
}

// Joins the bare values in their written order. The keys are lost, so reading the result back
// depends on the position rules in parseName.
std::string abbreviatedOf(std::string_view name, const std::vector<Part>& parts) {
  std::string out;
  for (const Part& p : parts) {
    if (!out.empty()) out += '/';
    out += name.substr(p.offset, p.length);
  }
  return out;
}

// Shared exit for the text results here. The text must leave room for its NUL, so 255 bytes need a
// retSize of 256. A text that does not fit is refused whole and the buffer is left untouched. The
// reported length does not count the NUL, and it fits a WORD because it is below retSize.
STATUS copyName(const std::string& text, char* ret, WORD retSize, WORD* retLength) {
  if (ret == nullptr || retSize == 0) return ERR_INVALID_PARAMETER;
  if (text.size() >= retSize) return ERR_BUFFER_TOO_SMALL;
  std::memcpy(ret, text.data(), text.size());
  ret[text.size()] = '\0';
  if (retLength != nullptr) *retLength = static_cast<WORD>(text.size());
  return NOERROR;
}


}  // namespace

}  // namespace parvane::notesapi

using namespace parvane::notesapi;

extern "C" {

// Port "P", server "S" and file "f" give "P!!!S!!f"; a null or empty port or server drops out
// together with its marks. The caller's buffer must hold MAXPATH bytes, as no size is passed in.
STATUS OSPathNetConstruct(const char* port, const char* server, const char* file, char* retPath) {
  if (file == nullptr || retPath == nullptr) return ERR_INVALID_PARAMETER;
  std::string path;
  if (port != nullptr && *port != '\0') path += std::string(port) + "!!!";
  if (server != nullptr && *server != '\0') path += std::string(server) + "!!";
  path += file;
  return copyName(path, retPath, MAXPATH, nullptr);
}

// A name that already has keys is parsed and written again, which evens out key case and blanks.
// The template matters only to a flat name.
STATUS DNCanonicalize(DWORD, const char* templateName, const char* name, char* retName, WORD retSize,
                      WORD* retLength) {
  if (name == nullptr) return ERR_INVALID_PARAMETER;
  std::string_view n(name);
  // parseName refuses an empty piece, so the empty name has to be answered before it is called.
  if (n.empty()) return copyName("", retName, retSize, retLength);
  auto parts = parseName(n);
  if (!parts) return ERR_BAD_NAME;
  // The test for '=' is needed besides the count, since "CN=Taro" also has a single part but is
  // not flat.
  bool flat = parts->size() == 1 && n.find('=') == std::string_view::npos;
  std::string result = flat ? std::string(n) : canonicalOf(n, *parts);
  if (flat && templateName != nullptr && *templateName != '\0') {
    // A flat name takes the template's organisation: everything after its CN.
    std::string_view t(templateName);
    auto templateParts = parseName(t);
    if (!templateParts) return ERR_BAD_NAME;
    result = "CN=" + std::string(n.substr(parts->front().offset, parts->front().length));
    // The template's own CN is skipped: "Taro" with the template "CN=Hanako/OU=Sales/O=Acme"
    // becomes "CN=Taro/OU=Sales/O=Acme". A flat template adds nothing and leaves "CN=Taro".
    for (const Part& p : *templateParts)
      if (p.slot != kCN) result += std::string("/") + kKeys[p.slot] + "=" + std::string(t.substr(p.offset, p.length));
  }
  return copyName(result, retName, retSize, retLength);
}

// A name without '=' counts as abbreviated already and is returned byte for byte, without the
// checks of parseName. Only a keyed name can give ERR_BAD_NAME.
STATUS DNAbbreviate(DWORD, const char*, const char* name, char* retName, WORD retSize, WORD* retLength) {
  if (name == nullptr) return ERR_INVALID_PARAMETER;
  std::string_view n(name);
  if (n.find('=') == std::string_view::npos) return copyName(std::string(n), retName, retSize, retLength);
  auto parts = parseName(n);
  if (!parts) return ERR_BAD_NAME;
  return copyName(abbreviatedOf(n, *parts), retName, retSize, retLength);
}

// Reports where each component lies in the caller's own string, so the offsets are useful only as
// long as that string is kept.
STATUS DNParse(DWORD, const char*, const char* name, DN_COMPONENTS* components, WORD size) {
  if (name == nullptr || components == nullptr || size < sizeof(DN_COMPONENTS)) return ERR_INVALID_PARAMETER;
  // Clearing first makes a length of 0 mean that the component is absent. An empty name therefore
  // succeeds with all components absent.
  std::memset(components, 0, sizeof *components);
  std::string_view n(name);
  if (n.empty()) return NOERROR;
  auto parts = parseName(n);
  if (!parts) return ERR_BAD_NAME;
  for (const Part& p : *parts) {
    components->Length[p.slot] = static_cast<WORD>(p.length);
    components->Offset[p.slot] = static_cast<WORD>(p.offset);
  }
  return NOERROR;
}

// The result is set to an empty string before anything can fail, and copyName writes nothing on
// failure, so the caller finds a terminated string after every error except a null pointer. The
// buffer must hold MAXUSERNAME bytes.
STATUS SECKFMGetUserName(char* retName) {
  if (retName == nullptr) return ERR_INVALID_PARAMETER;
  retName[0] = '\0';
  if (!sessionStarted()) return ERR_NOT_INITIALIZED;
  auto id = loadIdFile(sessionIdFilePath());
  if (!id) return ERR_NO_ID_FILE;
  return copyName(id->userName, retName, MAXUSERNAME, nullptr);
}

// Without a server the books come from the NAMES setting; with one, the server's folder is
// searched for databases of the address book class. Finding none is a success with a count of 0
// and a block that holds nothing.
STATUS NAMEGetAddressBooks(const char* server, WORD options, WORD* retCount, WORD* retLength, DHANDLE* retBuffer) {
  if (retCount == nullptr || retBuffer == nullptr) return ERR_INVALID_PARAMETER;
  *retCount = 0;
  *retBuffer = NULLHANDLE;
  if (!sessionStarted()) return ERR_NOT_INITIALIZED;
  return guarded([&]() -> STATUS {
    // (file name as the caller will open it (UTF-8), Linux path)
    std::vector<std::pair<std::string, std::string>> books;
    if (server == nullptr || *server == '\0') {
      std::string list = iniValue("NAMES").value_or("");
      if (list.empty()) list = "names.nsf";
      size_t start = 0;
      for (;;) {
        size_t comma = list.find(',', start);
        // Cutting the CP932 text at commas before converting it works because a comma is never the
        // second byte of a CP932 character. Entries that are empty, cannot be resolved or have no
        // file are passed over.
        auto [offset, length] = trimmed(list, start, comma == std::string::npos ? list.size() : comma);
        std::string entry = parvane::text::cp932ToUtf8(list.substr(offset, length));
        std::string file, ignored;
        if (!entry.empty() && resolveDatabasePath(parvane::text::utf8ToLmbcs(entry).bytes(), file, ignored) == NOERROR &&
            parvane::os::fileExists(file))
          books.emplace_back(entry, file);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else {
      std::string folder, ignored;
      // The file name "x" is a placeholder: it is resolved only so that its parent path gives the
      // server's folder.
      if (STATUS s = resolveDatabasePath(std::string(server) + "!!x", folder, ignored)) return s;
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(folder).parent_path())) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.size() > 4 && upper(name.substr(name.size() - 4)) == ".NSF") names.push_back(name);
      }
      // A directory is listed in no particular order; sorting without regard to ASCII case gives
      // callers a stable one.
      std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
      for (const std::string& name : names) {
        std::string path = (std::filesystem::path(folder).parent_path() / name).string();
        try {
          std::string info = DatabaseFile::open(path)->info().info;
          // The info text is cut at newlines, and the field at INFOPARSE_CLASS decides. Databases
          // with too few fields are passed over by the size test.
          std::vector<std::string> fields;
          size_t start = 0;
          for (;;) {
            size_t nl = info.find('\n', start);
            fields.push_back(info.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
          }
          if (fields.size() > INFOPARSE_CLASS && fields[INFOPARSE_CLASS] == ADDRESS_BOOK_CLASS) books.emplace_back(name, path);
        } catch (const StorageError&) {
          // Not one of our databases: not an address book either.
        }
      }
    }
    std::string buffer;
    // The buffer is a run of NUL-terminated strings: a name for each book, followed by its title
    // when NAME_GET_AB_TITLES is set. A reader has to step by two strings in that case.
    for (const auto& [name, path] : books) {
      buffer += parvane::text::utf8ToLmbcs(name).bytes();
      buffer.push_back('\0');
      if (options & NAME_GET_AB_TITLES) {
        std::string info = DatabaseFile::open(path)->info().info;
        // The title is the info text up to its first newline, or all of it when there is none.
        buffer += info.substr(0, info.find('\n'));
        buffer.push_back('\0');
      }
    }
    // The length is returned in a WORD. A book takes at least two bytes, a name and its NUL, so
    // this limit keeps the count within a WORD too.
    if (buffer.size() > 0xFFFF) return ERR_VALUE_TOO_LARGE;
    *retCount = static_cast<WORD>(books.size());
    if (retLength != nullptr) *retLength = static_cast<WORD>(buffer.size());
    *retBuffer = allocBlock(buffer);
    return NOERROR;
  });
}

}  // extern "C"
