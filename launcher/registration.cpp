/*
 * Registers the launcher as the handler of a mail-file type in the user's own data folder, unless
 * some MIME database already has a pattern for it. RegisterSendEmlFileType drives the work:
 * GlobClaimed looks through the compiled and source databases, then a desktop entry is written and
 * made the default, and the MIME package goes in last. That package carries the very glob
 * GlobClaimed looks for, so a run that fails before writing it is repeated from the start by the
 * next one. Failures travel as exceptions, which LauncherMain reports before starting the program
 * anyway.
 */
#include "launcher/registration.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/tempfiles.h"

namespace parvane::launcher {

namespace fs = std::filesystem;

namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Splits at colons and keeps only entries that start with a slash, so "/a::b:/c" gives "/a" and
// "/c". Empty and relative entries would otherwise depend on the current folder.
std::vector<std::string> absoluteEntries(const std::string& list) {
  std::vector<std::string> out;
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find(':', begin);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(begin, end - begin);
    if (!entry.empty() && entry[0] == '/') out.push_back(std::move(entry));
    // After the last entry this is size + 1, which is what ends the loop.
    begin = end + 1;
  }
  return out;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Equal lengths keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A file that cannot be opened reads as an empty string; GlobClaimed relies on this for databases
// that do not exist.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pattern attributes of the <glob> elements of a shared-mime-info package.
// A package is small, machine-written XML; finding the attribute in each glob
// tag is all the claim check needs.
std::vector<std::string> packageGlobs(const std::string& xml) {
  std::vector<std::string> globs;
  for (size_t tag = xml.find("<glob"); tag != std::string::npos; tag = xml.find("<glob", tag + 1)) {
    const size_t close = xml.find('>', tag);
    const std::string element = xml.substr(tag, close == std::string::npos ? std::string::npos : close - tag);
    if (element.size() > 5 && element[5] != ' ' && element[5] != '\t' && element[5] != '\n')
      continue;  // <glob-deleteall>
    const size_t attribute = element.find("pattern=");
    // "pattern=" has 8 characters, so the quote stands at +8 and the value starts at +9; an
    // element cut off before the quote is skipped. In <glob pattern="*.x"/> the attribute is at 6
    // and the closing quote at 18, so the length is 18 - 6 - 9 = 3.
    if (attribute == std::string::npos || attribute + 9 > element.size()) continue;
    const char quote = element[attribute + 8];
    const size_t end = element.find(quote, attribute + 9);
    if (end != std::string::npos) globs.push_back(element.substr(attribute + 9, end - attribute - 9));
  }
  return globs;
}

// The patterns of a compiled globs2 file ("weight:type:pattern[:flags]") or
// of the older globs file ("type:pattern").
std::vector<std::string> compiledGlobs(const std::string& list, bool withWeight) {
  std::vector<std::string> globs;
  size_t begin = 0;
  while (begin < list.size()) {
    size_t end = list.find('\n', begin);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(begin, end - begin);
    begin = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // Moves to the colon just before the pattern: the second with a weight, the first without. In
    // "50:text/plain:*.txt:cs" that is 13 and the flags colon is 19, which leaves the 5 characters
    // of "*.txt".
    size_t field = line.find(':');
    if (withWeight && field != std::string::npos) field = line.find(':', field + 1);
    if (field == std::string::npos) continue;
    const size_t flags = withWeight ? line.find(':', field + 1) : std::string::npos;
    globs.push_back(line.substr(field + 1, flags == std::string::npos ? std::string::npos : flags - field - 1));
  }
  return globs;
}

// The helper's full path when it is installed: found in PATH as it was when
// the launcher started, before the Notes folder was put in front of it.
std::string installedProgram(const char* name) {
  const char* path = std::getenv("PATH");
  // The fixed list serves only when PATH is unset; a PATH that is set but empty finds nothing.
  for (const std::string& folder : absoluteEntries(path ? path : "/usr/local/bin:/usr/bin:/bin")) {
    const std::string candidate = os::joinPath(folder, name);
    if (os::fileExists(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Turns both kinds of failure, a program that does not start and a nonzero status, into an
// exception, so the caller's later steps do not run.
void run(const std::string& program, std::vector<std::string> arguments) {
  const std::optional<std::uint32_t> status = os::runAndWait({program, std::move(arguments)});
  if (!status) throw std::runtime_error("cannot start " + program);
  if (*status != 0) throw std::runtime_error(program + " ended with status " + std::to_string(*status));
}

// Writes only when the content differs, so a repeated step changes no file.
void putFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // The existence test matters because readFile gives the same empty string for a missing file and
  // an empty one.
  if (fs::exists(path) && readFile(path) == content) return;
  os::replaceFile(path.string(), content, 0644);
}

}  // namespace

// A relative XDG_DATA_HOME is ignored in favour of HOME. When neither is absolute, dataHome stays
// empty and RegisterSendEmlFileType refuses to work with it.
XdgPlaces XdgPlaces::FromEnvironment() {
  XdgPlaces places;
  const std::string dataHome = environmentValue("XDG_DATA_HOME");
  const std::string home = environmentValue("HOME");
  if (!dataHome.empty() && dataHome[0] == '/') {
    places.dataHome = dataHome;
  } else if (!home.empty() && home[0] == '/') {
    places.dataHome = os::joinPath(home, ".local/share");
  }
  places.dataDirs = absoluteEntries(environmentValue("XDG_DATA_DIRS"));
  if (places.dataDirs.empty()) places.dataDirs = {"/usr/local/share", "/usr/share"};
  return places;
}

// Quotes one argument for an Exec line, which is unescaped twice: first as a string value, then by
// the quoting rules. A "$" is therefore written as two backslashes and "$", becomes "\$" after the
// first pass and "$" after the second.
std::string DesktopExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    // Without the cast, bytes of UTF-8 names from 0x80 up could be negative and be refused as
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw std::invalid_argument("a desktop entry cannot start a file whose name holds a control character");
    }
    switch (c) {
      case '"':
      case '`':
      case '$':
        quoted += "\\\\";  // the Exec rules' "\", itself escaped as a string value
        quoted += c;
        break;
      case '\\':
        // Four backslashes in the file become two, then one.
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  return quoted + "\"";
}

std::string SendEmlDesktopEntry(const std::string& executable) {
  // GLib looks for the Exec line's program before it turns "%%" into "%", so
  // it would not find a file whose path holds "%"; started through env, that
  // path is an ordinary argument and reaches env with its "%" restored.
  const std::string program = executable.find('%') == std::string::npos ? DesktopExecArgument(executable)
                                                                        : "env " + DesktopExecArgument(executable);
  // The "%f" is added after the path was escaped, so its percent sign stays single and the desktop
  // replaces it with the mail file.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=PARVANE\n"
         "Comment=Sends a mail file into Notes\n"
         "Exec=" +
         program +
         " %f\n"
         "MimeType=" +
         std::string(kSendEmlMimeType) +
         ";\n"
         "NoDisplay=true\n"
         "Terminal=false\n";
}

// The type here must match the desktop entry's MimeType and the one given to xdg-mime, or files
// matching the glob would not lead to the launcher.
std::string SendEmlMimePackage() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "  <mime-type type=\"" +
         std::string(kSendEmlMimeType) +
         "\">\n"
         "    <comment>Mail file to send into Notes</comment>\n"
         "    <glob pattern=\"" +
         std::string(kSendEmlGlob) +
         "\"/>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

bool GlobClaimed(const XdgPlaces& places, std::string_view glob) {
  std::vector<std::string> roots{places.dataHome};
  roots.insert(roots.end(), places.dataDirs.begin(), places.dataDirs.end());
  for (const std::string& root : roots) {
    const fs::path mime = fs::path(root) / "mime";
    std::vector<std::string> globs = compiledGlobs(readFile(mime / "globs2"), true);
    for (std::string& g : compiledGlobs(readFile(mime / "globs"), false)) globs.push_back(std::move(g));
    std::error_code error;
    // With the error code, a missing or unreadable packages folder just ends the loop instead of
    // throwing. Reading the packages also finds globs not yet compiled into globs2.
    for (fs::directory_iterator it(mime / "packages", error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() != ".xml") continue;
      for (std::string& g : packageGlobs(readFile(it->path()))) globs.push_back(std::move(g));
    }
    for (const std::string& g : globs) {
      // Case is ignored, so a claim on "*.ABC" also counts for "*.abc".
      if (equalIgnoringAsciiCase(g, glob)) return true;
    }
  }
  return false;
}

// Returns false, with nothing written, when the glob is already claimed, and true once every step
// has gone through.
bool RegisterSendEmlFileType(const std::string& executable, const XdgPlaces& places) {
  // Without a home the files would land in whatever folder this runs in.
  if (places.dataHome.empty()) throw std::runtime_error("no home folder to register the mail-file type in");
  if (executable.empty()) throw std::runtime_error("the launcher's own file is not known");
  if (GlobClaimed(places, kSendEmlGlob)) return false;

  const fs::path applications = fs::path(places.dataHome) / "applications";
  putFile(applications / kSendEmlDesktopId, SendEmlDesktopEntry(executable));

  const std::string xdgMime = installedProgram("xdg-mime");
  // Only xdg-mime is required; the two database tools are run when installed and skipped
  // otherwise.
  if (xdgMime.empty()) throw std::runtime_error("xdg-mime is not installed");
  run(xdgMime, {"default", kSendEmlDesktopId, kSendEmlMimeType});
  if (const std::string tool = installedProgram("update-desktop-database"); !tool.empty()) {
    run(tool, {applications.string()});
  }

  const fs::path mime = fs::path(places.dataHome) / "mime";
  putFile(mime / "packages" / kSendEmlPackageName, SendEmlMimePackage());
  // Must follow the write above, since the tool compiles what it finds in the packages folder.
  if (const std::string tool = installedProgram("update-mime-database"); !tool.empty()) run(tool, {mime.string()});
  return true;
}

}  // namespace parvane::launcher
