#include "forwarder/addresses.h"

#include <algorithm>
#include <memory>

#include "mailtext/qelcommon.h"
#include "notes/database.h"
#include "notes/item.h"
#include "notes/name.h"
#include "notes/note.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/field.h"
#include "platform/classlib/variant.h"
#include "platform/mailsyntax/addresses.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"

namespace parvane::forwarder {

namespace {

using text::cp932ToUtf16;
using text::utf16ToCp932;

constexpr std::u16string_view kEMailKey = u"E-MAIL";
// A converted name that is kept out of the cache (see addToCache).
constexpr std::string_view kNotCached = "A071 not cached";

// A name that CP932 cannot hold comes back changed ("?" in place of what it
// lacks): as a cache key or a script's input it would stand for other names.
bool survivesCp932(std::u16string_view text) { return cp932ToUtf16(utf16ToCp932(text)) == text; }

bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
  }
  return true;
}

// The name as a formula literal: "\" doubled and '"' escaped. Done on wide
// text, since in CP932 the byte of "\" is also the second byte of characters
// such as 表 and ソ.
std::u16string searchKey(std::u16string_view name) {
  std::u16string key;
  key.reserve(name.size());
  for (char16_t c : name) {
    if (c == u'\\') key += u'\\';
    if (c == u'"') key += u'\\';
    key += c;
  }
  return key;
}

bool holds(std::u16string_view text, char16_t c) { return text.find(c) != std::u16string_view::npos; }

// The first row whose field holds exactly `value`. Filters read a text ending
// in "*" as a prefix; a name ending in "*" must match only itself.
bool findWhole(memtable::TjexMemTable& table, std::string_view field, const std::string& value) {
  table.First();
  classlib::TFilterOptions options = table.FilterOptions();
  options.noPartialCompare = true;
  table.SetFilterOptions(options);
  table.SetFilterText(std::string(field) + " = " + mailtext::QelCommonInstance().QuotedValue(classlib::Variant(value)));
  return table.FindFirst();
}

std::u16string textOf(notes::TNotesDocument& doc, std::string_view item) { return doc.GetItem(item).GetText(); }

}  // namespace

AddressConverter::AddressConverter(const settings::ParvaneSettings& settings, RunLog& log,
                                   memtable::TjexMemTable& mtAdrs, memtable::TjexMemTable& jexAdrsName,
                                   std::string addressServer, script::TPoorPascal& interpreter)
    : settings_(settings),
      log_(log),
      mtAdrs_(mtAdrs),
      jexAdrsName_(jexAdrsName),
      addressServer_(std::move(addressServer)),
      script_(interpreter, [this](const std::string& address) {
        return utf16ToCp932(GetEMailAddr(cp932ToUtf16(address)));
      }) {}

void AddressConverter::LoadScriptFile() {
  const std::string path = mailtext::QelCommonInstance().ExpandAppPath(settings_.Ppa);
  if (path.empty() || !os::fileExists(os::resolveAnsiPath(path))) return;
  classlib::TStringList lines;
  try {
    script::ReadScriptFile(path, lines);
  } catch (const std::exception&) {
    throw classlib::Exception(text::cp932(u"PPAアドレス変換ルーチンファイル(") + path +
                              text::cp932(u")の読み込みに失敗しました"));
  }
  script_.Interpreter().SetSource(lines);
}

std::string AddressConverter::AbbreviateNotesName(std::u16string_view name) {
  return notes::TNotesName::ConvertName(utf16ToCp932(name), false);
}

std::u16string AddressConverter::StripDisplayQuotes(std::u16string_view address) {
  const std::size_t open = address.find(u'"');
  if (open == std::u16string_view::npos) return std::u16string(address);
  const std::size_t close = address.find(u'"', open + 1);
  if (close == std::u16string_view::npos) return std::u16string(address);
  if (close + 1 < address.size() && address[close + 1] == u'@') return std::u16string(address);
  std::u16string out(address.substr(0, open));
  out += address.substr(open + 1, close - open - 1);
  out += address.substr(close + 1);
  return out;
}

