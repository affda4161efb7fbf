// What the system can do so far, on an embedded sample: the text layer that every
// later step stands on (CP932, LMBCS, case rules, Japanese collation, paths), a
// subject encoded for a mail header, an address-conversion script run, and a
// sample Notes data folder made with the nsfstub tool and listed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>

#include "platform/os/paths.h"
#include "platform/os/tempfiles.h"
#include "platform/text/casemap.h"
#include "platform/text/collation.h"
#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"
#include "mailtext/pzconv.h"
#include "script/poorpascal.h"

namespace {

std::string hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// Runs nsfstub over the data folder, echoing the command and its output.
bool nsfstub(const std::string& data, const std::string& arguments, std::string* output = nullptr) {
  std::printf("$ nsfstub %s\n", arguments.c_str());
  std::string command = std::string(NSFSTUB_PATH) + " --data '" + data + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string text;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  int status = pclose(pipe);
  std::printf("%s", text.c_str());
  if (output != nullptr) *output = text;
  return status == 0;
}

// A sample mailbox: a data folder with a user, an address book with a Person
// in kanji, and three mails (plain text, MIME, and rich text with a table,
// links, pictures and an attachment), then what is in it.
bool sampleMailbox() {
  std::string root = parvane::os::createTempFolder("parvane-sample");
  std::string data = root + "/notesdata";
  std::ofstream(root + "/plain.eml") << "From: Hanako Sato <hanako@acme.example>\r\n"
                                        "To: taro@acme.example\r\n"
                                        "Subject: Meeting notes\r\n"
                                        "Message-ID: <1@acme.example>\r\n\r\n"
                                        "The notes are attached to the next mail.\r\n";
  std::ofstream(root + "/mime.eml") << "From: Hanako Sato <hanako@acme.example>\r\n"
                                       "To: taro@acme.example\r\n"
                                       "Subject: Notes file\r\n"
                                       "MIME-Version: 1.0\r\n"
                                       "Content-Type: multipart/mixed; boundary=\"sep\"\r\n\r\n"
                                       "--sep\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nHere it is.\r\n"
                                       "--sep\r\nContent-Type: text/csv; name=\"notes.csv\"\r\n"
                                       "Content-Transfer-Encoding: base64\r\n\r\nYSxiCjEsMgo=\r\n--sep--\r\n";
  std::string sample;
  bool ok = nsfstub(data, "init 'CN=Taro Yamada/O=Acme'") &&
            nsfstub(data, "add-person names.nsf 'CN=Hanako Sato/O=Acme' hanako@acme.example '佐藤 花子'") &&
            nsfstub(data, "import-eml mail/user.nsf '" + root + "/plain.eml'") &&
            nsfstub(data, "import-eml mail/user.nsf '" + root + "/mime.eml'") &&
            nsfstub(data, "add-sample mail/user.nsf", &sample) && nsfstub(data, "ls names.nsf") &&
            nsfstub(data, "ls mail/user.nsf") && nsfstub(data, "unread mail/user.nsf 'CN=Taro Yamada/O=Acme'") &&
            nsfstub(data, "dump mail/user.nsf " + sample.substr(0, 8));
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return ok;
}

}  // namespace

int main() {
  using namespace parvane::text;
  const std::u16string subject = u"件名: 会議の資料 (ｻﾝﾌﾟﾙ) ～ ①";
  std::string sjis = utf16ToCp932(subject);
  Lmbcs lmbcs = utf16ToLmbcs(subject);
  std::printf("text        %s\n", utf16ToUtf8(subject).c_str());
  std::printf("CP932       %s\n", hex(sjis).c_str());
  std::printf("LMBCS       %s\n", hex(lmbcs.bytes()).c_str());
  bool roundTrip = cp932ToUtf16(sjis) == subject && lmbcsToUtf16(lmbcs) == subject;
  std::printf("round trip  %s\n", roundTrip ? "ok" : "FAILED");
  std::printf("upper case  %s\n", utf16ToUtf8(upperCase(u"Notes メール ａｂｃ")).c_str());

  std::vector<std::u16string> names = {u"山田 太郎", u"abe", u"Abe", u"あべ", u"アベ", u"Baker"};
  const Collator& collator = localeCollator(CaseRule::Sensitive);
  std::sort(names.begin(), names.end(),
            [&](const auto& a, const auto& b) { return collator.compare(a, b) < 0; });
  std::printf("sorted      ");
  for (const auto& n : names) std::printf("[%s] ", utf16ToUtf8(n).c_str());
  std::printf("\n");

  parvane::mailtext::TPzConv conv;
  std::string header = conv.EncodeMimeHeader(utf16ToCp932(u"会議の資料"));
  std::printf("Subject:    %s\n", header.c_str());
  bool headerBack = conv.DecodeMimeHeader(header) == utf16ToCp932(u"会議の資料");

  // A user's address-conversion script: a Notes name in, an Internet address out.
  parvane::script::TPoorPascal script;
  script.AddStrVariable("NotesName", utf16ToCp932(u"Taro Yamada/Acme"), true);
  script.Source().SetText(
      "var result: string; p: integer;\n"
      "begin\n"
      "  p := Pos('/', NotesName);\n"
      "  result := LowerCase(Copy(NotesName, 1, p - 1));\n"
      "  p := Pos(' ', result);\n"
      "  if p > 0 then result := Insert('.', Delete(result, p, 1), p);\n"
      "  result := result + '@acme.example';\n"
      "end.");
  std::string address;
  try {
    script.Execute();
    address = script.GetStrVariable("result");
  } catch (const std::exception& e) {
    address = std::string("script error: ") + e.what();
  }
  std::printf("script      Taro Yamada/Acme -> %s\n", address.c_str());
  std::printf("program at  %s\n", parvane::os::programFolder().c_str());

  std::printf("\nA sample Notes mailbox, made with nsfstub:\n");
  bool sample = sampleMailbox();
  return roundTrip && headerBack && address == "taro.yamada@acme.example" && sample ? 0 : 1;
}
