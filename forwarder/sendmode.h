#pragma once
// The send mode: an Internet mail file (handed over by the launcher) becomes
// a Notes mail document in the user's mail database, a reply when it answers
// one of its documents, and is deposited in the router's mail box when
// sending is on.
//
// The work is cut in two: MailFileContent reads the file and decides
// everything that needs no Notes call (reply key, addresses, subject, the
// body as pieces, the attachments); SendMode then builds the document from
// it. The mail file is the user's data: it is deleted only once the document
// was sent or saved.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "forwarder/runlog.h"
#include "forwarder/workfolder.h"
#include "mailtext/mimex.h"
#include "memtable/memtable.h"
#include "platform/notesapi/types.h"
#include "settings/settingkeys.h"

namespace parvane::notes {
class TNotesDatabase;
class TNotesDocument;
class TNotesRichTextItem;
}  // namespace parvane::notes
namespace parvane::ui {
class UiServices;
}

namespace parvane::forwarder {

inline constexpr std::string_view kSendModeEvent = "L_SendMail";

// The bare address of one list entry: doubled double quotes dropped, a quoted
// display name (one not followed by "@") and a "(comment)" removed, then the
// text inside "<...>" when there is one.
std::u16string StripAddressComment(std::u16string_view value);

// The entries of an address list cut at "," and ";" outside double quotes
// and "(...)" comments, each trimmed; empty entries are kept (as empty texts).
std::vector<std::u16string> CutAddressList(std::u16string_view list);
// The non-empty entries.
std::vector<std::u16string> AddressTokens(std::u16string_view list);

// Internet addresses back to Notes names through the address-conversion
// cache MT_ADRS (ADRS the Notes name, INETADRS its Internet address). The
// rows are read from the last to the first; an address matches a row when
// the two bare addresses are equal ignoring ASCII case.
class InetAddressBook {
 public:
  explicit InetAddressBook(memtable::TjexMemTable& adrs) : adrs_(adrs) {}

  // The Notes name of the bare address, or nothing.
  std::optional<std::u16string> NotesNameOf(std::u16string_view bareAddress);
  // Each entry (joined by ",") as its Notes name, or unchanged when unknown;
  // an empty entry stays empty, an empty list is returned unchanged.
  std::u16string InetToNotesNames(std::u16string_view list);
  // Each entry as its bare address when known, "." when unknown.
  std::u16string InetToNotesNamesOrDot(std::u16string_view list);

 private:
  memtable::TjexMemTable& adrs_;
};

// "<OF" + file high "." file low + "-ON" + note high "." note low + "-" +
// time high "." time low + "@LocalDomain>", each word 8 upper-case hex digits.
std::u16string MakeLocalMessageId(const ORIGINATORID& oid, const TIMEDATE& now);

// One piece of the body as the rich-text writer gets it, in order.
struct BodyPiece {
  enum class Kind {
    Lines,      // a whole line without markers (AddLines)
    Text,       // text around an inline picture (AddWideText)
    Picture,    // leaf part `part`, saved and placed here
    Paragraph,  // the end of a line (NewParagraph)
  };
  Kind kind;
  std::u16string text;
  int part = -1;
};

// The body lines cut at the inline markers (">" + file name + "<", compared
// in upper case) of the leaves with a file name. A line holding no marker
// stays one Lines piece; every line ends with a Paragraph. `embedded`
// receives the leaf numbers placed inline.
std::vector<BodyPiece> PlaceInlinePictures(const std::vector<std::u16string>& lines,
                                           const std::vector<std::u16string>& leafFileNames,
                                           std::set<int>& embedded);

// The font size of the settings; 10 when the text is no number from 0 to 255.
int SendMailFontSize(std::string_view text);

// A mail file read and decided on, before any Notes call.
// Per leaf, by number: whether it is one of the renderings of the text
// (text/plain or text/html below a multipart/alternative), which the body
// holds.
std::vector<bool> BodyRenderings(mailtext::TMIMEPart& root);
// A part that is no text: application, image, audio, video or message.
bool IsMediaPart(const mailtext::TMIMEPart& part);
// The name a leaf without one is attached under: "ATT", its number in five
// digits and an extension for its type (".bin" for types not known).
std::u16string GeneratedPartName(int number, const mailtext::TMIMEPart& part);

class MailFileContent {
 public:
  // The mail file's bytes (the mail itself, or its text after a byte-order
  // mark); the addresses are looked up in `book`.
  MailFileContent(std::string_view bytes, InetAddressBook& book);

  mailtext::TMIMEx& Mime() { return mime_; }
  std::u16string Header(std::string_view name);

  // The first body line of the first leaf, when there is one.
  const std::optional<std::u16string>& FirstBodyLine() const { return firstBodyLine_; }
  const std::u16string& InReplyTo() const { return inReplyTo_; }
  bool ReturnReceipt() const { return returnReceipt_; }

  // Some address of From, To, Cc or Bcc is not in the cache.
  bool External() const { return external_; }
  // The tokens of the external check, in header order.
  const std::vector<std::u16string>& CheckedTokens() const { return checkedTokens_; }