std::string AddressConverter::RunAddressScript(std::string_view address) {
  return script_.Run(address, stepBound_);
}

std::u16string AddressConverter::ConvertAddressList(std::u16string_view list) {
  if (list.empty()) return std::u16string(list);
  // Cut on wide text so that a name CP932 cannot hold reaches the look-up
  // whole, and as an address list is cut: a comma inside a quoted display
  // name, a comment or a group does not part names. An empty entry (",," or
  // a trailing ",") is passed over: the names after it are recipients all
  // the same.
  std::u16string out;
  bool first = true;
  for (std::u16string_view entry : mailsyntax::SplitAddressList(list)) {
    if (entry.empty()) continue;
    if (!first) out += u',';
    out += GetPersonalAddr(entry, kEMailKey);
    first = false;
  }
  return out;
}

void AddressConverter::logDetail(std::string_view event, std::string_view detail) { log_.Log(event, detail); }

bool AddressConverter::findCached(const std::string& key, std::u16string& result) {
  if (!findWhole(mtAdrs_, "ADRS", key)) return false;
  result = cp932ToUtf16(mtAdrs_.FieldByName("INETADRS")->AsString());
  return true;
}

void AddressConverter::addToCache(std::u16string_view name, std::u16string_view result) {
  const std::string key = AbbreviateNotesName(name);
  const std::string value = utf16ToCp932(result);
  classlib::TField* adrs = mtAdrs_.FieldByName("ADRS");
  classlib::TField* inetAdrs = mtAdrs_.FieldByName("INETADRS");
  // A row the next run would read back as another name or address (changed
  // by CP932 or cut to the field's width) is worse than no row.
  if (!survivesCp932(name) || !survivesCp932(result) || key.size() > static_cast<std::size_t>(adrs->Size()) ||
      value.size() > static_cast<std::size_t>(inetAdrs->Size())) {
    logDetail(kPersonalAddrEvent, kNotCached);
    return;
  }
  mtAdrs_.Append();
  adrs->SetAsString(key);
  inetAdrs->SetAsString(value);
  mtAdrs_.Post();
  logDetail(kPersonalAddrEvent, "A070");
}

namespace {

// Searches the book for a person by FullName: the name, then (for a Notes
// domain only) the part before "@", then the part before "/".
std::unique_ptr<notes::TNotesDocument> findPerson(notes::TNotesDatabase& book, std::u16string_view name,
                                                  RunLog& log, std::string_view event) {
  const std::u16string key = searchKey(name);
  auto find = [&](std::u16string_view k) {
    return book.FindDocument("FullName = \"" + utf16ToCp932(k) + "\"");
  };
  log.Log(event, "A035, " + utf16ToCp932(key));
  std::unique_ptr<notes::TNotesDocument> doc = find(key);
  if (!doc) {
    // "taro@example.com" is an Internet address: its local part could name
    // someone else entirely. Only "Taro Yamada@Acme" names a person.
    const std::size_t at = key.find(u'@');
    if (at != std::u16string::npos && key.find(u'.', at + 1) == std::u16string::npos) {
      const std::u16string part = key.substr(0, at);
      log.Log(event, "A036, " + utf16ToCp932(part));
      doc = find(part);
    }
  }
  if (!doc) {
    const std::size_t slash = key.find(u'/');
    if (slash != std::u16string::npos) {
      const std::u16string part = key.substr(0, slash);
      log.Log(event, "A037, " + utf16ToCp932(part));
      doc = find(part);
    }
  }
  return doc;
}

// "Name <address>" for an address that has none yet; a Notes name left as it
// was (no "@") gets no display name.
bool wantsDisplayName(bool adrsName, std::u16string_view result) {
  return adrsName && !holds(result, u'<') && holds(result, u'@');
}

}  // namespace

