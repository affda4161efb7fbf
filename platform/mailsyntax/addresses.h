#pragma once
// Address fields (From, To, Cc, ...) read by RFC 5322: display names as
// phrases or quoted strings (commas, "@" and ";" inside quotes), comments,
// angle addresses, groups, several addresses in one value, and the obsolete
// forms readers still accept (a route before the address, blanks and
// comments around the dots, a phrase with dots, "Name addr" without angle
// brackets, addr-specs apart by blanks alone). Nothing here judges whether
// an address can be sent to; the caller decides what a usable addr-spec is.
#include <string>
#include <string_view>
#include <vector>

namespace parvane::mailsyntax {

struct ParsedMailbox {
  // The phrase before the angle address (quotes and backslashes taken out,
  // words apart by one blank); without one, the text of the first comment,
  // as readers show "addr (Name)".
  std::u16string displayName;
  // local-part "@" domain with comments and folding blanks taken out; a
  // quoted local part and a domain literal stay as written. Empty when the
  // text holds no address.
  std::u16string addrSpec;
  bool operator==(const ParsedMailbox&) const = default;
};

struct ParsedAddress {
  enum class Kind { Mailbox, Group, NoAddress };
  Kind kind = Kind::NoAddress;
  std::u16string_view text;      // the entry as written, without blanks around it
  ParsedMailbox mailbox;         // Kind::Mailbox
  std::u16string groupName;      // Kind::Group
  std::vector<ParsedMailbox> members;  // Kind::Group; a member without address has an empty addrSpec
};

// The entries of a list as written, blanks around them removed: cut at ","
// and ";" and at a line break that is no fold, outside quoted strings,
// comments, angle brackets and domain literals; a group ("name: ... ;") is
// one entry. Empty entries (",,", a trailing ",") are kept as empty views.
// A list of nothing but addr-specs apart by blanks ("a@x b@y": no comma,
// semicolon, quote, comment, angle bracket or group) gives each addr-spec as
// an entry, as readers take them.
std::vector<std::u16string_view> SplitAddressList(std::u16string_view list);

// One entry of SplitAddressList.
ParsedAddress ParseAddress(std::u16string_view entry);

// Every non-empty entry of the list, parsed.
std::vector<ParsedAddress> ParseAddressList(std::u16string_view list);

}  // namespace parvane::mailsyntax
