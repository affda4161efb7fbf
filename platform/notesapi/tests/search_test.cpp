// Formulas, evaluation on a note, and searches.
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <map>

#include "platform/notesapi/ods.h"
#include "platform/notesapi/values.h"
#include "platform/os/clock.h"
#include "platform/text/lmbcs.h"
#include "tests/api_fixture.h"

using namespace parvane::notesapi;
using fixture::Item;

namespace {

// Test literals go through this so their bytes match the LMBCS text that formulas and item values
// hold; plain ASCII comes out unchanged.
std::string L(std::u16string_view s) { return parvane::text::utf16ToLmbcs(s).bytes(); }

// Owns the compiled formula's handle and frees it on scope exit; a failed compile leaves
// NULLHANDLE and nothing is freed. A copy would free the handle twice, which is why compile fills
// one in by reference.
struct Compiled {
  STATUS status = 0;
  FORMULAHANDLE formula = NULLHANDLE;
  STATUS error = 0;
  WORD offset = 0, length = 0;
  ~Compiled() {
    if (formula) OSMemFree(formula);
  }
};

// Keeps the status, the compile error and the error's position, and drops the size, line and
// column. The length is passed as a WORD, so formulas here must stay below 65536 bytes.
void compile(std::string_view text, Compiled& c) {
  WORD line = 0, column = 0, size = 0;
  c.status = NSFFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &c.formula, &size, &c.error,
                               &line, &column, &c.offset, &c.length);
}

struct Match {
  NOTEID id;
  std::map<std::string, std::string> summary;  // name -> raw value
};

// Unpacks a summary buffer: a total and a count, then a name length and value length per item,
// then the names and values packed in turn. One item "Form" with a 5-byte value takes 4 + 4 + 4 +
// 5 = 17 bytes, and the total counts its own 4-byte head.
STATUS collect(void* context, const SEARCH_MATCH* match, const void* summary) {
  Match m{match->NoteID, {}};
  if (summary != nullptr) {
    // The size is inside the buffer, so the first reader may see just the 4-byte head; the second
    // is then bounded by the total found there.
    OdsReader head(summary, 4);
    WORD total = 0, count = 0;
    head.word(total);
    head.word(count);
    OdsReader r(summary, total);
    r.skip(4);
    std::vector<std::pair<WORD, WORD>> lengths(count);
    // The whole length table comes before the first name, so it has to be read to its end before
    // any text can be located.
    for (auto& [n, v] : lengths) r.word(n) && r.word(v);
    for (auto& [n, v] : lengths) {
      std::string_view name, value;
      r.bytes(n, name) && r.bytes(v, value);
      m.summary[std::string(name)] = std::string(value);
    }
    EXPECT_TRUE(r.ok());
    // Nothing may be left over: the lengths must add up to exactly the stated total.
    EXPECT_EQ(r.remaining(), 0u);
  }
  // The match is copied into the caller's vector so tests can look at it after the search is over.
  // Returning NOERROR lets the search go on to the next note.
  static_cast<std::vector<Match>*>(context)->push_back(m);
  return NOERROR;
}

// Starts every test with two person documents and one form in names.nsf. The expected counts and
// the order of the ids rest on this set, so another note added here changes several tests.
class SearchTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    auto names = data().createDatabase("names.nsf", u"Address Book");
    // The inner list holds the FullName entries: canonical, abbreviated, Japanese and short name.
    // The lookup test searches for each of them.
    taro_ = names.addPerson({{u"CN=Taro Yamada/O=Acme", u"Taro Yamada/Acme", u"山田 太郎", u"tyamada"},
                             u"Taro", u"Yamada", u"taro@acme.example", {}});
    hanako_ = names.addPerson({{u"CN=Hanako Sato/O=Acme", u"Hanako Sato/Acme"}, u"Hanako", u"Sato",
                               u"hanako@acme.example", {}});
    form_ = names.addNote({Item::text("$TITLE", u"Person")}, NOTE_CLASS_FORM);
    ASSERT_EQ(NSFDbOpen("names.nsf", &db_), NOERROR);
  }
  // The database handle is closed while the base fixture is still up, the reverse of the order in
  // SetUp.
  void TearDown() override {
    NSFDbClose(db_);
    DataFolderTest::TearDown();
  }
  // Compiles, searches and gathers the matches. Without a status pointer a failing search fails
  // the test; with one the caller judges the status. The compiled formula lives until the return,
  // so its handle is valid for the whole search.
  std::vector<Match> search(std::string_view formula, WORD classes = NOTE_CLASS_DOCUMENT, WORD flags = SEARCH_SUMMARY,
                            const TIMEDATE* since = nullptr, STATUS* status = nullptr) {
    Compiled c;
    compile(formula, c);
    EXPECT_EQ(c.status, NOERROR) << formula;
    std::vector<Match> matches;
    STATUS s = NSFSearch(db_, c.formula, nullptr, flags, classes, since, collect, &matches, nullptr);
    if (status != nullptr) *status = s;
    else EXPECT_EQ(s, NOERROR);
    return matches;
  }
  // Keeps the order of the matches, so comparing ids checks order and duplicates as well as
  // membership.
  std::vector<NOTEID> ids(const std::vector<Match>& matches) {
    std::vector<NOTEID> out;
    for (const Match& m : matches) out.push_back(m.id);
    return out;
  }

  DBHANDLE db_ = NULLHANDLE;
  NOTEID taro_ = 0, hanako_ = 0, form_ = 0;
};

}  // namespace

