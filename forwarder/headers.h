#pragma once
// Header fields as 7-bit lines: unstructured texts in encoded words, address
// lists with display names and groups, message identifiers, and folding so
// that no line passes 998 octets (78 where the text allows).
#include <string>
#include <string_view>
#include <vector>

#include "mailtext/addresslist.h"

namespace parvane::forwarder {

// The header-encoding switch has no part here: a word is encoded exactly when
// a reader could not take it as it is.
struct HeaderEncoding {
  int encodeType = 0;       // 0 ISO-2022-JP, 1 UTF-8
  bool onePerLine = false;  // one address per header line
};

// A value copied from an item: split at its line ends, empty pieces dropped,
// the pieces joined by a blank; other control characters but TAB removed.
std::u16string CleanHeaderText(std::u16string_view value);

// The text as encoded words of at most 75 characters, split between
// characters; an ISO-2022-JP word is complete in itself. A text whose one
// word fits gives exactly that word.
std::vector<std::string> EncodedWords(std::u16string_view text, int encodeType);
// The legacy name="..." parameter of a file part as encoded words, one a
// continuation line (` name="w1`, ..., ` wn"`), no line over 76 characters.
std::vector<std::string> QuotedNameWords(std::u16string_view name, int encodeType);

// "Name: value" for an unstructured text, every character kept: 7-bit words
// stay raw, other words become encoded words, and the white space between
// them stays outside the words (see mailtext::EncodeUnstructured). Folded with
// CR LF blank. Used for copied values (trace and identification fields) too.
std::string EncodeHeaderText(std::string_view name, std::u16string_view value, const HeaderEncoding& encoding);

// One address of a list: an addr-spec with an optional display name, or a
// group: a name alone (written as the empty group "name:;") or a group of
// the converted text with its mailboxes.
struct MailAddress {
  std::u16string displayName;
  std::string addrSpec;  // empty for a group
  std::vector<mailtext::Mailbox> members = {};  // a group's mailboxes
};

// The converted names of a list, read as mailtext::ParseAddressList reads
// them: "Name <addr>", "addr", "addr (Name)", "Name addr", groups, or a name
// without a usable address.
std::vector<MailAddress> ParseAddressList(std::u16string_view list);
bool IsAddrSpec(std::string_view text);

// "Name: " + the addresses; an empty list becomes the group `emptyGroup:;`.
std::string AddressHeader(std::string_view name, const std::vector<MailAddress>& addresses,
                          const HeaderEncoding& encoding, std::string_view emptyGroup);

// "<left@right>" with dot-atom text on the left and dot-atom text or a
// bracketed literal on the right.
bool IsMsgId(std::string_view id);
// The message identifiers of a text, in order; anything else is passed over.
std::vector<std::string> MsgIdsOf(std::string_view text);
// "Name: " + the identifiers joined by blanks, folded.
std::string MsgIdHeader(std::string_view name, const std::vector<std::string>& ids);

}  // namespace parvane::forwarder
