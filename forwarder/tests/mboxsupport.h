#pragma once
// Independent readers of the mbox files the storage writes: Python's mailbox
// module, formail and mutt each split a file into its mails, and Python's
// email package decodes what a mail carries. None shares code with ours.
#include <string>
#include <vector>

namespace parvane::forwarder::testing {

// The mails of an mbox file, each as the reader hands it on (without its
// "From " line).
std::vector<std::string> MailsByPythonMailbox(const std::string& mbox);
std::vector<std::string> MailsByFormail(const std::string& mbox);
// mutt reads in batch mode on a pseudo-terminal; `scratch` is its home and
// folder (a missing ~/Mail would make it ask a question).
std::vector<std::string> MailsByMutt(const std::string& mbox, const std::string& scratch);

// The Subject of each mail as formail extracts it (encoded words left as they are).
std::string FormailSubjects(const std::string& mbox);
// The Subject of each mail as mutt decodes it, one a line.
std::string MuttSubjects(const std::string& mbox, const std::string& scratch);

// The decoded bytes of each mail's attachments in order, as Python's email
// package reads the mail (policy default); a mail with defects yields them
// in place of its attachments.
std::vector<std::vector<std::string>> AttachmentsByPythonEmail(const std::vector<std::string>& mails);

}  // namespace parvane::forwarder::testing