std::u16string AddressConverter::fromPersonalBook(std::u16string_view name, std::u16string_view key,
                                                  bool scriptAllowed, bool& cacheable) {
  std::u16string result(name);
  auto runScript = [&] {
    if (key == kEMailKey && result == name && scriptAllowed) {
      const std::string converted = RunAddressScript(utf16ToCp932(result));
      result = cp932ToUtf16(converted);
      // Bytes that are no CP932 text (a character cut in two) decode to
      // something else than the script wrote.
      if (utf16ToCp932(result) != converted) cacheable = false;
    }
  };

  notes::TNotesDatabase book;
  book.OpenAddressBook();
  std::unique_ptr<notes::TNotesDocument> doc = findPerson(book, name, log_, kPersonalAddrEvent);
  if (!doc) {
    book.Close();
    if (settings_.InternetAdrs) result = GetEMailAddr(name);
    runScript();
    logDetail(kPersonalAddrEvent, "A040 result=" + utf16ToCp932(result));
    return result;
  }

  // The Comment's first line is one name=value entry. What follows a line
  // end is free text, never part of an address that goes into a header.
  std::u16string comment = textOf(*doc, "Comment");
  comment.resize(std::min(comment.find_first_of(u"\r\n"), comment.size()));
  const std::size_t eq = comment.find(u'=');
  if (eq != std::u16string::npos && equalsIgnoringAsciiCase(comment.substr(0, eq), key) && eq + 1 < comment.size()) {
    result = comment.substr(eq + 1);
  } else if (const std::u16string internetAddress = textOf(*doc, "InternetAddress"); !internetAddress.empty()) {
    result = internetAddress;
    if (wantsDisplayName(settings_.AdrsName, result)) {
      const std::u16string kanjiName = textOf(*doc, "KanjiName");
      result = (!kanjiName.empty() ? kanjiName : textOf(*doc, "FirstName") + u" " + textOf(*doc, "LastName")) +
               u" <" + result + u">";
    }
    logDetail(kPersonalAddrEvent, "A050 result=" + utf16ToCp932(result));
  } else {
    if (settings_.InternetAdrs) result = GetEMailAddr(name);
    runScript();
    const std::u16string kanjiName = textOf(*doc, "KanjiName");
    if (wantsDisplayName(settings_.AdrsName, result) && !kanjiName.empty())
      result = kanjiName + u" <" + result + u">";
    logDetail(kPersonalAddrEvent, "A060 result=" + utf16ToCp932(result));
  }
  doc.reset();
  book.Close();
  return result;
}

std::u16string AddressConverter::GetPersonalAddr(std::u16string_view name, std::u16string_view key) {
  if (name.empty()) return {};
  logDetail(kPersonalAddrEvent, "A010 P_FULLNAME=" + utf16ToCp932(name) + ", P_KEY=" + utf16ToCp932(key));

  const auto missKey = std::make_pair(std::u16string(key), std::u16string(name));
  if (misses_.count(missKey) != 0) {
    logDetail(kPersonalAddrEvent, "A025 result=" + utf16ToCp932(name));
    return std::u16string(name);
  }
  const bool exact = survivesCp932(name);
  if (exact) {
    std::u16string cached;
    if (findCached(AbbreviateNotesName(name), cached)) {
      std::u16string result = StripDisplayQuotes(cached);
      logDetail(kPersonalAddrEvent, "A020 result=" + utf16ToCp932(result));
      return result;
    }
  }
  bool cacheable = true;
  std::u16string result = fromPersonalBook(name, key, exact, cacheable);
  if (result == name)
    misses_.insert(missKey);
  else if (cacheable)
    addToCache(name, result);
  else
    logDetail(kPersonalAddrEvent, kNotCached);
  return result;
}