TEST_F(SearchTest, FindsAPersonByAnyFullNameIgnoringCase) {
  for (std::string name : {std::string("Taro Yamada/Acme"), std::string("taro yamada/ACME"),
                           std::string("CN=Taro Yamada/O=Acme"), L(u"山田 太郎"), std::string("TYAMADA")}) {
    // The name is put between the quotes as it is, which works because none of these names holds a
    // quote or a backslash.
    auto matches = search("FullName = \"" + name + "\"");
    ASSERT_EQ(ids(matches), std::vector<NOTEID>{taro_}) << name;
    EXPECT_EQ(matches[0].summary["InternetAddress"], rawValue(TYPE_TEXT, "taro@acme.example"));
  }
  EXPECT_TRUE(search("FullName = \"Taro\"").empty());   // whole entries only
  EXPECT_TRUE(search("fullname=\"Hanako Sato/Acme\"").size() == 1);  // item names ignore case too
}

// Opens the database file directly and asks SQLite how it would run the lookup. A covering index
// means that name, value and note_id all come from the index without reading the table, so
// renaming the index or dropping a column from it fails here.
TEST_F(SearchTest, LookupsUseTheIndex) {
  sqlite3* db = nullptr;
  sqlite3_open((root_ + "/names.nsf").c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "EXPLAIN QUERY PLAN SELECT DISTINCT note_id FROM text_index WHERE name = ? AND value = ?", -1,
                     &st, nullptr);
  // Column 3 of a plan row is its readable detail. The query is explained rather than run, so its
  // two parameters can stay unbound.
  std::string plan;
  while (sqlite3_step(st) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_NE(plan.find("USING COVERING INDEX text_index_lookup"), std::string::npos) << plan;
}

TEST_F(SearchTest, ClassMaskSinceTimeAndSummaries) {
  EXPECT_EQ(ids(search("@All")), (std::vector<NOTEID>{taro_, hanako_}));
  EXPECT_EQ(ids(search("@All", NOTE_CLASS_FORM)), std::vector<NOTEID>{form_});
  EXPECT_EQ(ids(search("$TITLE = \"person\"", NOTE_CLASS_FORM)), std::vector<NOTEID>{form_});
  EXPECT_EQ(search("$TITLE = \"person\"", NOTE_CLASS_DOCUMENT).size(), 0u);
  // Two documents and one form make three; the spaces around the formula and its lower case make
  // no difference.
  EXPECT_EQ(search("  @all  ", NOTE_CLASS_ALL).size(), 3u);
  auto noSummary = search("@All", NOTE_CLASS_DOCUMENT, 0);
  EXPECT_TRUE(noSummary[0].summary.empty());

  using namespace std::chrono;
  // The times are staggered: the fixture's notes are stamped about now, the limit is an hour later
  // and the edit two hours later. Just the edited note then falls after the limit, without any
  // waiting.
  TIMEDATE since{};
  {
    parvane::os::ClockOverride later(system_clock::now() + hours(1));
    OSCurrentTIMEDATE(&since);
  }
  {
    parvane::os::ClockOverride evenLater(system_clock::now() + hours(2));
    NOTEHANDLE note = NULLHANDLE;
    NSFNoteOpen(db_, hanako_, 0, &note);
    // MAXWORD as the length means the text ends at its NUL.
    NSFItemSetText(note, "InternetAddress", "sato@acme.example", MAXWORD);
    // The update has to run while the later clock is in force, as it gives the note its new time.
    NSFNoteUpdate(note, 0);
    NSFNoteClose(note);
  }
  auto changed = search("@All", NOTE_CLASS_DOCUMENT, SEARCH_SUMMARY, &since);
  ASSERT_EQ(ids(changed), std::vector<NOTEID>{hanako_});
  EXPECT_EQ(changed[0].summary["InternetAddress"], rawValue(TYPE_TEXT, "sato@acme.example"));
  EXPECT_EQ(changed[0].summary.count("Body"), 0u);
}

TEST_F(SearchTest, CallbackStatusAndBreakEndTheSearch) {
  Compiled c;
  compile("@All", c);
  int calls = 0;
  // A lambda without captures converts to the plain function pointer the search takes, so the
  // count travels through the context pointer. Three notes would match, and one call shows that a
  // nonzero status stops the search and is handed back.
  auto stopAtFirst = [](void* ctx, const SEARCH_MATCH*, const void*) -> STATUS {
    ++*static_cast<int*>(ctx);
    return 77;
  };
  EXPECT_EQ(NSFSearch(db_, c.formula, nullptr, 0, NOTE_CLASS_ALL, nullptr, stopAtFirst, &calls, nullptr), 77);
  EXPECT_EQ(calls, 1);
  // The handler outlives this search, so the previous one is kept and put back below; otherwise
  // later searches would end with ERR_BREAK too. The empty result shows that the break is noticed
  // before the first match is delivered.
  OS_SIGNAL_HANDLER previous =
      OSSetSignalHandler(OS_SIGNAL_CHECK_BREAK, []() -> STATUS { return ERR_BREAK; });
  std::vector<Match> matches;
  EXPECT_EQ(NSFSearch(db_, c.formula, nullptr, 0, NOTE_CLASS_ALL, nullptr, collect, &matches, nullptr), ERR_BREAK);
  EXPECT_TRUE(matches.empty());
  OSSetSignalHandler(OS_SIGNAL_CHECK_BREAK, previous);
  EXPECT_EQ(NSFSearch(db_, c.formula, nullptr, 0, NOTE_CLASS_ALL, nullptr, nullptr, nullptr, nullptr),
            ERR_INVALID_PARAMETER);
  // A note id stands in for the formula handle here, to show that a number which is no formula is
  // refused.
  EXPECT_EQ(NSFSearch(db_, taro_, nullptr, 0, NOTE_CLASS_ALL, nullptr, collect, &matches, nullptr), ERR_INVALID_HANDLE);
}

// The accepted shapes are @All, @DocLength and an item name compared with a quoted text.
TEST(Formulas, AnythingButTheThreeShapesIsACompileError) {
  // Offsets count bytes from 0. In Subject = "abc the open quote is at 10 and the error covers the
  // 4 bytes to the end. Input that stops too early is reported just past its end with length 1, as
  // with Subject alone: offset 7. Text after a complete formula is marked through to the end, 12
  // bytes from the | in the longest case.
  struct Case {
    const char* formula;
    STATUS error;
    WORD offset, length;
  } cases[] = {
      {"", ERR_FORMULA_SYNTAX, 0, 1},
      {"   ", ERR_FORMULA_SYNTAX, 3, 1},
      {"@Now", ERR_FORMULA_UNSUPPORTED, 0, 4},
      {"@All & 1", ERR_FORMULA_UNSUPPORTED, 5, 3},
      {"Subject = \"abc", ERR_FORMULA_UNTERMINATED, 10, 4},
      {"Subject == \"x\"", ERR_FORMULA_UNSUPPORTED, 9, 5},
      {"Subject = x", ERR_FORMULA_UNSUPPORTED, 10, 1},
      {"Subject = \"a\\n\"", ERR_FORMULA_SYNTAX, 12, 2},
      {"Subject = \"x\" | Form = \"y\"", ERR_FORMULA_UNSUPPORTED, 14, 12},
      {"= \"x\"", ERR_FORMULA_SYNTAX, 0, 1},
      {"Subject", ERR_FORMULA_UNSUPPORTED, 7, 1},
  };
  for (const Case& c : cases) {
    Compiled out;
    compile(c.formula, out);
    EXPECT_EQ(out.status, c.error) << c.formula;
    EXPECT_EQ(out.error, c.error) << c.formula;
    EXPECT_EQ(out.formula, NULLHANDLE);
    EXPECT_EQ(std::make_pair(out.offset, out.length), std::make_pair(c.offset, c.length)) << c.formula;
  }
}

TEST_F(SearchTest, EvaluationOnAnOpenNote) {
  // Runs one formula on a note and returns its number. The computation is started from the locked
  // formula, so it is stopped before that lock is released.
  auto evaluate = [&](NOTEHANDLE note, std::string_view formula) {
    Compiled c;
    compile(formula, c);
    EXPECT_EQ(c.status, NOERROR) << formula;
    HCOMPUTE compute = NULLHANDLE;
    void* locked = OSLockObject(c.formula);
    EXPECT_EQ(NSFComputeStart(0, locked, &compute), NOERROR);
    DHANDLE result = NULLHANDLE;
    WORD length = 0;
    BOOL matches = 0, deleteIt = 0, modified = 0;
    EXPECT_EQ(NSFComputeEvaluate(compute, note, &result, &length, &matches, &deleteIt, &modified), NOERROR);
    // The result is copied out before its handle is unlocked and freed.
    std::string raw(static_cast<const char*>(OSLockObject(result)), length);
    OSUnlockObject(result);
    OSMemFree(result);
    NSFComputeStop(compute);
    OSUnlockObject(c.formula);
    // Starts at -1 so that a result which could not be read is not taken for 0 or 1.
    double value = -1;
    OdsReader r(raw);
    WORD type = 0;
    r.word(type);
    r.number(value);
    EXPECT_EQ(type, TYPE_NUMBER);
    // The match flag has to agree with the number: anything but zero counts as a match, @DocLength
    // included.
    EXPECT_EQ(matches != 0, value != 0);
    return value;
  };
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  std::string quoted = "say \"hi\" \\ ok";
  NSFItemSetText(note, "Subject", quoted.data(), static_cast<WORD>(quoted.size()));
  std::string list = encodeTextList({"a", L(u"山田")});
  NSFItemAppend(note, 0, "Names", 5, TYPE_TEXT_LIST, list.data(), static_cast<DWORD>(list.size()));
  EXPECT_EQ(evaluate(note, "@All"), 1);
  // Once C++ has read the literal, the formula holds \" and \\, the two escapes that stand for a
  // quote and a backslash.
  EXPECT_EQ(evaluate(note, "Subject = \"SAY \\\"HI\\\" \\\\ OK\""), 1);
  EXPECT_EQ(evaluate(note, "Subject = \"say hi\""), 0);
  EXPECT_EQ(evaluate(note, "names = \"" + L(u"山田") + "\""), 1);  // any entry, non-summary items too
  // A missing item is not equal to empty text.
  EXPECT_EQ(evaluate(note, "Missing = \"\""), 0);
  // The stored size: 6 bytes per item plus its name and its value with the type word.
  const double itemsOnly = (6 + 7 + 2 + quoted.size()) + (6 + 5 + 2 + list.size());
  // Subject alone gives 6 + 7 + 2 + 13 = 28 bytes, the text being 13 bytes long.
  EXPECT_EQ(evaluate(note, "@DocLength"), itemsOnly);

  // Attached objects count with their bytes, before and after the note is
  // stored: a mail's size is mostly its attachments.
  const std::string attached = root_ + "/big.bin";
  {
    std::FILE* f = std::fopen(attached.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Larger than a WORD can count, so a size kept in 16 bits would show up.
    std::string bytes(300000, 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(NSFNoteAttachFile(note, "$FILE", 5, attached.c_str(), "big.bin", 0), NOERROR);
  const double pending = evaluate(note, "@DocLength");
  // Greater rather than equal, since the $FILE item itself adds to the size.
  EXPECT_GT(pending, itemsOnly + 300000);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NOTEID id = 0;
  // The id is read after the update has stored the new note and before the close, so that the note
  // can be opened again from the database.
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
  EXPECT_EQ(evaluate(note, "@DocLength"), pending);
  NSFNoteClose(note);
  HCOMPUTE compute = NULLHANDLE;
  EXPECT_EQ(NSFComputeStart(0, "junk", &compute), ERR_FORMULA_SYNTAX);
}
