#include "forwarder/smtpoutput.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>

#include "forwarder/encoders.h"
#include "forwarder/output.h"
#include "platform/classlib/exception.h"
#include "platform/net/errors.h"
#include "platform/net/pop3client.h"
#include "platform/text/cp932.h"

namespace parvane::forwarder {

namespace {

constexpr std::string_view kSmtpEvent = "SMTP";
constexpr std::string_view kPop3Event = "POP3";

std::string_view Trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// Runs a step of a dialogue; a failure of it reaches the run as the given
// trouble, with its message unchanged. A trouble already named stays.
template <typename Step>
void AsTrouble(OutputTrouble trouble, Step step) {
  try {
    step();
  } catch (const EOutputError&) {
    throw;
  } catch (const classlib::Exception& e) {
    throw EOutputError(trouble, e.message());
  }
}

// A POP3 server that greets and then refuses the user or the password refused
// the log-in; anything before that is the server's own trouble.
OutputTrouble Pop3Trouble(const net::ENetError& e) {
  const bool refused = e.Kind() == net::NetErrorKind::UnexpectedReply && !e.message().starts_with("POP3 greeting");
  return refused ? OutputTrouble::Pop3LogIn : OutputTrouble::Pop3Server;
}

// Where `value` stops being CP932 text: a byte that is no character of the
// code page, or a double-byte code that is not assigned. (Line ends and NUL
// are refused where a command is sent.)
std::optional<std::size_t> FirstBadCp932Byte(std::string_view value) {
  for (std::size_t i = 0; i < value.size();) {
    const auto b = static_cast<unsigned char>(value[i]);
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) {
      ++i;
      continue;
    }
    if (!text::isCp932LeadByte(b) || i + 1 >= value.size()) return i;
    // An assigned code comes back unchanged; an unassigned one decodes to
    // the default character and so does not.
    const std::string_view pair = value.substr(i, 2);
    if (text::utf16ToCp932(text::cp932ToUtf16(pair)) != pair) return i;
    i += 2;
  }
  return std::nullopt;
}

}  // namespace

int PortSetting(std::string_view text, int fallback, std::u16string_view what) {
  text = Trimmed(text);
  if (text.empty()) return fallback;
  long long value = 0;
  const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(begin, end, value);
  if (ptr != end || (error != std::errc() && error != std::errc::result_out_of_range)) return fallback;
  if (error == std::errc::result_out_of_range || value < 1 || value > 65535) {
    throw EConfigurationError(text::cp932(what) + "(" + std::string(text) + ")" +
                              text::cp932(u"は1から65535の範囲で指定してください"));
  }
  return static_cast<int>(value);
}

void CheckEnvelopeAddress(std::string_view key, std::string_view value) {
  const std::optional<std::size_t> bad = FirstBadCp932Byte(value);
  if (!bad) return;
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(value[*bad]));
  throw EConfigurationError("PARVANE.ini " + std::string(key) + text::cp932(u"の値に使えない文字があります(") +
                            std::to_string(*bad + 1) + text::cp932(u"バイト目: ") + code + ")");
}

std::string TraceText(net::TraceDirection direction, std::string_view line) {
  return (direction == net::TraceDirection::Sent ? ">> " : "<< ") + std::string(line);
}

PopBeforeSmtp::PopBeforeSmtp(Pop3Account account, RunLog& log, net::NetTimeouts timeouts)
    : account_(std::move(account)), log_(log), timeouts_(timeouts) {}

void PopBeforeSmtp::LogInOnce() {
  if (done_) return;
  log_.Log(kPop3Event, "(Host)=" + account_.host);
  log_.Log(kPop3Event, "(UserId)=" + account_.user);
  // The password never reaches the log, only that one was given.
  log_.Log(kPop3Event, std::string("(Password)=") + (account_.password.empty() ? "" : "****"));
  log_.Log(kPop3Event, "(Port)=" + std::to_string(account_.port));
  log_.Log(kPop3Event, "Connect");
  net::Pop3Client client(timeouts_, [this](net::TraceDirection direction, std::string_view line, bool) {
    if (log_.Component().Enabled) log_.Log(kPop3Event, TraceText(direction, line));
  });
  try {
    client.Connect(account_.host, account_.port, account_.user, account_.password);
  } catch (const net::ENetError& e) {
    throw EOutputError(Pop3Trouble(e), e.message());
  }
  log_.Log(kPop3Event, "Disconnect");
  client.Disconnect();
  done_ = true;
}

SmtpOutput::SmtpOutput(SmtpAccount account, RunLog& log, net::NetTimeouts timeouts)
    : account_(std::move(account)), log_(log), timeouts_(timeouts) {}

SmtpOutput::~SmtpOutput() { AbandonMail(); }

void SmtpOutput::Log(std::string_view detail) { log_.Log(kSmtpEvent, detail); }

