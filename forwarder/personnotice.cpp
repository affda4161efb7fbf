#include "forwarder/personnotice.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "forwarder/exceptiontext.h"
#include "forwarder/mailsink.h"
#include "forwarder/mailtext.h"
#include "forwarder/output.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"

namespace parvane::forwarder {

namespace {

// A message of the system (CP932) as one UTF-8 line.
std::string OneLine(std::string_view cp932) {
  std::string line;
  for (char c : text::cp932ToUtf8(cp932)) {
    const bool lineEnd = c == '\r' || c == '\n';
    if (!lineEnd) {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  return line;
}

std::string Server(const std::string& host, const std::string& port) {
  return text::cp932ToUtf8(host) + (port.empty() ? "" : ":" + text::cp932ToUtf8(port));
}

// Why the storage folder cannot take a mail, found by looking at it.
std::string StorageFolderTrouble(const settings::ParvaneSettings& s, const std::string& message) {
  const std::string folder = os::resolveAnsiPath(s.MailBoxPath);
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      return "the storage folder " + folder + " does not exist (MAILBOXPATH in PARVANE.ini); create it (mkdir -p " +
             folder + ") or set MAILBOXPATH to an existing folder";
    }
    return "the storage folder " + folder + " cannot be reached (" + std::strerror(error) +
           "); check MAILBOXPATH in PARVANE.ini and the folders above it";
  }
  if (!S_ISDIR(st.st_mode)) {
    return "the storage folder " + folder +
           " is not a folder (MAILBOXPATH in PARVANE.ini); set MAILBOXPATH to a folder";
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "the storage folder " + folder + " cannot be written (" + std::strerror(errno) +
           "); give this user write permission on it, or set MAILBOXPATH in PARVANE.ini to another folder";
  }
  return "a mail could not be stored in " + folder + ": " + OneLine(message) +
         "; check the folder and the free space on its disk";
}

std::string OutputTroubleText(const EOutputError& e, const settings::ParvaneSettings& s) {
  const std::string message = OneLine(e.message());
  switch (e.Trouble()) {
    case OutputTrouble::StorageFolder:
      return StorageFolderTrouble(s, e.message());
    case OutputTrouble::SmtpServer:
      return "the SMTP server " + Server(s.SmtpHost, s.SmtpPort) + " cannot be used: " + message +
             "; check SMTPHOST and SMTPPORT in PARVANE.ini and that the server runs and can be reached";
    case OutputTrouble::SmtpLogIn:
      return "the SMTP server " + Server(s.SmtpHost, s.SmtpPort) + " refused the log-in as " +
             text::cp932ToUtf8(s.AuthUser) + ": " + message +
             "; check AUTHUSER and the password (set them with PARVANECONFIG)";
    case OutputTrouble::SmtpRefused:
      return "the SMTP server " + Server(s.SmtpHost, s.SmtpPort) + " refused the mail: " + message +
             "; check MAILFROM and RCPTTOS in PARVANE.ini, and what the server allows";
    case OutputTrouble::Pop3Server:
      return "the POP3 server " + Server(s.Pop3Host, s.Pop3Port) + " cannot be used: " + message +
             "; check POP3HOST and POP3PORT in PARVANE.ini and that the server runs and can be reached";
    case OutputTrouble::Pop3LogIn:
      return "the POP3 server " + Server(s.Pop3Host, s.Pop3Port) + " refused the log-in as " +
             text::cp932ToUtf8(s.Pop3User) + ": " + message +
             "; check POP3USER and the password (set them with PARVANECONFIG)";
  }
  return message;
}

}  // namespace

std::string DescribeFailure(const std::exception& error, const settings::ParvaneSettings& settings) {
  if (const auto* output = dynamic_cast<const EOutputError*>(&error)) return OutputTroubleText(*output, settings);
  if (const auto* attachment = dynamic_cast<const EAttachmentError*>(&error)) {
    return "an attachment cannot be read from the document: " + OneLine(attachment->message()) +
           "; the mail is not sent without it (switch on " + text::cp932ToUtf8(text::cp932(u"添付ファイルエラー無視")) +
           " in PARVANE.ini to forward such mails without the file)";
  }
  if (const auto* setting = dynamic_cast<const EConfigurationError*>(&error)) {
    return "a setting in PARVANE.ini cannot be used: " + OneLine(setting->message()) +
           "; correct it (PARVANECONFIG checks every setting)";
  }
  return OneLine(ExceptionText(error));
}

std::string DescribeFailure(std::exception_ptr error, const settings::ParvaneSettings& settings) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return DescribeFailure(e, settings);
  } catch (...) {
    return "unknown exception";
  }
}

std::string RunStoppedLine(std::string_view step, const std::string& description) {
  return "PARVANEMAIN: the run stopped at step " + std::string(step) + ": " + description;
}

std::string DocumentLeftLine(unsigned long noteId, std::string_view step, const std::string& description) {
  return "PARVANEMAIN: document NoteID=" + std::to_string(noteId) + " was not forwarded (step " + std::string(step) +
         "): " + description + "; it stays unread and the next run tries it again";
}

std::string NoOutputLine(const std::string& programFolder) {
  const std::string ini = os::joinPath(programFolder, "PARVANE.ini");
  const std::string where = os::fileExists(ini) ? "in " + ini : "(there is no " + ini + ")";
  return "PARVANEMAIN: nothing to do: no output is switched on " + where +
         "; set MAILBOX=1 and MAILBOXPATH (a storage folder), or SMTP=1 and SMTPHOST, in its [" +
         text::cp932ToUtf8(text::cp932(u"設定")) + "] section (PARVANECONFIG writes them)";
}

std::string NotesDidNotStartLine(std::string_view message) {
  return "PARVANEMAIN: Notes did not start: " + OneLine(message) +
         "; give the path of your Notes data folder's notes.ini as the argument "
         "(PARVANEMAIN /path/to/notes.ini), or set NOTES_INI";
}

std::string LocaleCodeset() {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";  // a locale that is not installed
  const std::string codeset = ::nl_langinfo_l(CODESET, locale);
  ::freelocale(locale);
  return codeset;
}

std::string InLocaleEncoding(std::string_view utf8, std::string_view codeset) {
  if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset.empty()) return std::string(utf8);
  const std::string target = std::string(codeset) + "//TRANSLIT";
  iconv_t cd = ::iconv_open(target.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  std::string out;
  std::string input(utf8);
  char* in = input.data();
  std::size_t inLeft = input.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A character the encoding lacks (or broken UTF-8): one "?" for it.
      out += '?';
      std::size_t skip = 1;
      while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
      in += skip;
      inLeft -= skip;
    }
  }
  ::iconv_close(cd);
  return out;
}

void WriteNoticeToStderr(std::string_view line) {
  static const std::string codeset = LocaleCodeset();
  const std::string shown = InLocaleEncoding(line, codeset) + "\n";
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fflush(stderr);
}

}  // namespace parvane::forwarder
