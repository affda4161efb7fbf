#include "platform/mailsyntax/addresses.h"

#include <cstddef>

namespace parvane::mailsyntax {
namespace {

// The lexical pieces of a header value: words (atoms and quoted strings),
// comments, domain literals and the special characters that give it shape.
// A line break that is no fold is a special of its own: entries apart.
struct Token {
  enum class Kind { Atom, Quoted, Comment, Literal, Special } kind;
  std::size_t begin, end;  // in the text
  bool blankBefore;        // blanks or a fold between this token and the one before
  char16_t special = 0;
};
using Kind = Token::Kind;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool isSpecialChar(char16_t c) {
  switch (c) {
    case u'<': case u'>': case u'@': case u',': case u';': case u':': case u'.': return true;
    default: return false;
  }
}
bool isAtomChar(char16_t c) {
  if (c > u'~') return true;  // non-ASCII text is atom text (RFC 6532)
  switch (c) {
    case u' ': case u'\t': case u'\r': case u'\n': case u'"': case u'(': case u'[': return false;
    default: return !isSpecialChar(c);
  }
}

// The end of a delimited run starting at i: backslash pairs skipped, and
// for comments nested pairs. npos when the run does not close: such a quote
// or parenthesis is an ordinary character, so that it does not swallow the
// addresses after it.
std::size_t closingEnd(std::u16string_view s, std::size_t i, char16_t open, char16_t close, bool nests) {
  int depth = 0;
  while (i < s.size()) {
    const char16_t c = s[i];
    if (c == u'\\' && i + 1 < s.size()) {
      i += 2;
      continue;
    }
    ++i;
    if (c == open && (nests || depth == 0)) {
      ++depth;
    } else if (c == close && --depth == 0) {
      return i;
    }
  }
  return std::u16string_view::npos;
}

std::vector<Token> lex(std::u16string_view s) {
  std::vector<Token> out;
  bool blank = false;
  // Once a quote, parenthesis or bracket fails to close, the later ones are
  // not tried again: each try reads to the end of the text.
  std::u16string unclosed;
  std::size_t i = 0;
  while (i < s.size()) {
    const char16_t c = s[i];
    if (isBlank(c)) {
      blank = true;
      ++i;
      continue;
    }
    if (c == u'\r' || c == u'\n') {
      std::size_t j = i + 1;
      if (c == u'\r' && j < s.size() && s[j] == u'\n') ++j;
      if (j < s.size() && isBlank(s[j])) {
        blank = true;  // a fold
      } else {
        out.push_back({Kind::Special, i, j, blank, u'\n'});
        blank = false;
      }
      i = j;
      continue;
    }
    Token t{Kind::Atom, i, i, blank};
    blank = false;
    std::size_t closed = std::u16string_view::npos;
    if ((c == u'"' || c == u'(' || c == u'[') && unclosed.find(c) == std::u16string::npos) {
      closed = c == u'"'   ? closingEnd(s, i, u'"', u'"', false)
               : c == u'(' ? closingEnd(s, i, u'(', u')', true)
                           : closingEnd(s, i, u'[', u']', false);
      if (closed == std::u16string_view::npos) unclosed += c;
    }
    if (closed != std::u16string_view::npos) {
      t.kind = c == u'"' ? Kind::Quoted : c == u'(' ? Kind::Comment : Kind::Literal;
      i = closed;
    } else if (isSpecialChar(c)) {
      t.kind = Kind::Special;
      t.special = c;
      ++i;
    } else {
      ++i;  // an atom, or a quote or parenthesis that never closes
      while (i < s.size() && isAtomChar(s[i])) ++i;
    }
    t.end = i;
    out.push_back(t);
  }
  return out;
}

bool isSpecial(const Token& t, char16_t c) { return t.kind == Kind::Special && t.special == c; }
bool isWord(const Token& t) { return t.kind == Kind::Atom || t.kind == Kind::Quoted; }

// The content between the delimiters with backslash pairs undone (a
// comment keeps the parentheses of the comments nested in it).
std::u16string unescapedContent(std::u16string_view s, const Token& t) {
  std::u16string out;
  const bool comment = t.kind == Kind::Comment;
  int depth = 0;
  for (std::size_t i = t.begin + 1; i < t.end; ++i) {
    const char16_t c = s[i];
    if (c == u'\\' && i + 1 < t.end) {
      out += s[++i];
      continue;
    }
    if (comment && c == u'(') {
      ++depth;
    } else if (c == (comment ? u')' : u'"')) {
      if (depth == 0) break;
      --depth;
    }
    out += c;
  }
  return out;
}

std::u16string_view withoutBlanks(std::u16string_view s) {
  while (!s.empty() && (isBlank(s.front()) || s.front() == u'\r' || s.front() == u'\n')) s.remove_prefix(1);
  while (!s.empty() && (isBlank(s.back()) || s.back() == u'\r' || s.back() == u'\n')) s.remove_suffix(1);
  return s;
}

class Parser {
 public:
  explicit Parser(std::u16string_view text) : s_(text), t_(lex(text)) {
    std::erase_if(t_, [](const Token& t) { return isSpecial(t, u'\n'); });
  }