void SmtpOutput::BeginMail(const std::vector<std::string>& recipients) {
  AbandonMail();
  client_ = std::make_unique<net::SmtpClient>(
      timeouts_, [this](net::TraceDirection direction, std::string_view line, bool) { Trace(direction, line); });
  Log("(Host)=" + account_.host);
  Log("(Port)=" + std::to_string(account_.port));
  Log("Connect");
  tracing_ = true;
  try {
    AsTrouble(OutputTrouble::SmtpServer, [&] { client_->Connect(account_.host, account_.port); });
    Log("Authenticate");
    if (account_.auth) {
      try {
        client_->AuthLogin(account_.authUser, account_.authPassword);
      } catch (const net::EReplyError& e) {
        throw EOutputError(OutputTrouble::SmtpLogIn, e.message());
      } catch (const classlib::Exception& e) {
        throw EOutputError(OutputTrouble::SmtpServer, e.message());
      }
    }
  } catch (...) {
    tracing_ = false;
    client_.reset();
    throw;
  }
  tracing_ = false;
  inMail_ = true;
  dataEnded_ = false;
  try {
    Log("RSET");
    Exchange("RSET ", 250);
    Log("MAIL FROM:" + account_.mailFrom);
    Exchange("MAIL FROM:" + account_.mailFrom, 250);
    for (const std::string& line : recipients) {
      const std::string_view recipient = Trimmed(line);
      if (recipient.empty()) continue;
      const std::string command = "RCPT TO:" + std::string(recipient);
      Log(command);
      Exchange(command, 250);
    }
    Log("DATA");
    Exchange("DATA", 354, net::TimeoutKind::Data);
  } catch (const classlib::Exception& e) {
    AbandonMail();
    if (dynamic_cast<const EOutputError*>(&e)) throw;
    throw EOutputError(OutputTrouble::SmtpServer, e.message());
  } catch (...) {
    AbandonMail();
    throw;
  }
}

void SmtpOutput::Trace(net::TraceDirection direction, std::string_view line) {
  if (tracing_) {
    if (log_.Component().Enabled) Log(TraceText(direction, line));
  } else if (direction == net::TraceDirection::Received) {
    replyLines_.emplace_back(line);
  }
}

void SmtpOutput::LogReply(const net::Reply& reply) {
  Log("(result)=" + reply.First());
  // The further lines of a multi-line reply, so that the log holds the whole dialogue.
  for (std::size_t i = 1; i < replyLines_.size(); ++i) Log("<< " + replyLines_[i]);
  replyLines_.clear();
}

net::Reply SmtpOutput::Exchange(const std::string& command, int expected, net::TimeoutKind timeout) {
  replyLines_.clear();
  net::Reply reply = client_->Command(command, timeout);
  LogReply(reply);
  if (!reply.Is(expected)) SequenceError(reply);
  return reply;
}

void SmtpOutput::SequenceError(const net::Reply& reply) {
  QuitAndDisconnect();
  inMail_ = false;
  throw EOutputError(OutputTrouble::SmtpRefused, text::cp932(u"SMTPシーケンスエラー(") + reply.First() + ")");
}

void SmtpOutput::QuitAndDisconnect() noexcept {
  // The mail's fate is decided before this: a server that drops or refuses the
  // farewell changes nothing, so every failure here is only logged.
  auto logQuietly = [this](std::string_view detail) {
    try {
      Log(detail);
    } catch (...) {
    }
  };
  logQuietly("QUIT");
  replyLines_.clear();
  try {
    const net::Reply reply = client_->Quit();
    LogReply(reply);
  } catch (const classlib::Exception& e) {
    logQuietly("(result)=" + e.message());
  } catch (...) {
  }
  logQuietly("Disconnect");
  tracing_ = true;
  client_->Disconnect();
  tracing_ = false;
  client_.reset();
}

void SmtpOutput::PutText(std::string_view text) {
  if (!inMail_) return;
  // One entry a line, so that a text of several lines keeps the log's one line an entry.
  if (log_.Component().Enabled) {
    for (std::string_view line : SplitTextLines(text)) Log("(DATA)=" + std::string(line));
  }
  AsTrouble(OutputTrouble::SmtpServer, [&] { client_->WriteData(text); });
}

void SmtpOutput::EndOfData() {
  if (!inMail_) return;
  Log("(DATA)=.");
  dataEnded_ = true;
}

void SmtpOutput::EndMail() {
  if (!inMail_) return;
  if (!dataEnded_) {
    // A mail whose text did not end is never completed on the wire.
    AbandonMail();
    return;
  }
  net::Reply reply;
  replyLines_.clear();
  try {
    AsTrouble(OutputTrouble::SmtpServer, [&] { reply = client_->EndData(); });
  } catch (...) {
    AbandonMail();
    throw;
  }
  LogReply(reply);
  inMail_ = false;
  if (!reply.Is(250)) SequenceError(reply);
  QuitAndDisconnect();
}

void SmtpOutput::AbandonMail() noexcept {
  inMail_ = false;
  dataEnded_ = false;
  if (!client_) return;
  // Inside the mail data the client only closes: without "." the server drops the mail.
  tracing_ = true;
  client_->Disconnect();
  tracing_ = false;
  client_.reset();
}

}  // namespace parvane::forwarder
