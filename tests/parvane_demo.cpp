// What the system can do so far, on an embedded sample: the text layer that every
// later step stands on (CP932, LMBCS, case rules, Japanese collation, paths), a
// subject encoded for a mail header, and an address-conversion script run.
#include <cstdio>
#include <string>
#include <vector>
#include <algorithm>

#include "platform/os/paths.h"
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
  return roundTrip && headerBack && address == "taro.yamada@acme.example" ? 0 : 1;
}
