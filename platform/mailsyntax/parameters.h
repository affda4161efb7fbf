#pragma once
// Header fields with parameters (Content-Type, Content-Disposition) by
// RFC 2045 and RFC 2231: "value; name=token; name="quoted"; name*=charset'
// language'%XX..; name*0*=..; name*1=..".
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvane::mailsyntax {

struct HeaderParameters {
  // What stands before the first ";", lower-cased, without blanks or comments
  // ("multipart/mixed", "attachment").
  std::string value;
  // Each parameter as written: the name lower-cased (with any "*N" or "*"
  // suffix), the value with its quotes and backslash pairs undone.
  std::vector<std::pair<std::string, std::string>> raw;

  // The parameter's value: the RFC 2231 form first (name* or the numbered
  // pieces name*0, name*1*, ... joined in order, %XX undone and read in the
  // declared charset, as UTF-8), else the plain name= value as it stands.
  // An RFC 2231 value in a charset nobody knows is given as its bytes.
  std::optional<std::string> Get(std::string_view name) const;
};

HeaderParameters ParseHeaderParameters(std::string_view fieldValue);

// The media type of a Content-Type value (RFC 2045 section 5.1), lower-cased.
struct MediaType {
  std::string type = "text", subtype = "plain";
};

// A value whose media type cannot be read (empty, no "/", no token on one
// side of it, more than a type and a subtype before the parameters) is
// text/plain, as RFC 2045 section 5.2 says, so the part is read as text
// rather than lost as a file; its parameters still count. Comments, blanks
// around the "/" and double quotes around the type are tolerated.
MediaType ParseMediaType(std::string_view contentType);

// The file name of a MIME part: Content-Disposition filename (RFC 2231 form,
// then plain), then Content-Type name (the same), encoded words in a plain
// value decoded; a plain value that is not UTF-8 is read as CP932, as
// Japanese mailers write it. Empty when the part names no file.
std::u16string AttachmentFileName(std::string_view contentType, std::string_view contentDisposition);

}  // namespace parvane::mailsyntax
