#include "mailtext/addresslist.h"

#include "platform/mailsyntax/addresses.h"
#include "platform/text/cp932.h"

namespace parvane::mailtext {
namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view trimmed(std::u16string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool isAtext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Atoms joined by single dots.
bool isDotAtom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      if (s[i - 1] == '.') return false;
    } else if (!isAtext(s[i])) {
      return false;
    }
  }
  return true;
}

bool isQuotedString(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] == '\\') {
      if (++i + 1 >= s.size()) return false;
    } else if (s[i] == '"') {
      return false;
    }
  }
  return true;
}

// The local part as it may be written: a dot-atom or a quoted string as it
// stands; anything else printable (the doubled or trailing dots some mobile
// carriers hand out) quoted, which names the same mailbox.
std::string writableLocalPart(std::string_view local) {
  if (isDotAtom(local) || isQuotedString(local)) return std::string(local);
  std::string out = "\"";
  for (char c : local) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A usable addr-spec: printable ASCII without blanks, a local part and a
// domain (dot-atom or literal) apart by the last "@".
bool isUsableAddrSpec(std::u16string_view text) {
  for (char16_t c : text) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  const std::size_t at = text.rfind(u'@');
  if (at == std::u16string_view::npos || at == 0 || at + 1 == text.size()) return false;
  const std::string local = text::utf16ToCp932(text.substr(0, at));
  const std::string domain = text::utf16ToCp932(text.substr(at + 1));
  if (local.find_first_of("<>,;:()[]") != std::string::npos && !isQuotedString(local)) return false;
  if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']') {
    return domain.find_first_of("[]\\", 1) == domain.size() - 1;
  }
  return isDotAtom(domain);
}

// A parsed entry as an address of the mail: a mailbox or a group whose
// addr-specs can be sent to, else the empty group named by the whole text
// (a Notes name, an address with non-ASCII characters), so that nothing the
// text said is lost.
std::vector<Address> fromParsed(const mailsyntax::ParsedAddress& parsed) {
  using Kind = mailsyntax::ParsedAddress::Kind;
  if (parsed.kind == Kind::Mailbox && isUsableAddrSpec(parsed.mailbox.addrSpec))
    return {Mailbox{parsed.mailbox.displayName, text::utf16ToCp932(parsed.mailbox.addrSpec)}};
  if (parsed.kind == Kind::Group) {
    Group group{parsed.groupName, {}};
    bool usable = true;
    for (const mailsyntax::ParsedMailbox& m : parsed.members) {
      usable = usable && isUsableAddrSpec(m.addrSpec);
      if (usable) group.members.push_back(Mailbox{m.displayName, text::utf16ToCp932(m.addrSpec)});
    }
    if (usable) return {group};
  }
  return {Group{std::u16string(parsed.text), {}}};
}

}  // namespace

std::vector<Address> ParseAddress(std::u16string_view text) {
  text = trimmed(text);
  if (text.empty()) return {};
  return fromParsed(mailsyntax::ParseAddress(text));
}

std::vector<Address> ParseAddressList(std::u16string_view text) {
  std::vector<Address> out;
  for (const mailsyntax::ParsedAddress& parsed : mailsyntax::ParseAddressList(text))
    for (Address& a : fromParsed(parsed)) out.push_back(std::move(a));
  return out;
}

std::string WriteAddress(const Address& address, HeaderCharset charset, std::size_t firstWordLength) {
  auto mailbox = [&](const Mailbox& m) {
    const std::size_t at = m.addrSpec.rfind('@');
    const std::string spec = at == std::string::npos
                                 ? m.addrSpec
                                 : writableLocalPart(std::string_view(m.addrSpec).substr(0, at)) + m.addrSpec.substr(at);
    const std::string phrase = EncodePhrase(m.displayName, charset, firstWordLength);
    return phrase.empty() ? spec : phrase + " <" + spec + ">";
  };
  if (const auto* m = std::get_if<Mailbox>(&address)) return mailbox(*m);
  const auto& group = std::get<Group>(address);
  std::string phrase = EncodePhrase(group.name, charset, firstWordLength);
  if (phrase.empty()) phrase = "\"\"";
  // An encoded word must stand apart from the colon that follows it.
  if (phrase.ends_with("?=")) phrase += ' ';
  std::string out = phrase + ":";
  for (std::size_t i = 0; i < group.members.size(); ++i) out += (i == 0 ? " " : ", ") + mailbox(group.members[i]);
  return out + ";";
}

std::string WriteAddressList(const std::vector<Address>& addresses, HeaderCharset charset, EmptyAddressList empty,
                             AddressLayout layout, std::size_t firstWordLength) {
  if (addresses.empty()) {
    switch (empty) {
      case EmptyAddressList::UndisclosedSender:
        return "undisclosed-sender:;";
      case EmptyAddressList::UndisclosedRecipients:
        return "undisclosed-recipients:;";
      case EmptyAddressList::Nothing:
        break;
    }
    return {};
  }
  std::string out;
  for (const Address& a : addresses) {
    if (!out.empty()) out += layout == AddressLayout::OnePerLine ? ",\r\n " : ", ";
    out += WriteAddress(a, charset, out.empty() ? firstWordLength : kMaxEncodedWordLength);
  }
  return out;
}

std::string FirstAddrSpec(const std::vector<Address>& addresses) {
  for (const Address& a : addresses) {
    if (const auto* m = std::get_if<Mailbox>(&a)) return m->addrSpec;
    const auto& members = std::get<Group>(a).members;
    if (!members.empty()) return members.front().addrSpec;
  }
  return {};
}

}  // namespace parvane::mailtext
