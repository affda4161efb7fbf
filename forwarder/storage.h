#pragma once
// The storage folder's side of the outputs: mails written as eml files (one a
// mail) or collected into one mbox or custom-separator file a pass.
//
// Nothing the folder holds under a stored name is ever half written:
// - an eml mail is written into a "PV~....tmp" file of the storage folder
//   (O_EXCL), fsynced, linked to a fresh "m$~" name with the configured
//   extension (never over an existing file), the folder fsynced, and only then
//   is the temporary removed;
// - an mbox or custom pass file "PV~....pass" is fsynced after each complete
//   mail and the mail's end offset appended to its journal "PV~....pass.len"
//   (fsynced too); an abandoned mail is cut back to the last recorded offset,
//   and the pass file gets its stored name the same way as an eml mail once the
//   pass ends. A pass file that a killed run left behind is finished by the next
//   run: cut back to its last recorded offset and stored.
//
// Lines are bytes (CP932 or 7-bit ASCII). An mbox file is a Unix mbox: each
// line ends in LF, and every mail line matching "^>*From " gets one more ">"
// (mboxrd: the reader takes one away). eml keeps the bytes the SMTP server
// receives, each line ended by CR LF. custom ends lines in CR LF too and
// stores a mail line "." as "..", so that it is never taken for the default
// separator.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parvane::forwarder {

enum class StorageFormat { Eml = 0, Mbox = 1, Custom = 2 };

class MailStorage {
 public:
  // `folder` is a Linux path; `extension` must hold no path separator (the
  // caller checks it). A format number outside 0-2 is taken as eml.
  MailStorage(std::string folder, StorageFormat format, std::string extension, std::string customSeparator);
  ~MailStorage();
  MailStorage(const MailStorage&) = delete;
  MailStorage& operator=(const MailStorage&) = delete;

  StorageFormat Format() const { return format_; }

  // Finishes what an interrupted run left in the folder: pass files cut back
  // to their last recorded mail and stored (or removed when they hold none);
  // eml temporaries and stray journals removed. Returns the stored names.
  std::vector<std::string> RecoverLeftovers();

  // Opens the file of one mail: a new eml temporary, or the pass file (made at
  // the pass's first mail). Raises EInOutError when it cannot be made.
  void BeginMail();
  bool MailOpen() const { return mailOpen_; }
  // An mbox or custom pass file is open (it may hold committed mails).
  bool PassOpen() const { return format_ != StorageFormat::Eml && fd_ >= 0; }
  // One line of the mail, escaped for mbox ("From ") and custom (".").
  void PutMailLine(std::string_view line);
  // Lines of the Base64 alphabet joined by CR LF (an attachment's run): none
  // needs an escape, and each ends as the format ends every line.
  void PutBase64Lines(std::string_view lines);
  // One line as it is (the mbox "From " separator), ended the format's way:
  // the one place that decides how a stored line ends.
  void PutRawLine(std::string_view line);
  // The format's closing: mbox an empty line, custom the separator line.
  void EndOfData();
  // Writes out what is buffered; the mail stays uncommitted.
  void EndMail();
  // Makes the mail durable (see above). Raises EInOutError on any failed step;
  // the mail is then dropped as by AbandonMail.
  void CommitMail();
  // Drops the open mail: the eml temporary is removed; the pass file is cut
  // back to the last committed mail. Never raises.
  void AbandonMail() noexcept;
  // Stores the pass file under its "m$~" name, cut back to its last committed
  // mail (removed when it holds none). Raises EInOutError; the pass file then
  // stays for the next run to finish.
  void FinishPass();

  // The stored name of the last mail or pass file committed to its name.
  const std::string& LastStoredFile() const { return lastStored_; }

 private:
  void Write(std::string_view bytes);
  void Flush();
  void CloseMailFile() noexcept;
  // Links `temporary` to a fresh stored name, fsyncs the folder, removes the
  // temporary; returns the stored name.
  std::string StoreUnderFreshName(const std::string& temporary);
  std::string FreshStoredName();
  void FinishPassFile(const std::string& passPath, std::uint64_t length);

  std::string folder_;
  StorageFormat format_;
  std::string extension_;
  std::string customSeparator_;

  int fd_ = -1;             // the open mail file (eml temporary or pass file)
  int journalFd_ = -1;      // the pass file's journal
  std::string path_;        // its path
  bool mailOpen_ = false;
  std::string buffer_;
  std::uint64_t written_ = 0;    // bytes of the file flushed so far
  std::uint64_t committed_ = 0;  // end of the last committed mail (pass file)
  std::uint32_t nextName_ = 0;   // next "m$~" number to try
  std::string lastStored_;
};

// The stored-name and temporary patterns, for tests and tools.
inline constexpr std::string_view kStoredPrefix = "m$~";
inline constexpr std::string_view kTemporaryPrefix = "PV~";

}  // namespace parvane::forwarder
