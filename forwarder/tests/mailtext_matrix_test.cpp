// Every combination of the settings that shape a mail (ENCODETYPE, body
// conversion, header encoding, HTML, one address per line) over the shared
// catalogue of documents, each mail built in-process and judged by Python's
// email package, GMime and the byte checks. PARVANE_MATRIX_DOCS=n adds n
// generated documents to every combination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "forwarder/encoders.h"
#include "forwarder/tests/mailcatalogue_support.h"
#include "mailtext_fixture.h"

namespace parvane::forwarder::testing {
namespace {

class MailTextMatrixTest : public MailTextFixture {};

TEST_F(MailTextMatrixTest, EveryCombinationReadsAsSent) {
  renderer_.prototype.pictures = {"\x89PNG picture one", "\x89PNG picture two"};
  std::vector<CatalogueDoc> docs = AddCatalogue(*builder_);
  if (const char* more = std::getenv("PARVANE_MATRIX_DOCS")) {
    const auto generated = AddGeneratedDocuments(*builder_, std::atoi(more));
    docs.insert(docs.end(), generated.begin(), generated.end());
  }
  const std::string folder = root_ + "/matrix";
  std::filesystem::create_directories(folder);

  std::vector<JudgedMail> judged;
  for (int combination = 0; combination < 32; ++combination) {
    settings_.EncodeType = combination & 1;
    settings_.BodyEncode = (combination & 2) != 0;
    settings_.MimeEncode = (combination & 4) != 0;
    settings_.BodyHtml = (combination & 8) != 0;
    settings_.AdrEdit = (combination & 16) != 0;
    for (const CatalogueDoc& doc : docs) {
      std::string mimeBody;
      if (doc.mime) {
        auto opened = open(doc.id);
        mimeBody = RepairQuotedPrintable(opened->RawMimeBody());
        ASSERT_FALSE(mimeBody.empty()) << "the fixture's MIME body";
      }
      const std::string mail = buildMail(doc.id, true, mimeBody);
      const std::string file = folder + "/c" + std::to_string(combination) + "-" + doc.name + ".eml";
      WriteFileBytes(file, mail);
      if (const char* keep = std::getenv("PARVANE_KEEP_MAILS"))
        WriteFileBytes(std::string(keep) + "/c" + std::to_string(combination) + "-" + doc.name + ".eml", mail);

      MailExpectation e = CatalogueExpectation(doc, settings_);
      // The fake renderer gives every rich text its two pictures.
      e.pictures = settings_.BodyHtml && doc.rich ? 2 : 0;
      judged.push_back({file, e});

      const auto names = HeaderFieldNames(mail);
      EXPECT_EQ(std::count(names.begin(), names.end(), "MIME-Version"), 1) << file;
      EXPECT_EQ(std::count(names.begin(), names.end(), "Content-Type"), 1) << file;
    }
  }
  const std::vector<std::string> problems = JudgeMails(judged);
  std::string shown;
  for (std::size_t i = 0; i < problems.size() && i < 40; ++i) shown += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems in " << judged.size() << " mails:\n" << shown;
}

}  // namespace
}  // namespace parvane::forwarder::testing
