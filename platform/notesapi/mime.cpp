// MIME bodies: a Body kept as TYPE_MIME_PART items, its entity tree and the
// decoded data of an entity.
//
// A MIME_PART value (after the type word) is a 20-byte header
//   WORD version, DWORD flags, BYTE part type, BYTE spare, WORD byte count,
//   WORD boundary length, WORD headers length, WORD spare, DWORD spare
// followed by `byte count` bytes of message text. The texts of a note's
// "Body" parts, in order, make up the whole message: the first part holds
// the message headers, each further part a body part from its boundary line.
#include <algorithm>
#include <cstring>

#include "platform/notesapi/handles.h"
#include "platform/notesapi/memory.h"
#include "platform/notesapi/mime.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/ods.h"
#include "platform/notesapi/values.h"
#include "platform/mailsyntax/parameters.h"
#include "platform/mailsyntax/transfer.h"

namespace parvane::notesapi {
namespace {

// One node of the parsed tree. The texts are copies, so an entity does not depend on the note
// after parsing. `headers` stops before the empty line that ends the header block.
struct Entity {
  std::string headers;  // raw header block
  std::string body;     // raw body (before transfer decoding)
  std::string type, subtype;  // lower case
  mailsyntax::HeaderParameters contentType;
  std::string disposition;    // lower case, without parameters
  std::string encoding;       // lower case
  // Indexes into Directory::entities, not pointers, because that vector may reallocate while
  // children are being parsed.
  std::vector<size_t> children;
  // Set by MIMEOpenDirectory once the whole tree is parsed; until then it is null.
  DHANDLE handle = NULLHANDLE;
};

struct Directory {
  std::vector<Entity> entities;  // [0] is the root
};

// What an entity handle stands for. Going through the directory's handle rather than a pointer
// lets entityOf notice that the directory is gone.
struct EntityRef {
  DHANDLE directory;
  size_t index;
};

HandleTable<Directory>& directories() {
  static HandleTable<Directory> table;
  return table;
}

HandleTable<EntityRef>& entities() {
  static HandleTable<EntityRef> table;
  return table;
}

// Changes ASCII letters only, whatever the locale, so bytes of other character sets pass through
// unaltered.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

// The value of a header field, unfolded (a line break goes, the blank after
// it stays), or nothing.
std::optional<std::string> headerField(std::string_view headers, std::string_view name) {
  // The colon is part of the match, so looking for "Content-Type" does not stop at a longer field
  // name that begins the same way.
  std::string wanted = lower(name) + ":";
  size_t pos = 0;
  while (pos < headers.size()) {
    size_t end = headers.find('\n', pos);
    if (end == std::string_view::npos) end = headers.size();
    std::string_view line = headers.substr(pos, end - pos);
    // The first field of that name wins; later duplicates are not looked at.
    if (lower(line.substr(0, wanted.size())) == wanted) {
      std::string value(line.substr(wanted.size()));
      size_t next = end + 1;
      while (next < headers.size() && (headers[next] == ' ' || headers[next] == '\t')) {
        size_t e = headers.find('\n', next);
        if (e == std::string_view::npos) e = headers.size();
        // The search for '\n' leaves the CR at the end of the line, so it is dropped before the
        // continuation is joined: "a;\r\n b" becomes "a; b".
        if (!value.empty() && value.back() == '\r') value.pop_back();
        value += headers.substr(next, e - next);
        next = e + 1;
      }
      return trim(value);
    }
    pos = end + 1;
  }
  return std::nullopt;
}

void parseContentType(std::string_view value, Entity& e) {
  e.contentType = mailsyntax::ParseHeaderParameters(value);
  mailsyntax::MediaType media = mailsyntax::ParseMediaType(value);
  e.type = std::move(media.type);
  e.subtype = std::move(media.subtype);
}

// An absent parameter and an empty one both come back as "", which is why callers test the
// boundary with empty().
std::string param(const Entity& e, std::string_view name) { return e.contentType.Get(name).value_or(""); }

// Parses one entity (and its children) into the directory; the depth is
// bounded so a hostile message cannot exhaust the stack.
size_t parseEntity(Directory& d, std::string_view text, int depth) {
  // The slot is taken before any child is parsed, so a parent comes before its children and the
  // first call gets index 0, the root.
  size_t index = d.entities.size();
  d.entities.emplace_back();
  size_t split = text.find("\r\n\r\n");
  // Without an empty line the whole text counts as headers and the body is empty.
  size_t bodyAt = split == std::string_view::npos ? text.size() : split + 4;
  // A part may open with its empty line: "\r\nHello" has no headers and the body "Hello". Without
  // this case, the first paragraph break in the body would be taken for the end of the headers.
  if (text.substr(0, 2) == "\r\n") split = 0, bodyAt = 2;  // no headers at all
  // Built as a local, not in its slot: the recursive calls append to d.entities, which could leave
  // a reference into the vector dangling.
  Entity e;
  e.headers = std::string(text.substr(0, split == std::string_view::npos ? text.size() : split));
  e.body = std::string(text.substr(std::min(bodyAt, text.size())));
  parseContentType(headerField(e.headers, "Content-Type").value_or("text/plain; charset=us-ascii"), e);
  e.disposition = mailsyntax::ParseHeaderParameters(headerField(e.headers, "Content-Disposition").value_or("")).value;
  e.encoding = lower(headerField(e.headers, "Content-Transfer-Encoding").value_or("7bit"));
  std::string boundary = param(e, "boundary");
  // The root has depth 0, so entities down to depth 16 can exist, but one at depth 16 is not
  // opened further.
  if (e.type == "multipart" && !boundary.empty() && depth < 16) {
    std::string delimiter = "--" + boundary;
    std::string_view body = e.body;
    size_t pos = body.find(delimiter);
    while (pos != std::string_view::npos) {
      size_t lineEnd = body.find("\r\n", pos);
      // Stops at the closing delimiter, which has "--" right after the boundary, or at a delimiter
      // whose line never ends.
      if (lineEnd == std::string_view::npos || body.substr(pos + delimiter.size(), 2) == "--") break;
      size_t next = body.find("\r\n" + delimiter, lineEnd);
      // The CR LF before the next delimiter belongs to the delimiter, not to the part. In
      // "--X\r\nabc\r\n--X--" lineEnd is 3 and next is 8, so the part is the 3 bytes from 5,
      // "abc".
      std::string_view part = body.substr(lineEnd + 2, next == std::string_view::npos ? std::string_view::npos
                                                                                      : next - lineEnd - 2);
      e.children.push_back(parseEntity(d, part, depth + 1));
      pos = next == std::string_view::npos ? next : next + 2;
    }
  } else if (e.type == "message" && e.subtype == "rfc822" && depth < 16) {
    // The enclosed message is parsed from the raw body, with no transfer decoding first, and
    // becomes the only child.
    e.children.push_back(parseEntity(d, e.body, depth + 1));
  }
  if (e.type == "multipart" && e.children.empty() && e.body.find_first_not_of(" \t\r\n") != std::string::npos) {
    // No usable boundary (none given, or it never appears): the body cannot
    // be cut into parts, so it is read as the one text it is, as readers
    // show it, rather than as a multipart that holds nothing. A multipart
    // with an empty body stays what it says: there is no text to show.
    e.type = "text";
    e.subtype = "plain";
  }
  d.entities[index] = std::move(e);
  return index;
}

// Lists the entity, then each child's subtree in message order. The depth limit in parseEntity
// also bounds this recursion.
void appendPreOrder(const Directory& d, size_t index, std::vector<size_t>& out) {
  out.push_back(index);
  for (size_t child : d.entities[index].children) appendPreOrder(d, child, out);
}

// Resolves an entity handle in two steps, handle to reference and reference to directory, and
// gives null if either fails. The pointer is good only until the directory is freed.
const Entity* entityOf(DHANDLE handle, Directory** directory = nullptr) {
  EntityRef* ref = entities().find(handle);
  if (ref == nullptr) return nullptr;
  Directory* d = directories().find(ref->directory);
  if (d == nullptr || ref->index >= d->entities.size()) return nullptr;
  if (directory != nullptr) *directory = d;
  return &d->entities[ref->index];
}

// The table's order must follow the MIME_TYPE_ values, which run on from MIME_TYPE_TEXT: "image"
// at position 4 gives 1 + 4 = 5, MIME_TYPE_IMAGE.
WORD typeSymbol(const std::string& type) {
  static const char* const kTypes[] = {"text", "multipart", "message", "application", "image", "audio", "video"};
  for (WORD i = 0; i < 7; ++i)
    if (type == kTypes[i]) return static_cast<WORD>(MIME_TYPE_TEXT + i);
  return MIME_TYPE_OTHER;
}

WORD subtypeSymbol(const std::string& subtype) {
  static const std::pair<const char*, WORD> kSubtypes[] = {
      {"plain", MIME_SUBTYPE_PLAIN},   {"html", MIME_SUBTYPE_HTML},       {"mixed", MIME_SUBTYPE_MIXED},
      {"alternative", MIME_SUBTYPE_ALTERNATIVE}, {"related", MIME_SUBTYPE_RELATED}, {"rfc822", MIME_SUBTYPE_RFC822},
      {"octet-stream", MIME_SUBTYPE_OCTET_STREAM}};
  for (const auto& [name, symbol] : kSubtypes)
    if (subtype == name) return symbol;
  return MIME_SUBTYPE_OTHER;
}

}  // namespace

std::string mimePartValue(std::string_view text, BYTE partType, DWORD flags) {
  std::string out;
  OdsWriter w(out);
  w.word(2);  // version
  w.dword(flags);
  w.byte(partType);
  w.byte(0);
  // The count field is a WORD, so the text must not exceed 65535 bytes; longer messages have to be
  // spread over several parts.
  w.word(static_cast<WORD>(text.size()));
  // The boundary and headers lengths are written as 0; MIMEOpenDirectory skips them and finds the
  // headers by their empty line.
  w.word(0);
  w.word(0);
  w.word(0);
  w.dword(0);
  w.bytes(text);
  return out;
}

// Unlike parseEntity, this cuts only the top level and drops nothing: delimiters and line breaks
// stay in the pieces. A message that is not multipart gives headers and body as two pieces, or one
// piece if it has no empty line.
std::vector<std::string> splitMimeMessage(std::string_view message) {
  std::vector<std::string> parts;
  size_t split = message.find("\r\n\r\n");
  if (split == std::string_view::npos) return {std::string(message)};
  std::string headers(message.substr(0, split + 4));
  Entity root;
  parseContentType(headerField(headers, "Content-Type").value_or("text/plain"), root);
  std::string boundary = param(root, "boundary");
  std::string_view body = message.substr(split + 4);
  if (root.type != "multipart" || boundary.empty()) return {headers, std::string(body)};
  std::string delimiter = "--" + boundary;
  size_t first = body.find(delimiter);
  // If the boundary never appears, this piece takes the whole body and the loop does not run.
  parts.push_back(headers + std::string(body.substr(0, first == std::string_view::npos ? body.size() : first)));
  while (first != std::string_view::npos) {
    size_t next = body.find("\r\n" + delimiter, first + delimiter.size());
    // The last part keeps the closing delimiter and the epilogue.
    if (next == std::string_view::npos || body.substr(first + delimiter.size(), 2) == "--" ||
        body.substr(next + 2 + delimiter.size(), 2) == "--") {
      parts.push_back(std::string(body.substr(first)));
      break;
    }
    // The CR LF before the next delimiter stays with this piece. For the body
    // "--X\r\nA\r\n--X\r\nB\r\n--X--" next is 6, so the first piece is the 8 bytes "--X\r\nA\r\n"
    // and the rest, from 8, is the last.
    parts.push_back(std::string(body.substr(first, next + 2 - first)));
    first = next + 2;
  }
  return parts;
}

}  // namespace parvane::notesapi

