// Address conversion over fixture address books: the cache, the personal
// book (Comment override, display names), the public books of the
// address-book server (first fill of the book list, unticked books), the
// address-conversion script, and the names that must not be confused with
// others: "*" names, names CP932 cannot hold, Internet addresses.
#include "forwarder/addresses.h"

#include <gtest/gtest.h>

#include <chrono>

#include "memtable/datafiles.h"
#include "notes/errors.h"
#include "platform/classlib/exception.h"
#include "platform/text/cp932.h"
#include "platform/classlib/field.h"
#include "tests/scripthost_fixture.h"

namespace parvane::forwarder {
namespace {

using memtable::TjexMemTable;
using text::cp932ToUtf8;
using text::utf8ToCp932;

// Leaves a name alone when it holds "@" or "Unknown"; "CN=x/O=Acme" becomes x@script.example.
constexpr const char* kScript =
    "begin\n"
    "  if Pos('Unknown', NotesAddress) = 0 then\n"
    "    if Pos('@', NotesAddress) = 0 then\n"
    "      result := StringReplace(StringReplace(NotesAddress, 'CN=', '', rfNone), '/O=Acme', '', rfNone)"
    " + '@script.example';\n"
    "end.";

// The defaults let a person be written with the leading fields only. An empty field means that the
// item is left out of the note, not stored as empty text, so u"" also serves to skip to a later
// field.
struct PersonDoc {
  std::vector<std::u16string> fullNames;
  std::u16string internetAddress = {};
  std::u16string kanjiName = {};
  std::u16string firstName = {};
  std::u16string lastName = {};
  std::u16string comment = {};
};

void addPerson(ScriptHostTest::Builder& book, const PersonDoc& p) {
  using Item = ScriptHostTest::Item;
  // FullName holds a list, so one person can be found under several names. Hanako Sato is stored
  // under the full Notes name and the plain name, and the look-up of "Hanako Sato@AcmeMail" relies
  // on the second.
  std::vector<Item> items{Item::text("Form", u"Person"), Item::text("Type", u"Person"),
                          Item::textList("FullName", p.fullNames, ITEM_SUMMARY | ITEM_NAMES)};
  const std::pair<const char*, const std::u16string*> texts[] = {
      {"InternetAddress", &p.internetAddress}, {"KanjiName", &p.kanjiName}, {"FirstName", &p.firstName},
      {"LastName", &p.lastName},               {"Comment", &p.comment}};
  for (const auto& [name, value] : texts)
    if (!value->empty()) items.push_back(Item::text(name, *value));
  book.addNote(items);
}

// The rows of a table as "field|field|..." in UTF-8.
std::vector<std::string> rows(TjexMemTable& table) {
  std::vector<std::string> out;
  // Walks with the table's own cursor, so the call leaves it at the end. An empty table yields no
  // rows, which the tests use to show that nothing was cached.
  table.First();
  while (!table.Eof()) {
    std::string row;
    for (int i = 0; i < table.FieldCount(); ++i) {
      if (i > 0) row += '|';
      row += cp932ToUtf8(table.Fields(i)->AsString());
    }
    out.push_back(row);
    table.Next();
  }
  return out;
}

// The reverse of rows(): each string is cut at its bars into the fields of one new row, with the
// texts converted to CP932. "True|names.nsf|Acme Directory" sets a boolean and two texts. A value
// cannot hold a bar itself, since there is no escape for it.
void addRows(TjexMemTable& table, const std::vector<std::string>& utf8Rows) {
  for (const std::string& row : utf8Rows) {
    table.Append();
    std::size_t start = 0;
    for (int i = 0; i < table.FieldCount(); ++i) {
      const std::size_t bar = row.find('|', start);
      const std::string value = row.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (table.Fields(i)->DataType() == classlib::TFieldType::ftBoolean)
        table.Fields(i)->SetAsBoolean(value == "True");
      else
        table.Fields(i)->SetAsString(utf8ToCp932(value));
      // After the last value start moves to the end of the row, where substr still returns an
      // empty text instead of throwing. A row with fewer values than the table has fields
      // therefore fills the rest with empty values.
      start = bar == std::string::npos ? row.size() : bar + 1;
    }
    table.Post();
  }
}

// Sets up one personal and two public address books whose people overlap, so that the result tells
// which book answered. makeRun then gives a test a converter with its own tables and script, over
// the same books.
class AddressesTest : public ScriptHostTest {
 protected:
  void SetUp() override {
    ScriptHostTest::SetUp();
    auto personal = data().createDatabase("names.nsf", u"Personal Address Book\n\n" ADDRESS_BOOK_CLASS);
    const PersonDoc personalPeople[] = {
        {{u"CN=Hanako Sato/O=Acme", u"Hanako Sato"}, u"hanako@acme.example", u"佐藤花子", u"Hanako", u"Sato"},
        {{u"CN=Jiro Suzuki/O=Acme"}, u"jiro@acme.example", u"", u"Jiro", u"Suzuki"},
        {{u"CN=Ken Ito/O=Acme"}, u"ken@acme.example", u"伊藤健", u"", u"", u"e-mail=ken@home.example"},
        {{u"CN=Mika Mori/O=Acme"}, u"Mika <mika@acme.example>", u"森美香"},
        {{u"LocalDomain"}, u"", u"", u"", u"", u"DOMAIN=acme.example"},
        {{u"CN=Ichiro Yamada/O=Acme"}, u"", u"山田一郎"},
        {{u"CN=Unknown Kanji/O=Acme"}, u"", u"不明"},
        {{u"CN=Bob \"Bobby\" Lee/O=Acme"}, u"bob@acme.example"},
        {{u"表示\\ソフト"}, u"hyo@acme.example"},
        {{u"info"}, u"info@acme.example"},
        {{u"Tanaka Ichiro"}, u"tanaka@acme.example"},
        {{u"CN=Yoshida/O=Acme"}, u"yoshida@acme.example", u"𠮷田"},
        {{u"CN=Nana/O=Acme"}, u"nana@acme.example", u"", u"", u"", u"E-MAIL=nana@home.example\r\nmobile 090"},
    };
    for (const PersonDoc& p : personalPeople) addPerson(personal, p);

    auto acme = data().createDatabase("Mail01/Acme!!names.nsf", u"Acme Directory\n\n" ADDRESS_BOOK_CLASS);
    addPerson(acme, {{u"CN=Goro Kimura/O=Acme"}, u"goro@acme.example", u"木村五郎"});
    // The personal book knows this name without an address, so the entry is reached only when the
    // look-up goes on to the public books.
    addPerson(acme, {{u"CN=Ichiro Yamada/O=Acme"}, u"ichiro@acme.example", u"山田一郎"});
    auto sales = data().createDatabase("Mail01/Acme!!sales.nsf", u"Sales Directory\n\n" ADDRESS_BOOK_CLASS);
    addPerson(sales, {{u"CN=Goro Kimura/O=Acme"}, u"goro@sales.example", u"", u"Goro", u"Kimura"});
    addPerson(sales, {{u"CN=Shiro/O=Acme"}, u"shiro@sales.example", u"", u"Shiro", u"Endo"});
    // A database without the address book class: the list of public books must come out with two
    // entries, not three.
    data().createDatabase("Mail01/Acme!!mail.box", u"Router");
    start();
  }