void AddressConverter::fillBookList(const std::vector<std::string>& entries) {
  notes::TNotesDatabase book;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    logDetail(kEMailAddrEvent, "A012 List.Strings[i]=" + entry + ", i=" + std::to_string(i));
    openBook(book, entry, false);
    logDetail(kEMailAddrEvent, "A013");
    if (!findWhole(jexAdrsName_, "PATH", entry)) {
      const std::string title = book.GetInfo(0);
      jexAdrsName_.Append();
      jexAdrsName_.FieldByName("CHK")->SetAsBoolean(true);
      jexAdrsName_.FieldByName("PATH")->SetAsString(entry);
      jexAdrsName_.FieldByName("TITLE")->SetAsString(title);
      jexAdrsName_.Post();
      log_.Log(text::cp932(u"公開アドレス帳ファイル名追加"), entry + ", " + title);
    }
    book.Close();
  }
}

std::pair<std::string, std::string> AddressBookLocation(std::string_view entry, std::string_view addressServer) {
  const std::size_t bang = entry.find("!!");
  if (entry.starts_with("CN=") && bang != std::string_view::npos)
    return {std::string(entry.substr(3, bang - 3)), std::string(entry.substr(bang + 2))};
  return {std::string(addressServer), std::string(entry)};
}

void AddressConverter::openBook(notes::TNotesDatabase& book, const std::string& entry, bool logServer) {
  const auto [server, file] = AddressBookLocation(entry, addressServer_);
  if (logServer && entry.starts_with("CN=") && entry.find("!!") != std::string::npos)
    logDetail(kEMailAddrEvent, "A021, " + server + ", " + file);
  book.Open(server, file);
}

bool AddressConverter::bookSearched(const std::string& entry) {
  if (!findWhole(jexAdrsName_, "PATH", entry)) return true;
  return jexAdrsName_.FieldByName("CHK")->AsBoolean();
}

std::u16string AddressConverter::GetEMailAddr(std::u16string_view name) {
  std::u16string result(name);
  if (name.empty() || addressServer_.empty()) return result;

  classlib::TStringList list;
  notes::TNotesDatabase book;
  book.GetAddressBooks(addressServer_, list, false);
  std::vector<std::string> entries;
  for (int i = 0; i < list.Count(); ++i) entries.push_back(list[i]);
  logDetail(kEMailAddrEvent, "A010 P_FULLNAME=" + utf16ToCp932(name) + ", EDT_ADDRSERVER.Text=" + addressServer_ +
                                 ", List.Count=" + std::to_string(entries.size()));
  if (jexAdrsName_.RecordCount() == 0) fillBookList(entries);

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    logDetail(kEMailAddrEvent, "A020 List.Strings[i]=" + entry + ", i=" + std::to_string(i));
    if (!bookSearched(entry)) {
      log_.Log(text::cp932(u"公開アドレス帳検索スキップ"), entry);
      continue;
    }
    openBook(book, entry, true);
    logDetail(kEMailAddrEvent, "A030");
    std::unique_ptr<notes::TNotesDocument> doc = findPerson(book, name, log_, kEMailAddrEvent);
    if (doc) {
      const std::u16string internetAddress = textOf(*doc, "InternetAddress");
      if (!internetAddress.empty()) {
        result = internetAddress;
        if (wantsDisplayName(settings_.AdrsName, result)) {
          const std::u16string kanjiName = textOf(*doc, "KanjiName");
          const std::u16string display =
              !kanjiName.empty() ? kanjiName : textOf(*doc, "FirstName") + u" " + textOf(*doc, "LastName");
          result = u"\"" + display + u"\" <" + result + u">";
        }
        logDetail(kEMailAddrEvent, "A040 result=" + utf16ToCp932(result));
        doc.reset();
        book.Close();
        return result;
      }
      doc.reset();
    }
    book.Close();
  }
  logDetail(kEMailAddrEvent, "A050");
  return result;
}

}  // namespace parvane::forwarder
