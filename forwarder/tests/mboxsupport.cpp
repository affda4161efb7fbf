/*
 * Runs outside mail programs on an mbox file through short Python scripts and brings their results
 * back as strings. Paths and settings go to a script as arguments; results come back in files or
 * on its standard output. Python's mailbox and formail write one file a mail into a scratch
 * folder, which is read back in name order. mutt is driven by key presses and appends its mails to
 * one file, which is then cut at a separator line.
 */
#include "tests/mboxsupport.h"

#include "tests/filesupport.h"

namespace parvane::forwarder::testing {

namespace {

// The files a reader wrote into the folder, in name order.
std::vector<std::string> FilesOf(const ScratchFolder& folder) {
  std::vector<std::string> files;
  for (const std::string& name : ListFolder(folder.Path())) files.push_back(ReadFile(folder / name));
  return files;
}

// A mail as a reader hands it on may start with its "From " line; the mail is what follows.
std::string WithoutFromLine(std::string mail) {
  // For "From a\nSubject: x" find gives 6 and 7 characters go. With no line feed at all, npos + 1
  // wraps to 0 and nothing is erased.
  if (mail.starts_with("From ")) mail.erase(0, mail.find('\n') + 1);
  return mail;
}

// Pipes every mail of the mbox through mutt's pipe-message into `out` (all
// tagged, one pipe per mail), with the given settings.
void PipeEveryMailThroughMutt(const std::string& mbox, const std::string& scratch, const std::string& out,
                              const std::string& settings) {
  // -n and -F /dev/null keep mutt's configuration files out, and -R opens the mbox read-only.
  // `out` and `scratch` go into the key string and the set command unquoted, so neither may hold
  // blanks or quotes.
  RunPython(R"py(
import os, shlex, subprocess, sys
mbox, scratch, out, settings = sys.argv[1:5]
keys = '<tag-pattern>~A<enter><tag-prefix><pipe-message>cat >> ' + out + '<enter><exit>'
mutt = ' '.join(['mutt', '-n', '-F', '/dev/null', '-R', '-f', shlex.quote(mbox),
                 '-e', shlex.quote('set folder=' + scratch + ' wait_key=no pipe_split=yes ' + settings),
                 '-e', shlex.quote('push "' + keys + '"')])
env = dict(os.environ, HOME=scratch, TERM='vt100')
subprocess.run(['script', '-qc', mutt, '/dev/null'], env=env, stdin=subprocess.DEVNULL,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=True)
)py",
            {mbox, scratch, out, settings});
}

}  // namespace

std::vector<std::string> MailsByPythonMailbox(const std::string& mbox) {
  ScratchFolder out("pvmbox");
  // create=False makes a missing mbox an error instead of an empty mailbox. get_bytes leaves the
  // "From " line out by default, so nothing is stripped afterwards.
  RunPython(R"py(
import mailbox, os, sys
box = mailbox.mbox(sys.argv[1], create=False)
for n, key in enumerate(box.keys()):
    with open(os.path.join(sys.argv[2], '%04d' % n), 'wb') as f:
        f.write(box.get_bytes(key))
)py",
            {mbox, out.Path()});
  return FilesOf(out);
}

std::vector<std::string> MailsByFormail(const std::string& mbox) {
  ScratchFolder out("pvformail");
  // formail starts the shell once a mail; the folder reaches it as $0, the first argument after
  // the -c script.
  RunPython(R"py(
import subprocess, sys
with open(sys.argv[1], 'rb') as f:
    subprocess.run(['formail', '-s', 'sh', '-c', 'cat > "$0/$(printf %06d "$FILENO")"', sys.argv[2]], stdin=f,
                   timeout=60, check=True)
)py",
            {mbox, out.Path()});
  std::vector<std::string> mails;
  for (std::string& mail : FilesOf(out)) mails.push_back(WithoutFromLine(std::move(mail)));
  return mails;
}

std::vector<std::string> MailsByMutt(const std::string& mbox, const std::string& scratch) {
  // Each piped mail is followed by a line no mail holds.
  const std::string separator = "=====pvmutt-end-of-mail=====";
  // The pipe appends to this file, so `scratch` must not hold one from an earlier call.
  const std::string out = scratch + "/mutt.mails";
  PipeEveryMailThroughMutt(mbox, scratch, out, "pipe_decode=no pipe_sep=\"\\n" + separator + "\\n\"");
  const std::string all = ReadFile(out);
  std::vector<std::string> mails;
  // The line feed that leads the separator stays with the mail. For "A\n" and then the separator,
  // `at` is 2, the mail is "A\n\n", and the next search starts at 2 + 28 + 2 = 32. Text after the
  // last separator is dropped.
  for (std::size_t start = 0, at; (at = all.find("\n" + separator + "\n", start)) != std::string::npos;
       start = at + separator.size() + 2) {
    mails.push_back(WithoutFromLine(all.substr(start, at + 1 - start)));
  }
  return mails;
}

std::string FormailSubjects(const std::string& mbox) {
  return RunPython(R"py(
import subprocess, sys
with open(sys.argv[1], 'rb') as f:
    out = subprocess.run(['formail', '-s', 'formail', '-zx', 'Subject:'], stdin=f, capture_output=True,
                         timeout=60, check=True).stdout
sys.stdout.write(out.decode())
)py",
                   {mbox});
}

std::string MuttSubjects(const std::string& mbox, const std::string& scratch) {
  const std::string out = scratch + "/mutt.out";
  PipeEveryMailThroughMutt(mbox, scratch, out, "pipe_decode=yes");
  // A decoded body line that starts with "Subject: " would be picked up as well.
  return RunPython(R"py(
import sys
for line in open(sys.argv[1], encoding='utf-8'):
    if line.startswith('Subject: '):
        sys.stdout.write(line[len('Subject: '):])
)py",
                   {out});
}

std::vector<std::vector<std::string>> AttachmentsByPythonEmail(const std::vector<std::string>& mails) {
  ScratchFolder folder("pvattach");
  for (std::size_t i = 0; i < mails.size(); ++i) WriteFile(folder / ("mail" + std::to_string(i)), mails[i]);
  RunPython(R"py(
import email, email.policy, os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    m = email.message_from_binary_file(open(os.path.join(folder, 'mail%d' % i), 'rb'), policy=email.policy.default)
    pieces = [repr(m.defects).encode()] if m.defects else [p.get_payload(decode=True) for p in m.iter_attachments()]
    for n, piece in enumerate(pieces):
        with open(os.path.join(folder, 'out%d.%04d' % (i, n)), 'wb') as f:
            f.write(piece)
)py",
            {folder.Path(), std::to_string(mails.size())});
  // Sized up front, so a mail without attachments keeps its place with an empty list.
  std::vector<std::vector<std::string>> attachments(mails.size());
  for (std::size_t i = 0; i < mails.size(); ++i) {
    // The dot ends the number: without it, "out1" would also fit "out10.0000".
    for (const std::string& name : ListFolder(folder.Path(), "out" + std::to_string(i) + ".")) {
      attachments[i].push_back(ReadFile(folder / name));
    }
  }
  return attachments;
}

}  // namespace parvane::forwarder::testing