  // A converter over fresh tables holding the given rows.
  struct Run {
    settings::ParvaneSettings settings;
    TjexMemTable adrs, adrsNames;
    script::TPoorPascal interpreter;
    // Declared last so that it is destroyed first: it works on the settings, tables and
    // interpreter above by reference. Tests rely on that when they change the script or a setting
    // after the converter is made.
    std::unique_ptr<AddressConverter> converter;
  };
  // The flags switch display names and the search of the public books; the rows are what the cache
  // and the book list start with. The Run lives on the heap, so the references the converter took
  // stay valid when the pointer is returned.
  std::unique_ptr<Run> makeRun(bool adrsName, bool internetAdrs, const std::vector<std::string>& cacheRows = {},
                               const std::vector<std::string>& bookRows = {}) {
    auto run = std::make_unique<Run>();
    run->settings.AdrsName = adrsName;
    run->settings.InternetAdrs = internetAdrs;
    // The tables need their fields before rows can be added, since addRows goes by the field
    // count.
    memtable::SetupAdrsTable(run->adrs);
    memtable::SetupAdrsNameTable(run->adrsNames, memtable::AdrsNameUse::Forwarding);
    addRows(run->adrs, cacheRows);
    addRows(run->adrsNames, bookRows);
    run->interpreter.Source().SetText(kScript);
    run->converter = std::make_unique<AddressConverter>(run->settings, log_, run->adrs, run->adrsNames,
                                                        "CN=Mail01/O=Acme", run->interpreter);
    return run;
  }
};

// The log entries reduced to their event and code: "P A035" for
// L_GET_PERSONALADDR, "E ..." for L_GET_EMAILADDR, "add" and "skip" for the
// public-book list events.
std::vector<std::string> codes(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const std::string& e : entries) {
    // An entry is "event|detail", and the code is the detail up to the first space or comma:
    // "L_GET_PERSONALADDR|A035, CN=x" becomes "P A035". An entry without a bar does not throw:
    // npos + 1 wraps to 0, so the detail is then the whole entry.
    const std::string event = e.substr(0, e.find('|'));
    const std::string detail = e.substr(e.find('|') + 1);
    const std::string code = detail.substr(0, detail.find_first_of(" ,"));
    if (event == "L_GET_PERSONALADDR") out.push_back("P " + code);
    else if (event == "L_GET_EMAILADDR") out.push_back("E " + code);
    else if (event == "公開アドレス帳ファイル名追加") out.push_back("add " + detail);
    else if (event == "公開アドレス帳検索スキップ") out.push_back("skip " + detail);
    else out.push_back(e);
  }
  return out;
}

TEST_F(AddressesTest, ConversionTable) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::u16string name;
    std::u16string key;
    bool adrsName, internetAdrs;
    V cacheBefore, booksBefore;
    std::u16string expected;
    // The codes in their order trace the branches taken, so a look-up that finds the right address
    // by the wrong way still fails the case.
    V log;          // codes() of the log
    // Compared as the whole table, so a row too many fails as well. Names are kept in the short
    // form, "Saburo/Acme" for CN=Saburo/O=Acme.
    V cacheAfter;   // MT_ADRS rows after the look-up
    V booksAfter;   // JEX_ADRSNAME rows after the look-up
    V details = {};  // log entries that must be there, whole
  };
  const V personalMiss = {"P A010", "P A035", "P A037"};
  const Case cases[] = {
      {"cache hit: display quotes dropped, no book opened, nothing added", u"CN=Cached/O=Acme", u"E-MAIL", false,
       false, {"Cached/Acme|\"表示名\" <cached@x.example>"}, {}, u"表示名 <cached@x.example>",
       {"P A010", "P A020"}, {"Cached/Acme|\"表示名\" <cached@x.example>"}, {},
       {"L_GET_PERSONALADDR|A010 P_FULLNAME=CN=Cached/O=Acme, P_KEY=E-MAIL",
        "L_GET_PERSONALADDR|A020 result=表示名 <cached@x.example>"}},
      {"personal book, KanjiName as display name", u"CN=Hanako Sato/O=Acme", u"E-MAIL", true, false, {}, {},
       u"佐藤花子 <hanako@acme.example>", {"P A010", "P A035", "P A050", "P A070"},
       {"Hanako Sato/Acme|佐藤花子 <hanako@acme.example>"}, {}},
      {"personal book, FirstName LastName as display name", u"CN=Jiro Suzuki/O=Acme", u"E-MAIL", true, false, {},
       {}, u"Jiro Suzuki <jiro@acme.example>", {"P A010", "P A035", "P A050", "P A070"},
       {"Jiro Suzuki/Acme|Jiro Suzuki <jiro@acme.example>"}, {}},
      {"personal book without display names", u"CN=Hanako Sato/O=Acme", u"E-MAIL", false, false, {}, {},
       u"hanako@acme.example", {"P A010", "P A035", "P A050", "P A070"}, {"Hanako Sato/Acme|hanako@acme.example"},
       {}},
      {"an address that has its display name keeps it", u"CN=Mika Mori/O=Acme", u"E-MAIL", true, false, {}, {},
       u"Mika <mika@acme.example>", {"P A010", "P A035", "P A050", "P A070"},
       {"Mika Mori/Acme|Mika <mika@acme.example>"}, {}},
      {"Comment override, key case ignored, no display name", u"CN=Ken Ito/O=Acme", u"E-MAIL", true, false, {}, {},
       u"ken@home.example", {"P A010", "P A035", "P A070"}, {"Ken Ito/Acme|ken@home.example"}, {}},
      {"only the Comment's first line is the entry", u"CN=Nana/O=Acme", u"E-MAIL", false, false, {}, {},
       u"nana@home.example", {"P A010", "P A035", "P A070"}, {"Nana/Acme|nana@home.example"}, {}},
      {"the local domain from a Comment", u"LocalDomain", u"DOMAIN", false, false, {}, {}, u"acme.example",
       {"P A010", "P A035", "P A070"}, {"LocalDomain|acme.example"}, {}},
      {"a Notes domain after @: the name before it is searched", u"Hanako Sato@AcmeMail", u"E-MAIL", false, false,
       {}, {}, u"hanako@acme.example", {"P A010", "P A035", "P A036", "P A050", "P A070"},
       {"Hanako Sato@AcmeMail|hanako@acme.example"}, {}, {"L_GET_PERSONALADDR|A036, Hanako Sato"}},
      {"an Internet address is not searched by its local part", u"info@other.example", u"E-MAIL", false, false, {},
       {}, u"info@other.example", {"P A010", "P A035", "P A040"}, {}, {}},
      {"the name before / is searched", u"Tanaka Ichiro/Sales", u"E-MAIL", false, false, {}, {},
       u"tanaka@acme.example", {"P A010", "P A035", "P A037", "P A050", "P A070"},
       {"Tanaka Ichiro/Sales|tanaka@acme.example"}, {}, {"L_GET_PERSONALADDR|A037, Tanaka Ichiro"}},
      {"a double quote is escaped in the search", u"CN=Bob \"Bobby\" Lee/O=Acme", u"E-MAIL", false, false, {}, {},
       u"bob@acme.example", {"P A010", "P A035", "P A050", "P A070"}, {"Bob \"Bobby\" Lee/Acme|bob@acme.example"},
       {}, {"L_GET_PERSONALADDR|A035, CN=Bob \\\"Bobby\\\" Lee/O=Acme"}},
      {"a backslash is doubled, 表 and ソ stay whole", u"表示\\ソフト", u"E-MAIL", false, false, {}, {},
       u"hyo@acme.example", {"P A010", "P A035", "P A050", "P A070"}, {"表示\\ソフト|hyo@acme.example"}, {},
       {"L_GET_PERSONALADDR|A035, 表示\\\\ソフト"}},
      {"a name ending in * matches only itself in the cache", u"Tanaka*", u"E-MAIL", false, false,
       {"Tanaka Ichiro|cached-tanaka@x.example"}, {}, u"Tanaka*@script.example",
       {"P A010", "P A035", "P A040", "P A070"},
       {"Tanaka Ichiro|cached-tanaka@x.example", "Tanaka*|Tanaka*@script.example"}, {}},
      {"and is found when it is cached itself", u"Sal*", u"E-MAIL", false, false,
       {"Salesman|wrong@x.example", "Sal*|star@x.example"}, {}, u"star@x.example", {"P A010", "P A020"},
       {"Salesman|wrong@x.example", "Sal*|star@x.example"}, {}},
      {"a name CP932 cannot hold: no cache, no script", u"CN=José/O=Acme", u"E-MAIL", false, false,
       {"Jos?/Acme|wrong@x.example"}, {}, u"CN=José/O=Acme", {"P A010", "P A035", "P A037", "P A040"},
       {"Jos?/Acme|wrong@x.example"}, {}},
      {"a result CP932 cannot hold is used but not cached", u"CN=Yoshida/O=Acme", u"E-MAIL", true, false, {}, {},
       u"𠮷田 <yoshida@acme.example>", {"P A010", "P A035", "P A050", "P A071"}, {}, {}},
      {"script when no book knows the name", u"CN=Saburo/O=Acme", u"E-MAIL", false, false, {}, {},
       u"Saburo@script.example", {"P A010", "P A035", "P A037", "P A040", "P A070"},
       {"Saburo/Acme|Saburo@script.example"}, {},
       {"L_GET_PERSONALADDR|A040 result=Saburo@script.example"}},
      {"the script runs for addresses only", u"CN=Saburo/O=Acme", u"DOMAIN", false, false, {}, {},
       u"CN=Saburo/O=Acme", {"P A010", "P A035", "P A037", "P A040"}, {}, {}},
      {"person without address: script result with KanjiName", u"CN=Ichiro Yamada/O=Acme", u"E-MAIL", true, false,
       {}, {}, u"山田一郎 <Ichiro Yamada@script.example>", {"P A010", "P A035", "P A060", "P A070"},
       {"Ichiro Yamada/Acme|山田一郎 <Ichiro Yamada@script.example>"}, {}},
      {"person without address, unconverted: no KanjiName around a Notes name", u"CN=Unknown Kanji/O=Acme",
       u"E-MAIL", true, false, {}, {}, u"CN=Unknown Kanji/O=Acme", {"P A010", "P A035", "P A060"}, {}, {}},
      {"public books: the list is filled first, then searched in order", u"CN=Goro Kimura/O=Acme", u"E-MAIL", true,
       true, {}, {}, u"\"木村五郎\" <goro@acme.example>",
       {"P A010", "P A035", "P A037", "E A010", "E A012", "E A013", "add names.nsf, Acme Directory", "E A012",
        "E A013", "add sales.nsf, Sales Directory", "E A020", "E A030", "E A035", "E A040", "P A040", "P A070"},
       {"Goro Kimura/Acme|\"木村五郎\" <goro@acme.example>"},
       {"True|names.nsf|Acme Directory", "True|sales.nsf|Sales Directory"},
       {"L_GET_EMAILADDR|A010 P_FULLNAME=CN=Goro Kimura/O=Acme, EDT_ADDRSERVER.Text=CN=Mail01/O=Acme, List.Count=2",
        "L_GET_EMAILADDR|A012 List.Strings[i]=sales.nsf, i=1"}},
      {"public books: an unticked book is skipped", u"CN=Goro Kimura/O=Acme", u"E-MAIL", false, true, {},
       {"False|names.nsf|Acme Directory", "True|sales.nsf|Sales Directory"}, u"goro@sales.example",
       {"P A010", "P A035", "P A037", "E A010", "E A020", "skip names.nsf", "E A020", "E A030", "E A035", "E A040",
        "P A040", "P A070"},
       {"Goro Kimura/Acme|goro@sales.example"},
       {"False|names.nsf|Acme Directory", "True|sales.nsf|Sales Directory"}},
      {"public books: a book the list lacks is searched", u"CN=Goro Kimura/O=Acme", u"E-MAIL", false, true, {},
       {"False|other.nsf|Other"}, u"goro@acme.example",
       {"P A010", "P A035", "P A037", "E A010", "E A020", "E A030", "E A035", "E A040", "P A040", "P A070"},
       {"Goro Kimura/Acme|goro@acme.example"}, {"False|other.nsf|Other"}},
      {"public books: FirstName LastName in quotes", u"CN=Shiro/O=Acme", u"E-MAIL", true, true, {},
       {"True|names.nsf|Acme Directory", "True|sales.nsf|Sales Directory"}, u"\"Shiro Endo\" <shiro@sales.example>",
       {"P A010", "P A035", "P A037", "E A010", "E A020", "E A030", "E A035", "E A037", "E A020", "E A030", "E A035",
        "E A040", "P A040", "P A070"},
       {"Shiro/Acme|\"Shiro Endo\" <shiro@sales.example>"},
       {"True|names.nsf|Acme Directory", "True|sales.nsf|Sales Directory"}},
      {"person without address found in a public book", u"CN=Ichiro Yamada/O=Acme", u"E-MAIL", true, true, {},
       {"True|names.nsf|Acme Directory"}, u"\"山田一郎\" <ichiro@acme.example>",
       {"P A010", "P A035", "E A010", "E A020", "E A030", "E A035", "E A040", "P A060", "P A070"},
       {"Ichiro Yamada/Acme|\"山田一郎\" <ichiro@acme.example>"}, {"True|names.nsf|Acme Directory"}},
      {"no public book knows it: the script follows", u"CN=Rokuro/O=Acme", u"E-MAIL", false, true, {},
       {"True|names.nsf|Acme Directory", "False|sales.nsf|Sales Directory"}, u"Rokuro@script.example",
       {"P A010", "P A035", "P A037", "E A010", "E A020", "E A030", "E A035", "E A037", "E A020",
        "skip sales.nsf", "E A050", "P A040", "P A070"},
       {"Rokuro/Acme|Rokuro@script.example"},
       {"True|names.nsf|Acme Directory", "False|sales.nsf|Sales Directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = makeRun(c.adrsName, c.internetAdrs, c.cacheBefore, c.booksBefore);
    // The look-up comes first, as the log and both tables are checked for what it left. takeLog
    // also empties the log, so the next case starts with none.
    EXPECT_EQ(run->converter->GetPersonalAddr(c.name, c.key), c.expected);
    const std::vector<std::string> entries = takeLog();
    EXPECT_EQ(codes(entries), c.log);
    for (const std::string& d : c.details) EXPECT_NE(std::find(entries.begin(), entries.end(), d), entries.end()) << d;
    EXPECT_EQ(rows(run->adrs), c.cacheAfter);
    EXPECT_EQ(rows(run->adrsNames), c.booksAfter);
  }
}

TEST_F(AddressesTest, ListsAndRepeatedNames) {
  auto run = makeRun(false, false);
  AddressConverter& c = *run->converter;
  EXPECT_EQ(c.ConvertAddressList(u""), u"");
  // Commas and semicolons both part the names, and the result is joined with commas alone. The
  // first two addresses come from the personal book and the third from the script.
  EXPECT_EQ(c.ConvertAddressList(u"CN=Hanako Sato/O=Acme, CN=Jiro Suzuki/O=Acme;CN=Saburo/O=Acme"),
            u"hanako@acme.example,jiro@acme.example,Saburo@script.example");
  // An empty entry loses no name after it.
  EXPECT_EQ(c.ConvertAddressList(u"CN=Jiro Suzuki/O=Acme,,CN=Hanako Sato/O=Acme; ,"),
            u"jiro@acme.example,hanako@acme.example");
  // The comma inside the quoted name parts nothing, so this is two entries. Both are Internet
  // addresses already and come back as they are, without a cache row, as the table at the end
  // shows.
  EXPECT_EQ(c.ConvertAddressList(u"\"Sato, Hanako\" <hanako@x.example>;info@other.example"),
            u"\"Sato, Hanako\" <hanako@x.example>,info@other.example");
  // A comma in a comment or a group parts no names.
  EXPECT_EQ(c.ConvertAddressList(u"hanako@x.example (Sato, Hanako), Team: a@x.example, b@x.example;"),
            u"hanako@x.example (Sato, Hanako),Team: a@x.example, b@x.example;");
  takeLog();

  // The second and later occurrences of the same names: cache rows for the
  // converted, the memory of misses for the unconverted; no book is opened.
  EXPECT_EQ(c.ConvertAddressList(u"CN=Hanako Sato/O=Acme,CN=Unknown Guy/O=Acme"),
            u"hanako@acme.example,CN=Unknown Guy/O=Acme");
  // Hanako Sato stops at the cache. Unknown Guy is new: both searches miss, the script leaves a
  // name with "Unknown" alone, and no A070 follows because an unconverted name is not cached.
  EXPECT_EQ(codes(takeLog()), (std::vector<std::string>{"P A010", "P A020", "P A010", "P A035", "P A037", "P A040"}));
  EXPECT_EQ(c.GetPersonalAddr(u"CN=Unknown Guy/O=Acme", u"E-MAIL"), u"CN=Unknown Guy/O=Acme");
  EXPECT_EQ(codes(takeLog()), (std::vector<std::string>{"P A010", "P A025"}));
  // A miss under one key is no miss under another.
  EXPECT_EQ(c.GetPersonalAddr(u"CN=Unknown Guy/O=Acme", u"DOMAIN"), u"CN=Unknown Guy/O=Acme");
  EXPECT_EQ(codes(takeLog()), (std::vector<std::string>{"P A010", "P A035", "P A037", "P A040"}));
  // The misses live in memory only: nothing of them reaches the cache table.
  EXPECT_EQ(rows(run->adrs), (std::vector<std::string>{"Hanako Sato/Acme|hanako@acme.example",
                                                       "Jiro Suzuki/Acme|jiro@acme.example",
                                                       "Saburo/Acme|Saburo@script.example"}));
}

TEST_F(AddressesTest, ScriptAsksThePublicBooks) {
  // The public books are off for the converter itself; the script's
  // GetEMailAddress searches them all the same.
  auto run = makeRun(true, false, {}, {"True|names.nsf|Acme Directory"});
  // The interpreter is shared with the converter, so replacing its source changes the script of
  // the next look-up.
  run->interpreter.Source().SetText("result := GetEMailAddress(NotesAddress)");
  // The first look-up returns the script's value with its quotes; they are dropped only when the
  // row is read back from the cache.
  EXPECT_EQ(run->converter->GetPersonalAddr(u"CN=Goro Kimura/O=Acme", u"E-MAIL"), u"\"木村五郎\" <goro@acme.example>");
  EXPECT_EQ(codes(takeLog()), (std::vector<std::string>{"P A010", "P A035", "P A037", "E A010", "E A020", "E A030",
                                                        "E A035", "E A040", "P A040", "P A070"}));
  // Cached with its quotes, read back without them.
  EXPECT_EQ(rows(run->adrs), std::vector<std::string>{"Goro Kimura/Acme|\"木村五郎\" <goro@acme.example>"});
  EXPECT_EQ(run->converter->GetPersonalAddr(u"CN=Goro Kimura/O=Acme", u"E-MAIL"), u"木村五郎 <goro@acme.example>");
}

TEST_F(AddressesTest, ResultsTheCacheWouldChangeAreNotCached) {
  auto run = makeRun(false, false);
  // A script that cuts 表 in two ends its result with a lone lead byte.
  run->interpreter.Source().SetText(utf8ToCp932("result := 'cut@x.example' + Copy('表', 1, 1)"));
  // 表 takes two bytes in CP932 and Copy counts bytes, so the script returns half a character. It
  // reads as "・" in Unicode, which would not convert back to the same byte, so the result is
  // handed out but not cached.
  EXPECT_EQ(run->converter->GetPersonalAddr(u"CN=Saburo/O=Acme", u"E-MAIL"), u"cut@x.example・");
  EXPECT_EQ(codes(takeLog()), (std::vector<std::string>{"P A010", "P A035", "P A037", "P A040", "P A071"}));
  // An address longer than the cache's 256 bytes would come back cut.
  const std::string longLocal(250, 'l');
  // 250 letters plus the ten characters of "@x.example" make 260 bytes, four more than the field
  // holds.
  run->interpreter.Source().SetText("result := '" + longLocal + "@x.example'");
  EXPECT_EQ(run->converter->GetPersonalAddr(u"CN=Shiro/O=Acme", u"E-MAIL"),
            text::cp932ToUtf16(longLocal + "@x.example"));
  EXPECT_EQ(codes(takeLog()).back(), "P A071");
  EXPECT_TRUE(rows(run->adrs).empty());
}

TEST_F(AddressesTest, TablesSaveAsTheDataFiles) {
  auto run = makeRun(false, true);
  // One name comes from the personal book and one from a public book, so that both tables have
  // rows to save: the first search of the public books fills the empty book list.
  EXPECT_EQ(run->converter->ConvertAddressList(u"CN=Hanako Sato/O=Acme;CN=Goro Kimura/O=Acme"),
            u"hanako@acme.example,goro@acme.example");
  const std::string da1 = folder_ / "PARVANE.da1", da2 = folder_ / "PARVANE.da2";
  // The first file gets the book list and the second the address cache. The next converter must
  // load them the same way round, as the columns differ.
  run->adrsNames.SaveCsvFile(da1, memtable::kDataFileSaveFlags);
  run->adrs.SaveCsvFile(da2, memtable::kDataFileSaveFlags);
  using forwarder::testing::ReadFile;
  // Each value is quoted and followed by a comma, the last one too, and a header line with the
  // field names comes first. The exact bytes are compared, since a later run reads these files.
  EXPECT_EQ(ReadFile(da1),
            "\"CHK\",\"PATH\",\"TITLE\",\r\n\"True\",\"names.nsf\",\"Acme Directory\",\r\n"
            "\"True\",\"sales.nsf\",\"Sales Directory\",\r\n");
  EXPECT_EQ(ReadFile(da2),
            "\"ADRS\",\"INETADRS\",\r\n\"Hanako Sato/Acme\",\"hanako@acme.example\",\r\n"
            "\"Goro Kimura/Acme\",\"goro@acme.example\",\r\n");

  // The next run reads them back: both names come from the cache.
  auto next = makeRun(false, true);
  next->adrs.LoadCsvFile(da2);
  next->adrsNames.LoadCsvFile(da1);
  takeLog();
  // The names come in another order than they were saved in, so the rows must be found by name and
  // not by position.
  EXPECT_EQ(next->converter->ConvertAddressList(u"CN=Goro Kimura/O=Acme,CN=Hanako Sato/O=Acme"),
            u"goro@acme.example,hanako@acme.example");
  EXPECT_EQ(codes(takeLog()), (std::vector<std::string>{"P A010", "P A020", "P A010", "P A020"}));
}

TEST_F(AddressesTest, FailuresEndTheLookUp) {
  // An endless script stops at the step bound with its error, promptly: the
  // programs' bound takes about half a second here. Sanitizer builds run many
  // times slower and prove the same path with a hundredth of the bound.
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::uint64_t bound = script::kUserScriptStepBound / 100;
#else
  constexpr std::uint64_t bound = script::kUserScriptStepBound;
#endif
  auto run = makeRun(false, false);
  run->converter->SetStepBound(bound);
  run->interpreter.Source().SetText("while 1 = 1 do ;");
  const auto begin = std::chrono::steady_clock::now();
  // Written out rather than with EXPECT_THROW because the message is checked too: it must name the
  // bound in force. FAIL() ends the test should the call return.
  try {
    run->converter->GetPersonalAddr(u"CN=Saburo/O=Acme", u"E-MAIL");
    FAIL() << "an endless script returned";
  } catch (const classlib::Exception& e) {
    EXPECT_EQ(e.wideMessage(), u"スクリプトの実行ステップ数が上限(" + text::cp932ToUtf16(std::to_string(bound)) +
                                   u")に達したため中断しました");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_TRUE(rows(run->adrs).empty());
  // The variable that hands the name to the script must be gone after an error as well, so that
  // nothing of the failed run is left in the shared interpreter.
  EXPECT_EQ(run->interpreter.FindVariable("NotesAddress"), nullptr);

  // A personal address book that cannot be opened raises.
  data().setIni("NAMES", "missing.nsf");
  // Hanako Sato has not been looked up in this run, so no cached row can answer and the personal
  // book has to be opened.
  EXPECT_THROW(run->converter->GetPersonalAddr(u"CN=Hanako Sato/O=Acme", u"E-MAIL"), std::exception);
  // Put back before the public book is tried, so that the missing personal book cannot be the
  // cause of the second exception.
  data().setIni("NAMES", "names.nsf");
  // So does a public book that cannot be reached.
  auto unreachable = makeRun(false, true);
  // This run's book list is empty, so the search has to ask the server for its books.
  unreachable->converter->SetAddressServer("CN=Down/O=Acme");
  EXPECT_THROW(unreachable->converter->GetEMailAddr(u"CN=Goro Kimura/O=Acme"), std::exception);
}

TEST_F(AddressesTest, ScriptFileOfThePass) {
  auto run = makeRun(false, false);
  run->settings.Ppa = ".\\PPAADRS.txt";
  const std::string sample = run->interpreter.Source().Text();
  run->converter->LoadScriptFile();  // missing: the sample script stays
  EXPECT_EQ(run->interpreter.Source().Text(), sample);
  // The file starts with a UTF-8 byte order mark and holds 表 in a comment, so loading must drop
  // the mark and read the text as UTF-8.
  forwarder::testing::WriteFile(folder_ / "PPAADRS.txt",
                                "\xEF\xBB\xBFresult := NotesAddress + '@utf8.example' // 表\r\n");
  run->converter->LoadScriptFile();
  EXPECT_EQ(run->converter->GetPersonalAddr(u"Nobody", u"E-MAIL"), u"Nobody@utf8.example");
}

TEST(AddressBookLocation, Entries) {
  using Location = std::pair<std::string, std::string>;
  EXPECT_EQ(AddressBookLocation("names.nsf", "CN=Mail01/O=Acme"), Location("CN=Mail01/O=Acme", "names.nsf"));
  // An entry of the form "CN=server!!path" names its own server, which takes the place of the
  // second argument. Only the leading CN= is taken off: the O= stays, giving Hub/O=Acme.
  EXPECT_EQ(AddressBookLocation("CN=Hub/O=Acme!!dir\\sales.nsf", "CN=Mail01/O=Acme"),
            Location("Hub/O=Acme", "dir\\sales.nsf"));
  EXPECT_EQ(AddressBookLocation("CN=Hub/O=Acme.nsf", "S"), Location("S", "CN=Hub/O=Acme.nsf"));  // no "!!"
  EXPECT_EQ(AddressBookLocation("Hub!!x.nsf", "S"), Location("S", "Hub!!x.nsf"));              // no "CN="
}

// Quotes go in pairs around a display name. The pair before "@" belongs to the address and stays,
// as does an opening quote without its partner. An empty pair leaves the space that followed it.
TEST(StripDisplayQuotes, Cases) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"\"山田\" <y@x.example>", u"山田 <y@x.example>"},
      {u"\"a.b\"@x.example", u"\"a.b\"@x.example"},  // a quoted local part stays
      {u"plain@x.example", u"plain@x.example"},
      {u"\"open <o@x.example>", u"\"open <o@x.example>"},
      {u"\"\" <e@x.example>", u" <e@x.example>"},
      {u"x \"q\"", u"x q"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(AddressConverter::StripDisplayQuotes(in), out);
}

}  // namespace
}  // namespace parvane::forwarder
