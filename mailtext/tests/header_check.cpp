#include "header_check.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/os/tempfiles.h"
#include "platform/text/utf.h"

namespace parvane::mailtext::headercheck {
namespace {

std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

}  // namespace

const PyHeader* PyHeaders::find(std::string_view name) const {
  for (const auto& h : headers) {
    if (h.name == name) return &h;
  }
  return nullptr;
}

std::vector<PyHeaders> parseHeadersWithPython(const std::vector<std::string>& mails) {
  std::vector<std::string> paths;
  std::string command = "/usr/bin/python3 " MAILTEXT_TEST_DIR "/header_check.py";
  for (const std::string& bytes : mails) {
    paths.push_back(os::createTempFile(os::tempFolder(), "mailtext-hdr", ".eml"));
    std::ofstream(paths.back(), std::ios::binary) << bytes;
    command += " " + paths.back();
  }
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  const int status = pclose(pipe);
  for (const std::string& path : paths) std::remove(path.c_str());
  if (status != 0) throw std::runtime_error("python failed: " + output);

  std::vector<PyHeaders> result;
  for (const std::string& line : split(output, '\n')) {
    const auto f = split(line, '\t');
    if (f[0] == "mail") result.emplace_back();
    if (result.empty()) continue;
    PyHeaders& mail = result.back();
    if (f[0] == "defects" && f.size() == 2) mail.defects = unhex(f[1]);
    if (f[0] == "header" && f.size() == 4) mail.headers.push_back({f[1], unhex(f[2]), unhex(f[3]), {}});
    if (mail.headers.empty()) continue;
    auto& addresses = mail.headers.back().addresses;
    if (f[0] == "group" && f.size() == 4 && f[3] == "1") addresses.push_back(Group{text::utf8ToUtf16(unhex(f[2])), {}});
    if (f[0] == "group" && f.size() == 4 && f[3] == "0") addresses.push_back(Mailbox{});
    if (f[0] == "mailbox" && f.size() == 4) {
      Mailbox m{text::utf8ToUtf16(unhex(f[2])), unhex(f[3])};
      if (auto* g = std::get_if<Group>(&addresses.back())) {
        g->members.push_back(std::move(m));
      } else {
        addresses.back() = std::move(m);
      }
    }
  }
  return result;
}

}  // namespace parvane::mailtext::headercheck
