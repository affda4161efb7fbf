// Open-document mode: a fixture note shown by its universal ID, and the
// failures (bad ID, missing note) as one error entry and one report each.
#include "forwarder/opendocument.h"
#include "forwarder/tests/engine_fixture.h"
#include "notes/conversions.h"

namespace parvane::forwarder::testing {
namespace {

// Gives the bare 32-digit form that ParseUniversalId takes. The record is dereferenced at once, so
// `id` must belong to a note in `db`.
std::string UnidOf(notesapi::fixture::DatabaseBuilder& db, NOTEID id) {
  const auto record = db.file().findNote(id);
  return notes::UNIDToHex(UNID{record->oid.File, record->oid.Note}, false);
}

TEST(UniversalIdText, ThirtyTwoHexDigitsAndNothingElse) {
  const UNID unid = ParseUniversalId("0123456789abcdefFEDCBA9876543210");
  EXPECT_EQ(notes::UNIDToHex(unid, false), "0123456789ABCDEFFEDCBA9876543210");
  // In turn: empty, 16, 31 and 33 digits, 32 characters with a G among them, and 32 digits with
  // punctuation.
  for (const char* bad : {"", "0123456789ABCDEF", "0123456789ABCDEFFEDCBA987654321", "0123456789ABCDEFFEDCBA98765432100",
                          "0123456789ABCDEFFEDCBA987654321G", "01234567:89ABCDEF-FEDCBA98:76543210"}) {
    EXPECT_THROW(ParseUniversalId(bad), std::exception) << bad;
  }
}

TEST_F(EngineTest, OpenDocumentShowsTheNoteAndForwardsNothing) {
  const NOTEID id = AddMail(u"見せる文書", u"本文の行");
  // This second unread mail shows that only the named note gets a box.
  AddMail(u"not this one");
  EXPECT_EQ(Run({UnidOf(*mail_, id), "mail/taro.nsf", ""}), RunStatus::Normal);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_TRUE(Holds(ui_.boxes[0], "Subject: " + J(u"見せる文書") + "\r\n"));
  EXPECT_TRUE(Holds(ui_.boxes[0], J(u"本文の行")));
  EXPECT_TRUE(Holds(Log(), "OpenDoc, " + UnidOf(*mail_, id) + ", mail/taro.nsf, "));
  EXPECT_TRUE(rec_.calls.empty());
  EXPECT_EQ(Unread().size(), 2u);  // nothing forwarded, nothing marked
  // No Notes program is there to start.
  EXPECT_TRUE(ui_.started.empty());
}

// The cases fail at different points: text that is no ID, a well-formed ID that no note has, and a
// real ID with a database file that does not exist.
TEST_F(EngineTest, OpenDocumentFailureIsOneErrorEntryAndOneReport) {
  const NOTEID id = AddMail(u"x");
  const struct {
    std::string unid;
    const char* file;
  } cases[] = {{"not-an-id", "mail/taro.nsf"},
               {"0123456789ABCDEFFEDCBA9876543210", "mail/taro.nsf"},
               {UnidOf(*mail_, id), "mail/none.nsf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unid);
    // Everything the counts below look at is emptied first, so that a count of one belongs to this
    // case alone.
    rec_ = Recorder{};
    std::filesystem::remove_all(program_);
    std::filesystem::create_directories(program_);
    ui_.boxes.clear();
    EXPECT_EQ(Run({c.unid, c.file, ""}), RunStatus::Abnormal);
    EXPECT_EQ(rec_.reports.size(), 1u);
    EXPECT_TRUE(ui_.boxes.empty());
    const std::string log = Log();
    std::size_t errors = 0;
    // The quotes are part of the search, so the same word inside a message does not count. Going
    // on from at + 1 steps past the entry just found.
    for (std::size_t at = log.find(J(u"\"エラー\"")); at != std::string::npos;
         at = log.find(J(u"\"エラー\""), at + 1)) {
      ++errors;
    }
    EXPECT_EQ(errors, 1u) << log;
  }
}

}  // namespace
}  // namespace parvane::forwarder::testing