  ParsedAddress parse() {
    ParsedAddress r;
    const std::size_t colon = groupColon();
    if (colon != npos) {
      r.kind = ParsedAddress::Kind::Group;
      r.groupName = phrase(0, colon);
      std::size_t end = colon + 1;
      int angle = 0;
      while (end < t_.size() && !(angle == 0 && isSpecial(t_[end], u';'))) {
        if (isSpecial(t_[end], u'<')) ++angle;
        if (isSpecial(t_[end], u'>') && angle > 0) --angle;
        ++end;
      }
      forEachMember(colon + 1, end, [&](std::size_t b, std::size_t e) { r.members.push_back(mailbox(b, e)); });
      return r;
    }
    r.mailbox = mailbox(0, t_.size());
    if (!r.mailbox.addrSpec.empty()) r.kind = ParsedAddress::Kind::Mailbox;
    return r;
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The ":" of "name:" when it comes before any "@" or "<".
  std::size_t groupColon() const {
    for (std::size_t i = 0; i < t_.size(); ++i) {
      if (isSpecial(t_[i], u'@') || isSpecial(t_[i], u'<')) return npos;
      if (isSpecial(t_[i], u':')) return i;
    }
    return npos;
  }

  // Calls f(b, e) for each "," separated member in [b, e) that holds more
  // than comments.
  template <typename F>
  void forEachMember(std::size_t b, std::size_t e, F f) const {
    int angle = 0;
    std::size_t start = b;
    for (std::size_t i = b; i <= e; ++i) {
      if (i < e) {
        if (isSpecial(t_[i], u'<')) ++angle;
        if (isSpecial(t_[i], u'>') && angle > 0) --angle;
        if (angle > 0 || !isSpecial(t_[i], u',')) continue;
      }
      for (std::size_t k = start; k < i; ++k) {
        if (t_[k].kind != Kind::Comment) {
          f(start, i);
          break;
        }
      }
      start = i + 1;
    }
  }

  std::u16string_view source(const Token& t) const { return s_.substr(t.begin, t.end - t.begin); }

  // Words apart by one blank where the text had blanks or comments.
  std::u16string phrase(std::size_t b, std::size_t e) const {
    std::u16string out;
    bool gap = false;
    for (std::size_t i = b; i < e; ++i) {
      const Token& t = t_[i];
      if (t.kind == Kind::Comment) {
        gap = true;
        continue;
      }
      if (!out.empty() && (gap || t.blankBefore)) out += u' ';
      gap = false;
      if (t.kind == Kind::Quoted) {
        out += unescapedContent(s_, t);
      } else {
        out += source(t);
      }
    }
    return out;
  }

  std::u16string firstComment(std::size_t b, std::size_t e) const {
    for (std::size_t i = b; i < e; ++i)
      if (t_[i].kind == Kind::Comment) return std::u16string(withoutBlanks(unescapedContent(s_, t_[i])));
    return {};
  }

  // local-part "@" domain from exactly the tokens [b, e), comments left out;
  // empty unless the tokens have that shape.
  std::u16string addrSpec(std::size_t b, std::size_t e) const {
    std::u16string local, domain;
    bool atSeen = false;
    for (std::size_t i = b; i < e; ++i) {
      const Token& t = t_[i];
      if (t.kind == Kind::Comment) continue;
      if (isSpecial(t, u'@')) {
        if (atSeen) return {};
        atSeen = true;
        continue;
      }
      const bool fits = atSeen ? (t.kind == Kind::Atom || t.kind == Kind::Literal || isSpecial(t, u'.'))
                               : (isWord(t) || isSpecial(t, u'.'));
      if (!fits) return {};
      (atSeen ? domain : local) += source(t);
    }
    if (local.empty() || domain.empty()) return {};
    return local + u'@' + domain;
  }

  ParsedMailbox mailbox(std::size_t b, std::size_t e) const {
    ParsedMailbox m;
    for (std::size_t k = b; k < e; ++k) {
      if (!isSpecial(t_[k], u'<')) continue;
      std::size_t close = k + 1;
      while (close < e && !isSpecial(t_[close], u'>')) ++close;
      std::size_t inner = k + 1;
      // An obsolete route ("<@relay1,@relay2:user@host>") is dropped.
      if (inner < close && isSpecial(t_[inner], u'@')) {
        while (inner < close && !isSpecial(t_[inner], u':')) ++inner;
        if (inner < close) ++inner;
      }
      m.addrSpec = addrSpec(inner, close);
      m.displayName = phrase(b, k);
      if (m.displayName.empty()) m.displayName = firstComment(b, e);
      return m;
    }
    std::size_t at = b;
    while (at < e && !isSpecial(t_[at], u'@')) ++at;
    if (at == e) {
      m.displayName = phrase(b, e);
      return m;
    }
    // The local part: the words and dots before the "@"; a blank between two
    // words ends it, and what stands before is a display name ("Name addr").
    std::size_t local = at, last = at;
    while (local > b) {
      const Token& p = t_[local - 1];
      if (p.kind != Kind::Comment) {
        if (!isWord(p) && !isSpecial(p, u'.')) break;
        const Token& n = t_[last];
        if (n.blankBefore && !isSpecial(p, u'.') && !isSpecial(n, u'.') && !isSpecial(n, u'@')) break;
        last = local - 1;
      }
      --local;
    }
    std::size_t domain = at + 1, prev = at;
    while (domain < e) {
      const Token& n = t_[domain];
      if (n.kind != Kind::Comment) {
        if (n.kind != Kind::Atom && n.kind != Kind::Literal && !isSpecial(n, u'.')) break;
        const Token& p = t_[prev];
        if (n.blankBefore && !isSpecial(p, u'.') && !isSpecial(n, u'.') && !isSpecial(p, u'@')) break;
        prev = domain;
      }
      ++domain;
    }
    for (std::size_t k = domain; k < e; ++k)
      if (t_[k].kind != Kind::Comment) return m;  // more than an address: none
    m.addrSpec = addrSpec(local, domain);
    m.displayName = phrase(b, local);
    if (m.displayName.empty()) m.displayName = firstComment(b, e);
    return m;
  }

  std::u16string_view s_;
  std::vector<Token> t_;
};

// local-part "@" domain in tokens [b, e): dot-separated atoms on either
// side, or a domain literal after the "@".
bool isPlainAddrSpec(std::u16string_view s, const std::vector<Token>& t, std::size_t b, std::size_t e) {
  std::size_t i = b;
  auto atom = [&](std::size_t k) {
    // An atom that begins with a quote, parenthesis or bracket never closed it.
    return k < e && t[k].kind == Kind::Atom && std::u16string_view(u"\"([").find(s[t[k].begin]) == std::u16string_view::npos;
  };
  auto dotAtoms = [&] {
    if (!atom(i)) return false;
    ++i;
    while (i + 1 < e && isSpecial(t[i], u'.') && atom(i + 1)) i += 2;
    return true;
  };
  if (!dotAtoms() || i >= e || !isSpecial(t[i], u'@')) return false;
  ++i;
  if (i + 1 == e && t[i].kind == Kind::Literal) return true;
  return dotAtoms() && i == e;
}

// Some mailers list addresses apart by blanks alone ("a@x b@y"), and readers
// take each for a mailbox, where RFC 5322 sees one text without an address.
// The addr-specs of such a list (line breaks apart it too), or nothing when
// the list has any other shape: a comma, semicolon, quote, comment, angle
// bracket or group, a word that is no addr-spec, or no two addresses apart by
// blanks. Blanks next to a dot or an "@" stay inside an address (obsolete
// syntax readers accept).
std::vector<std::u16string_view> blankSeparatedAddrSpecs(std::u16string_view list, const std::vector<Token>& tokens) {
  std::vector<std::u16string_view> out;
  bool apartByBlanks = false;
  std::size_t first = 0;
  for (std::size_t i = 0; i <= tokens.size(); ++i) {
    const bool lineBreak = i < tokens.size() && isSpecial(tokens[i], u'\n');
    bool ends = i == tokens.size() || lineBreak;
    if (!ends && i > first) {
      const Token& p = tokens[i - 1];
      const Token& t = tokens[i];
      ends = t.blankBefore && !isSpecial(p, u'.') && !isSpecial(p, u'@') && !isSpecial(t, u'.') && !isSpecial(t, u'@');
      apartByBlanks = apartByBlanks || ends;
    }
    if (!ends) continue;
    if (i > first) {
      if (!isPlainAddrSpec(list, tokens, first, i)) return {};
      out.push_back(list.substr(tokens[first].begin, tokens[i - 1].end - tokens[first].begin));
    }
    first = lineBreak ? i + 1 : i;
  }
  if (!apartByBlanks) return {};
  return out;
}

}  // namespace

std::vector<std::u16string_view> SplitAddressList(std::u16string_view list) {
  const std::vector<Token> tokens = lex(list);
  std::vector<std::u16string_view> out = blankSeparatedAddrSpecs(list, tokens);
  if (!out.empty() || tokens.empty()) return out;
  std::size_t first = 0;  // first token of the current entry
  int angle = 0;
  bool inGroup = false, groupClosed = false, addressSeen = false;
  auto emit = [&](std::size_t end) {
    out.push_back(first >= end ? std::u16string_view()
                               : list.substr(tokens[first].begin, tokens[end - 1].end - tokens[first].begin));
    angle = 0;
    inGroup = groupClosed = addressSeen = false;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (groupClosed) {
      // After "name: ... ;" only comments belong to the entry.
      if (t.kind == Kind::Comment) continue;
      if (isSpecial(t, u',') || isSpecial(t, u';') || isSpecial(t, u'\n')) {
        emit(i);
        first = i + 1;
        continue;
      }
      emit(i);
      first = i;
    }
    if (t.kind != Kind::Special) continue;
    if (angle > 0) {
      if (t.special == u'<') ++angle;
      if (t.special == u'>') --angle;
      continue;
    }
    switch (t.special) {
      case u'<':
        ++angle;
        addressSeen = true;
        break;
      case u'@':
        addressSeen = true;
        break;
      case u':':
        if (!inGroup && !addressSeen) inGroup = true;
        break;
      case u';':
        if (inGroup) {
          inGroup = false;
          groupClosed = true;
          break;
        }
        [[fallthrough]];
      case u',':
      case u'\n':
        if (inGroup) break;
        emit(i);
        first = i + 1;
        break;
      default:
        break;
    }
  }
  emit(tokens.size());
  return out;
}

ParsedAddress ParseAddress(std::u16string_view entry) {
  ParsedAddress r = Parser(entry).parse();
  r.text = withoutBlanks(entry);
  return r;
}

std::vector<ParsedAddress> ParseAddressList(std::u16string_view list) {
  std::vector<ParsedAddress> out;
  for (std::u16string_view entry : SplitAddressList(list))
    if (!entry.empty()) out.push_back(ParseAddress(entry));
  return out;
}

}  // namespace parvane::mailsyntax
