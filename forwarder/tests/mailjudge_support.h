#pragma once
// Judges of the mails the forwarder writes, for the mail-text tests and the
// end-to-end tests over SMTP and storage: Python's email package (policy
// default), GMime through the gmime_dump helper, and byte checks of our own.
// A recording output collects what the mail text writes.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forwarder/mailsink.h"

namespace parvane::forwarder::testing {

// The mails as an output would write them: each line ended by CR LF.
class RecordingOutput : public MailOutput {
 public:
  struct Mail {
    std::vector<std::string> recipients;
    bool stored = false;
    std::string storageLines;  // PutStorageLine
    std::string text;
    bool endOfData = false;
    bool ended = false;
  };
  void BeginMail(const std::vector<std::string>& recipients, bool stored) override;
  void PutMailLine(std::string_view text) override;
  void PutStorageLine(std::string_view line) override;
  void EndOfData() override;
  void EndMail() override;
  void AbandonMail() override;

  std::vector<Mail> mails;
  // Lines written without BeginMail (a forwarded mail's body in a test that
  // drives only the mail text) open a mail of their own.
 private:
  Mail& current();
};

// What a mail should hold; every member is optional. Texts are UTF-8.
struct MailExpectation {
  std::map<std::string, std::vector<std::string>> addresses;  // field: addr-specs
  std::map<std::string, std::vector<std::string>> groups;     // field: group names
  std::optional<std::string> subject;
  std::optional<std::string> text;  // the plain body
  std::vector<std::string> contains;
  std::optional<bool> html;
  std::optional<std::map<std::string, std::string>> attachments;  // file name: bytes
  std::optional<int> pictures;
  std::vector<std::string> headers;
  std::vector<std::string> absent;
};

struct JudgedMail {
  std::string file;  // the mail's bytes on disk
  MailExpectation expect;
};

// Problems the byte checks find: a line end other than CR LF, a line over
// 998 octets, a Base64 line over 76 characters or outside the alphabet, an
// 8-bit byte in a header or outside a part declared 8bit or binary, an
// encoded word over 75 characters or a header line holding one over 76, no
// MIME-Version field.
std::vector<std::string> CheckMailBytes(std::string_view mail);
// The header field names of a mail, in order.
std::vector<std::string> HeaderFieldNames(std::string_view mail);
// The unfolded value of the first field of that name (case ignored), raw.
std::optional<std::string> HeaderField(std::string_view mail, std::string_view name);

// Problems Python's email package finds ("file: problem"); one process for all.
std::vector<std::string> JudgeWithPython(const std::vector<JudgedMail>& mails);
// Problems GMime's reading shows against the expectations.
std::vector<std::string> JudgeWithGmime(const std::vector<JudgedMail>& mails);
// All three judges.
std::vector<std::string> JudgeMails(const std::vector<JudgedMail>& mails);

void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);

}  // namespace parvane::forwarder::testing