using namespace parvane::notesapi;

extern "C" {

// Looks at the item type alone, while MIMEOpenDirectory also wants the name "Body"; a note can
// pass here and still give ERR_MIME_NO_DATA there.
BOOL NSFNoteHasMIMEPart(NOTEHANDLE note) {
  NoteObject* n = notes().find(note);
  if (n == nullptr) return 0;
  return std::any_of(n->items.begin(), n->items.end(), [](DHANDLE h) {
    auto v = viewItem(h);
    return v && v->type == TYPE_MIME_PART;
  });
}

// Joins the texts of the "Body" parts in item order, parses the result as one message, then gives
// every entity a handle. One malformed part fails the whole call, and no directory is made.
STATUS MIMEOpenDirectory(NOTEHANDLE note, DHANDLE* retDirectory) {
  if (retDirectory == nullptr) return ERR_INVALID_PARAMETER;
  *retDirectory = NULLHANDLE;
  NoteObject* n = notes().find(note);
  if (n == nullptr) return ERR_INVALID_HANDLE;
  std::string message;
  for (DHANDLE h : n->items) {
    auto v = viewItem(h);
    if (!v || v->type != TYPE_MIME_PART || !itemNameEquals(v->name, "Body")) continue;
    OdsReader r(v->value);
    WORD byteCount = 0, version = 0;
    DWORD flags = 0;
    std::string_view text;
    // Follows the layout mimePartValue writes: the 2 skipped bytes are part type and spare, the 10
    // are the two lengths and the spares.
    if (!r.word(version) || !r.dword(flags) || !r.skip(2) || !r.word(byteCount) || !r.skip(10) ||
        !r.bytes(byteCount, text))
      return ERR_BAD_VALUE;
    if (!(flags & MIME_PART_BODY_IN_DBOBJECT)) {
      message += text;
      continue;
    }
    // Headers, the object's name and NUL, then what follows the body.
    size_t headEnd = text.find("\r\n\r\n");
    // A missing empty line is passed on as npos, so the one test below covers both failures.
    size_t nul = headEnd == std::string_view::npos ? headEnd : text.find('\0', headEnd + 4);
    if (nul == std::string_view::npos) return ERR_BAD_VALUE;
    // For "H: 1\r\n\r\nobj" followed by a NUL, headEnd is 4 and nul is 11, so the name is the 3
    // bytes from 8, "obj".
    auto body = noteObjectBytes(*n, text.substr(headEnd + 4, nul - headEnd - 4));
    if (!body) return ERR_NO_SUCH_OBJECT;
    message += text.substr(0, headEnd + 4);
    message += *body;
    message += text.substr(nul + 1);
  }
  if (message.empty()) return ERR_MIME_NO_DATA;
  auto d = std::make_unique<Directory>();
  parseEntity(*d, message, 0);
  DHANDLE dir = directories().add(std::move(d));
  // The directory needs its own handle before references to it can be made, and it was moved into
  // the table, so it is looked up again.
  Directory* added = directories().find(dir);
  for (size_t i = 0; i < added->entities.size(); ++i)
    added->entities[i].handle = entities().add(std::make_unique<EntityRef>(EntityRef{dir, i}));
  *retDirectory = dir;
  return NOERROR;
}

STATUS MIMEFreeDirectory(DHANDLE directory) {
  std::unique_ptr<Directory> d = directories().remove(directory);
  if (!d) return ERR_INVALID_HANDLE;
  // The entity handles live in a separate table and must go too; `d` still owns the entities here,
  // so their handles can be read.
  for (const Entity& e : d->entities) entities().remove(e.handle);
  return NOERROR;
}

STATUS MIMEGetRootEntity(DHANDLE directory, MIMEENTITY* retEntity) {
  Directory* d = directories().find(directory);
  if (d == nullptr || retEntity == nullptr) return ERR_INVALID_HANDLE;
  *retEntity = d->entities.front().handle;
  return NOERROR;
}

// Keeps no state between calls: the order below `top` is worked out afresh each time. If `top` has
// one child, the step after that child gives 0, even when `top` has siblings. A `current` outside
// the subtree also gives 0 with NOERROR.
STATUS MIMEIterateNext(DHANDLE directory, MIMEENTITY top, MIMEENTITY current, MIMEENTITY* retNext) {
  if (retNext == nullptr) return ERR_INVALID_PARAMETER;
  *retNext = 0;
  Directory* d = directories().find(directory);
  EntityRef* topRef = entities().find(top);
  EntityRef* currentRef = entities().find(current);
  // Indexes mean something only within their own directory, so handles from another one are
  // refused.
  if (d == nullptr || topRef == nullptr || currentRef == nullptr || topRef->directory != directory ||
      currentRef->directory != directory)
    return ERR_INVALID_HANDLE;
  std::vector<size_t> order;
  appendPreOrder(*d, topRef->index, order);
  auto at = std::find(order.begin(), order.end(), currentRef->index);
  if (at != order.end() && at + 1 != order.end()) *retNext = d->entities[*(at + 1)].handle;
  return NOERROR;
}

WORD MIMEEntityContentType(MIMEENTITY entity) {
  const Entity* e = entityOf(entity);
  return e == nullptr ? WORD{0} : typeSymbol(e->type);
}

WORD MIMEEntityContentSubtype(MIMEENTITY entity) {
  const Entity* e = entityOf(entity);
  return e == nullptr ? WORD{0} : subtypeSymbol(e->subtype);
}

BOOL MIMEEntityIsMultiPart(MIMEENTITY entity) { return MIMEEntityContentType(entity) == MIME_TYPE_MULTIPART; }
BOOL MIMEEntityIsMessagePart(MIMEENTITY entity) { return MIMEEntityContentType(entity) == MIME_TYPE_MESSAGE; }
BOOL MIMEEntityIsDiscretePart(MIMEENTITY entity) {
  WORD type = MIMEEntityContentType(entity);
  // Type 0 means no entity, so a bad handle is not reported as a discrete part.
  return type != 0 && type != MIME_TYPE_MULTIPART && type != MIME_TYPE_MESSAGE;
}

STATUS MIMEEntityGetTypeParam(MIMEENTITY entity, WORD param, DHANDLE* retValue, DWORD* retLength) {
  const Entity* e = entityOf(entity);
  if (e == nullptr) return ERR_INVALID_HANDLE;
  const char* name = param == MIME_PARAM_CHARSET ? "charset" : param == MIME_PARAM_BOUNDARY ? "boundary"
                                                         : param == MIME_PARAM_NAME       ? "name"
                                                                                          : nullptr;
  if (name == nullptr) return ERR_INVALID_PARAMETER;
  // Qualified because the argument `param` hides the function of that name.
  std::string value = parvane::notesapi::param(*e, name);
  if (retLength != nullptr) *retLength = static_cast<DWORD>(value.size());
  // The caller owns the new handle and frees it with OSMemFree; with a null retValue no block is
  // made.
  if (retValue != nullptr) *retValue = allocBlock(value);
  return NOERROR;
}

STATUS MIMEEntityGetHeader(MIMEENTITY entity, const char* name, DHANDLE* retValue, DWORD* retLength) {
  const Entity* e = entityOf(entity);
  if (e == nullptr) return ERR_INVALID_HANDLE;
  if (name == nullptr) return ERR_INVALID_PARAMETER;
  // Reads the raw headers, so a multipart that parseEntity turned into text/plain still shows its
  // original Content-Type here.
  const std::string value = headerField(e->headers, name).value_or("");
  if (retLength != nullptr) *retLength = static_cast<DWORD>(value.size());
  if (retValue != nullptr) *retValue = allocBlock(value);
  return NOERROR;
}

STATUS MIMEGetEntityPartFlags(NOTEHANDLE, MIMEENTITY entity, DWORD* retFlags) {
  const Entity* e = entityOf(entity);
  if (e == nullptr || retFlags == nullptr) return ERR_INVALID_HANDLE;
  DWORD flags = 0;
  if (e->disposition == "attachment") flags |= MIME_PART_ATTACHMENT;
  // Tests the raw body, so a multipart entity can have this flag although MIMEGetDecodedEntityData
  // has no data for it.
  if (!e->body.empty()) flags |= MIME_PART_HAS_BODY;
  *retFlags = flags;
  return NOERROR;
}

STATUS MIMEGetDecodedEntityData(NOTEHANDLE, MIMEENTITY entity, DWORD offset, DWORD length, DHANDLE* retData,
                                DWORD* retLength) {
  const Entity* e = entityOf(entity);
  if (e == nullptr) return ERR_INVALID_HANDLE;
  if (e->type == "multipart" || e->body.empty()) return ERR_MIME_NO_DATA;
  // Any other encoding, such as 7bit or 8bit, returns the body as it stands.
  std::string data = e->encoding == "base64"             ? parvane::mailsyntax::DecodeBase64(e->body)
                     : e->encoding == "quoted-printable" ? parvane::mailsyntax::DecodeQuotedPrintable(e->body)
                                                         : e->body;
  // Offset and length count decoded bytes, and the body is decoded anew on each call. With 10
  // bytes and length 4, offsets 0, 4 and 8 give 4, 4 and 2 bytes. From the end on the piece is
  // empty with NOERROR; substr would throw for an offset beyond the size.
  std::string piece = offset >= data.size() ? std::string() : data.substr(offset, length);
  if (retLength != nullptr) *retLength = static_cast<DWORD>(piece.size());
  if (retData != nullptr) *retData = allocBlock(piece);
  return NOERROR;
}

}  // extern "C"