  // To, Cc and Bcc as they go into the document: converted to Notes names
  // when no address is external, else unchanged.
  const std::u16string& ConvertedTo() const { return to_; }
  const std::u16string& ConvertedCc() const { return cc_; }
  const std::u16string& ConvertedBcc() const { return bcc_; }
  // The Internet address items (INetFrom, InetSendTo, InetCopyTo, InetBlindCopyTo).
  const std::vector<std::u16string>& InetFrom() const { return inetFrom_; }
  const std::vector<std::u16string>& InetSendTo() const { return inetSendTo_; }
  const std::vector<std::u16string>& InetCopyTo() const { return inetCopyTo_; }
  const std::vector<std::u16string>& InetBlindCopyTo() const { return inetBlindCopyTo_; }

  // Decoded, with CR, LF and NUL turned into blanks.
  const std::u16string& Subject() const { return subject_; }
  const std::vector<BodyPiece>& Body() const { return body_; }
  // Leaves that are attached, by number: those with a file name that are not
  // placed inline, and those without one that carry content of their own.
  const std::vector<int>& AttachedParts() const { return attachedParts_; }
  // The names made for attached leaves that came without one, by number.
  const std::map<int, std::u16string>& GeneratedNames() const { return generatedNames_; }
  int LeafCount() const { return static_cast<int>(leaves_.size()); }
  mailtext::TMIMEPart& Leaf(int number) { return *leaves_.at(static_cast<std::size_t>(number)); }
  const std::u16string& LeafFileName(int number) const { return leafNames_.at(static_cast<std::size_t>(number)); }

  // The size check's figures: the characters of the whole text with a CR LF
  // after each line, and the number of lines.
  std::size_t TextLength() const { return textLength_; }
  std::size_t LineCount() const { return lineCount_; }

 private:
  void decode(std::string_view bytes);
  void takeUtf8Texts(const widestr::TUniStringList& lines);

  mailtext::TMIMEx mime_;
  std::vector<mailtext::TMIMEPart*> leaves_;
  std::vector<std::u16string> leafNames_;
  std::optional<std::u16string> firstBodyLine_;
  std::u16string inReplyTo_;
  bool returnReceipt_ = false;
  bool external_ = false;
  std::vector<std::u16string> checkedTokens_;
  std::u16string to_, cc_, bcc_;
  std::vector<std::u16string> inetFrom_, inetSendTo_, inetCopyTo_, inetBlindCopyTo_;
  std::u16string subject_;
  std::vector<BodyPiece> body_;
  std::vector<int> attachedParts_;
  std::map<int, std::u16string> generatedNames_;
  std::size_t textLength_ = 0;
  std::size_t lineCount_ = 0;
};

// A work folder ("PV~" in the temporary folder, marked as this program
// folder's so a later run removes it should this one be killed) with one
// sub-folder per saved leaf; removed with everything in it when the object
// goes, a failed removal logged and never raised.
class SendWorkFolder {
 public:
  SendWorkFolder(RunLog& log, const std::string& programFolder);
  ~SendWorkFolder();
  SendWorkFolder(const SendWorkFolder&) = delete;
  SendWorkFolder& operator=(const SendWorkFolder&) = delete;

  const std::string& Path() const { return folder_->Path(); }
  // Saves the leaf into its sub-folder (made when missing; failure raises)
  // and returns the paths of the files written there, or nothing written.
  std::vector<std::string> SaveLeaf(mailtext::TMIMEPart& leaf, int number, ui::UiServices& ui);

 private:
  RunLog& log_;
  std::unique_ptr<WorkFolder> folder_;
};

struct SendModeEnvironment {
  const settings::ParvaneSettings* settings = nullptr;
  RunLog* log = nullptr;
  memtable::TjexMemTable* adrs = nullptr;  // MT_ADRS
  notes::TNotesDatabase* mailDb = nullptr;
  ui::UiServices* ui = nullptr;  // asked for the name of an unnamed part
  std::string programFolder;     // marks the work folder as this run's
};

// What became of the mail file's document.
struct SendResult {
  bool sent = false;
  bool saved = false;
  bool sizeRefused = false;
  bool fileDeleted = false;
};

class SendMode {
 public:
  explicit SendMode(SendModeEnvironment environment);

  // Sends the mail file (a Linux path) into Notes. Raises on Notes, file and
  // folder failures; the file then stays. When the document was neither sent
  // nor saved, or the size check refused to send it, the file stays too and,
  // after everything is cleaned up, an exception naming the file says why, so
  // the run reports it.
  SendResult L_SendMail(const std::string& mailFile);

 private:
  std::unique_ptr<notes::TNotesDocument> findAnswered(const std::u16string& inReplyTo);
  std::unique_ptr<notes::TNotesDocument> newDocument(const std::u16string& inReplyTo);
  void setAddresses(notes::TNotesDocument& doc, MailFileContent& mail);
  void writeBody(notes::TNotesDocument& doc, MailFileContent& mail);
  void log(std::string_view event, std::string_view detail);

  SendModeEnvironment env_;
};

}  // namespace parvane::forwarder
