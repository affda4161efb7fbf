/*
 * Joins the process's arguments into one command-line text and cuts single parameters back out of
 * it. The text sits in one process-wide object behind a mutex: WideCommandLineInit fills it, or
 * else the first WideCommandLine call does so from /proc. The quotes that quoteArgument adds are
 * the ones nextParameter strips, so the two must keep the same idea of what a blank is.
 */
#include "widestr/cmdline.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/text/utf.h"
#include "widestr/files.h"

namespace parvane::widestr {
namespace {

struct StoredLine {
  std::mutex lock;
  bool set = false;
  std::u16string line;
};

StoredLine& stored() {
  static StoredLine s;
  return s;
}

std::u16string quoteArgument(std::u16string_view arg) {
  std::u16string plain;
  bool needsQuotes = arg.empty();
  for (char16_t c : arg) {
    // The quote is dropped before the blank test, so it never asks for quoting itself: a"b becomes
    // ab, and a "b" becomes "a b" inside one pair of quotes.
    if (c == u'"') continue;
    if (c <= u' ') needsQuotes = true;
    plain.push_back(c);
  }
  return needsQuotes ? u"\"" + plain + u"\"" : plain;
}

std::u16string joinArguments(const std::vector<std::string>& args) {
  std::u16string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line.push_back(u' ');
    line += quoteArgument(text::utf8ToUtf16(args[i]));
  }
  return line;
}

std::vector<std::string> argumentsFromProc() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(pos, end - pos));
    // Steps over the NUL that ends the argument. After the last one pos equals the size, so no
    // extra empty argument is added, while two NULs in a row do give an empty one.
    pos = end + 1;
  }
  return args;
}

// Cuts the next parameter from `line` starting at `pos`: blanks (characters 1 to 32)
// and pairs of adjacent double quotes are skipped first; then the parameter runs to
// the first character 32 or below outside quotes. A NUL ends the text.
std::u16string nextParameter(std::u16string_view line, size_t& pos) {
  // Reads past the end as NUL, which keeps the look at pos + 1 within bounds and gives the loops
  // below a single end test.
  auto at = [&](size_t i) { return i < line.size() ? line[i] : u'\0'; };
  for (;;) {
    while (at(pos) != u'\0' && at(pos) <= u' ') ++pos;
    if (at(pos) == u'"' && at(pos + 1) == u'"') {
      pos += 2;
    } else {
      break;
    }
  }
  std::u16string param;
  bool quoted = false;
  // Quotes toggle grouping anywhere in a parameter, so "a b"c gives a bc, and an unclosed quote
  // runs to the end of the text. The blank that ends a parameter is left for the next call to
  // skip.
  for (char16_t c = at(pos); c != u'\0' && (quoted || c > u' '); c = at(++pos)) {
    if (c == u'"') {
      quoted = !quoted;
    } else {
      param.push_back(c);
    }
  }
  return param;
}

}  // namespace

void WideCommandLineInit(int argc, const char* const* argv) {
  std::vector<std::string> args(argv, argv + argc);
  StoredLine& s = stored();
  std::lock_guard guard(s.lock);
  s.line = joinArguments(args);
  s.set = true;
}

std::u16string WideCommandLine() {
  StoredLine& s = stored();
  std::lock_guard guard(s.lock);
  // The line is built once and kept; a later WideCommandLineInit still replaces it.
  if (!s.set) {
    s.line = joinArguments(argumentsFromProc());
    s.set = true;
  }
  return s.line;
}

std::u16string WideCommandLineParamOf(std::u16string_view commandLine, int n) {
  size_t pos = 0;
  std::u16string param;
  // Each pass continues from the pos the last one left, so parameter 2 takes three cuts. A
  // negative n makes no pass and gives the empty text.
  for (int i = 0; i <= n; ++i) {
    param = nextParameter(commandLine, pos);
    if (param.empty()) break;
  }
  return param;
}

std::u16string WideCommandLineParam(int n) {
  if (n == 0) return ModuleFileNameWide();
  return WideCommandLineParamOf(WideCommandLine(), n);
}

}  // namespace parvane::widestr
