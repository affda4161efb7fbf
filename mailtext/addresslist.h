#pragma once
// Address fields of a mail (From, To, Cc, ...) as RFC 5322 address lists:
// addresses stay plain ASCII, only display names are ever encoded.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mailtext/headerwords.h"

namespace parvane::mailtext {

// One mailbox: a display name (may be empty) and its addr-spec (ASCII).
struct Mailbox {
  std::u16string displayName;
  std::string addrSpec;
  bool operator==(const Mailbox&) const = default;
};

// A named group of mailboxes; without members it is the empty group
// "name:;", which is how a name that has no Internet address is written.
struct Group {
  std::u16string name;
  std::vector<Mailbox> members;
  bool operator==(const Group&) const = default;
};

using Address = std::variant<Mailbox, Group>;

// One converted address text, read by RFC 5322 (platform/mailsyntax):
// "Name <a@b>", "\"Name\" <a@b>", "<a@b>", "a@b", "a@b (Name)" and the
// older "Name a@b" give a mailbox (a comment names a bare address); "name:
// members;" gives a group. A text whose address is not a usable ASCII
// addr-spec (a Notes name such as "Taro Yamada/Sales/Org", "Mail Router", an
// address with non-ASCII characters) gives an empty group named by the whole
// text. Empty for a blank text.
std::vector<Address> ParseAddress(std::u16string_view text);

// An address list as the engine produces it: addresses separated by "," or
// ";" (outside quotes, comments, angle brackets and groups) or line breaks,
// each read as ParseAddress reads it; blank entries are skipped.
std::vector<Address> ParseAddressList(std::u16string_view text);

// What an empty list is written as.
enum class EmptyAddressList {
  Nothing,                // ""
  UndisclosedSender,      // "undisclosed-sender:;"
  UndisclosedRecipients,  // "undisclosed-recipients:;"
};

// One address: "addr-spec", "phrase <addr-spec>" or "phrase:members;". A
// local part that is not a dot-atom is quoted. An encoded phrase begins with
// a word of at most firstWordLength characters.
std::string WriteAddress(const Address& address, HeaderCharset charset,
                         std::size_t firstWordLength = kMaxEncodedWordLength);

// How the addresses of a list are apart: ", " (FoldHeader folds where the
// line needs it), or ",", a line break and a blank, which FoldHeader keeps as
// a fold so that each address starts a line of its own.
enum class AddressLayout { Joined, OnePerLine };

// The addresses joined as the layout says (fold with FoldHeader). The first
// address shares its line with the field name: pass FirstWordLength(name).
std::string WriteAddressList(const std::vector<Address>& addresses, HeaderCharset charset,
                             EmptyAddressList empty = EmptyAddressList::Nothing,
                             AddressLayout layout = AddressLayout::Joined,
                             std::size_t firstWordLength = kMaxEncodedWordLength);

// The addr-spec a mail from this list is sent from: the first mailbox (also
// inside a group), or empty.
std::string FirstAddrSpec(const std::vector<Address>& addresses);

}  // namespace parvane::mailtext
