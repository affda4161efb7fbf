/*
 * Runs a Python script over raw mails and turns its report into PyMail records that tests can
 * compare against. Each mail goes into its own temp file, and one interpreter process gets all the
 * paths as arguments. Its output is tab-separated lines, with free text hex-encoded so that tabs
 * and newlines inside values cannot break the framing.
 */
#include "python_email.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/os/tempfiles.h"

namespace parvane::mailtext::pycheck {
namespace {

// Reads two digits per byte, so "4142" gives "AB"; an odd last digit is ignored, and a non-hex
// pair makes stoi throw.
std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string piece;
  std::istringstream in(s);
  while (std::getline(in, piece, sep)) out.push_back(piece);
  // getline yields no piece after a final separator. Adding it keeps a part line whose last value
  // is empty at five fields, as the size check below requires.
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

}  // namespace

PyMail parseWithPython(const std::string& mailBytes) { return parseAllWithPython({mailBytes}).at(0); }

std::vector<PyMail> parseAllWithPython(const std::vector<std::string>& mails) {
  std::vector<std::string> paths;
  std::string command = "/usr/bin/python3 " MAILTEXT_TEST_DIR "/email_check.py";
  for (const std::string& bytes : mails) {
    paths.push_back(os::createTempFile(os::tempFolder(), "mailtext-py", ".eml"));
    // The stream closes at the end of each iteration, so the bytes are on disk before Python
    // starts.
    std::ofstream f(paths.back(), std::ios::binary);
    f << bytes;
    command += " " + paths.back();
  }
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const int status = pclose(pipe);
  // Deleting before the status check cleans up even when the script fails.
  for (const std::string& path : paths) std::remove(path.c_str());
  if (status != 0) throw std::runtime_error("python failed: " + output);

  std::vector<PyMail> result;
  for (const std::string& line : split(output, '\n')) {
    const auto f = split(line, '\t');
    if (f.empty()) continue;
    if (f[0] == "mail") result.emplace_back();
    // Skips anything printed before the first "mail" line, since there is no record to attach it
    // to.
    if (result.empty()) continue;
    PyMail& mail = result.back();
    if (f[0] == "defects" && f.size() > 1 && !f[1].empty()) mail.defects = split(unhex(f[1]), ';');
    if (f[0] == "headerdefects" && f.size() > 1 && !f[1].empty()) mail.headerDefects = split(unhex(f[1]), ';');
    if (f[0] == "header" && f.size() == 3) mail.headers[f[1]] = unhex(f[2]);
    if (f[0] == "part" && f.size() == 5) mail.parts.push_back({f[1], unhex(f[2]), unhex(f[3]), unhex(f[4])});
  }
  if (result.size() != mails.size()) throw std::runtime_error("python reported " + std::to_string(result.size()) + " mails");
  return result;
}

}  // namespace parvane::mailtext::pycheck
