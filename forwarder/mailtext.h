#pragma once
// The Internet mail text of one forwarded document: header lines, body parts,
// the title-only notice and the mbox "From " line. Everything is written
// through the MailOutput seam; the mail text never touches a socket or file.
#include <memory>
#include <string>
#include <vector>

#include "forwarder/addressconversion.h"
#include "forwarder/mailsink.h"
#include "forwarder/richtextrenderer.h"
#include "forwarder/runlog.h"
#include "forwarder/stepcode.h"
#include "platform/classlib/exception.h"
#include "settings/settingkeys.h"

#include "platform/notesapi/types.h"

namespace parvane::notes {
class TNotesDatabase;
class TNotesDocument;
struct LinkDef;
}

namespace parvane::forwarder {

// An attachment that could not be extracted or read while attachment errors
// are not ignored. The user asked for no mail without its files: the
// document's mail is dropped and the document waits, unread, while the pass
// goes on with the next one.
class EAttachmentError : public classlib::Exception {
 public:
  using Exception::Exception;
};

inline constexpr const char* kParvaneVersion = "1.55.45";

// What the mail text takes from the run; every pointer outlives the MailText.
struct MailTextEnvironment {
  const settings::ParvaneSettings* settings = nullptr;
  RunLog* log = nullptr;
  StepCode* step = nullptr;
  AddressConversion* addresses = nullptr;
  notes::TNotesDatabase* mailDb = nullptr;
  RichTextRenderer* renderer = nullptr;  // nullptr: no HTML part, no link list
  std::string programFolder;             // for X-Parvane-Path
};

// One document's mail.
struct MailOfDocument {
  notes::TNotesDocument* document = nullptr;
  std::string workFolder;    // the mail's working folder (attachments, pictures)
  std::string mimeBody;      // the repaired raw MIME body (bytes), empty when none
};

class MailText {
 public:
  explicit MailText(MailTextEnvironment environment);
  ~MailText();

  // Header lines (steps "0450" to "0457"); decides the multipart flag.
  std::vector<std::string> BuildHeaderLines(const MailOfDocument& mail);
  // The body (steps "0460" to "0479.16") and the closing EndOfData.
  void WriteBody(const MailOfDocument& mail, MailOutput& output);
  // The title-only notice ("0440"): BeginMail to the notice recipient, the
  // whole mail, EndOfData, EndMail.
  void SendTitleOnlyNotice(const MailOfDocument& mail, MailOutput& output);
  // The mbox "From " line of the document's mail.
  std::string MboxFromLine(const MailOfDocument& mail);

 private:
  struct State;  // what the headers decided for the body of one document

  std::unique_ptr<State> prepare(const MailOfDocument& mail);
  std::u16string bodyText(State& state);
  void prepareTextPart(State& state);
  void chooseBoundaries(State& state);
  std::string senderHeader(State& state, std::string_view name);
  std::u16string sender(State& state);
  std::string dateText(State& state);
  std::string localDomain();
  std::string messageIdOf(std::u16string_view stored);
  std::string madeMessageId(const UNID& unid);
  void addReferences(State& state, std::vector<std::string>& lines);
  void writeAttachments(State& state, MailOutput& output);
  void writePictures(State& state, MailOutput& output);

  MailTextEnvironment env_;
  bool multipart_ = false;
  std::unique_ptr<State> state_;
};

// Internet texts of a Notes document and of its doc links.
std::string MakeMessageId(const UNID& unid, std::string_view localDomain);
std::string DocNotesUrl(notes::TNotesDocument& document);
std::string DocLinkNotesUrl(const notes::LinkDef& link);

// The raw MIME body of a document with its quoted-printable UTF-8 repaired.
std::string RepairQuotedPrintable(std::string_view text);

}  // namespace parvane::forwarder
