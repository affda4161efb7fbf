/*
 * Checks the parsing of header parameters and the choice of attachment names. One table feeds two
 * tests: the first compares every row with its expected name, the second compares the judged rows
 * with the answers of a Python script. Header values and names travel to and from the script as
 * hex, through a temporary file and a pipe. The last test looks at parsed values directly through
 * Get().
 */
#include "platform/mailsyntax/parameters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/os/tempfiles.h"
#include "platform/text/utf.h"

using namespace parvane;
using namespace parvane::mailsyntax;

namespace {

// The unsigned char matters: a negative char would print as more than two digits.
std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", c);
    out += h;
  }
  return out;
}

std::string unhex(const std::string& h) {
  std::string out;
  // Takes two digits at a time; an odd last digit is ignored. std::stoi() throws when a pair does
  // not start with a hex digit, which fails the test.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// One part of a message, given by its two header values, and the file name it must yield. An empty
// expected name means that the part names no file.
struct NameCase {
  const char* what;
  std::string contentType, disposition;
  std::u16string expected;
  bool judged = true;  // Python's email gives the same name
};

// Rows with judged set to false are those where the order of forms or raw bytes make Python's
// answer differ; they are checked against the expected name only.
const NameCase kNames[] = {
    // RFC 2231's own examples.
    {"charset and language", "application/octet-stream",
     "attachment; filename*=us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A", u"This is ***fun***"},
    {"continuations, plain and encoded", "application/x-stuff",
     "attachment; filename*0*=us-ascii'en'This%20is%20even%20more%20; filename*1*=%2A%2A%2Afun%2A%2A%2A%20; "
     "filename*2=\"isn't it!\"",
     u"This is even more ***fun*** isn't it!"},
    {"plain continuations", "application/pdf", "attachment; filename*0=\"report-\"; filename*1=\"2024.pdf\"",
     u"report-2024.pdf"},
    {"continuations out of order", "application/pdf", "attachment; filename*1=\"b.pdf\"; filename*0=\"a\"", u"ab.pdf"},
    // Japanese charsets in RFC 2231 form.
    {"UTF-8", "application/octet-stream", "attachment; filename*=UTF-8''%E8%A1%A8%EF%BD%BF.txt", u"表ｿ.txt"},
    {"ISO-2022-JP", "application/octet-stream", "attachment; filename*=iso-2022-jp'ja'%1B%24%42%49%3D%1B%28%42.txt",
     u"表.txt"},
    {"Shift_JIS with the 0x5C trail byte", "application/octet-stream", "attachment; filename*=shift_jis''%95%5C.txt",
     u"表.txt"},
    {"UTF-8 over continuations cut inside a character", "application/octet-stream",
     "attachment; filename*0*=UTF-8''%E8%A1; filename*1*=%A8.txt", u"表.txt"},
    // The order of the sources. Python takes whichever form comes first; the
    // RFC 2231 form is the one written for readers that know it.
    {"filename* before filename", "text/plain; name=\"c.txt\"",
     "attachment; filename=\"b.txt\"; filename*=UTF-8''a.txt", u"a.txt", false},
    {"filename before name", "text/plain; name=\"c.txt\"", "attachment; filename=\"b.txt\"", u"b.txt"},
    {"name* before name", "image/png; name=\"c.png\"; name*=UTF-8''%E8%A1%A8.png", "", u"表.png", false},
    {"name alone", "image/png; name=\"c.png\"", "inline", u"c.png"},
    {"quoted semicolon and escapes", "application/octet-stream", "attachment; filename=\"a;b \\\"c\\\".txt\"",
     u"a;b \"c\".txt"},
    {"comments and case", "application/octet-stream", "Attachment (x); FileName = plain.txt (y)", u"plain.txt"},
    {"encoded word in a name", "application/pdf; name=\"=?ISO-2022-JP?B?GyRCST0bKEIgGyRCJT0bKEIucGRm?=\"", "",
     u"表 ソ.pdf"},
    {"no name at all", "application/octet-stream", "attachment", u""},
    // What mailers send that no standard allows.
    {"raw UTF-8", "application/octet-stream", "attachment; filename=\"\xe8\xa1\xa8.txt\"", u"表.txt", false},
    {"raw Shift_JIS", "application/octet-stream", "attachment; filename=\"\x93\xfa\x96\x7b.txt\"", u"日本.txt", false},
    {"unknown charset keeps the bytes", "application/octet-stream", "attachment; filename*=x-nobody''abc.txt",
     u"abc.txt", false},
};

std::vector<std::string> pythonNames(const std::vector<const NameCase*>& cases) {
  const std::string folder = os::createTempFolder("mailsyntax-py");
  const std::string input = folder + "/parts.txt";
  {
    // The stream must be closed before the script runs, which the end of this block does.
    std::ofstream f(input, std::ios::binary);
    // Hex holds no blanks or line breaks, so the blank between the two values and the line end
    // stay unambiguous. An empty disposition leaves nothing after the blank.
    for (const NameCase* c : cases) f << hex(c->contentType) << " " << hex(c->disposition) << "\n";
  }
  // A failed popen() leaves the output empty, and the size check in the test then reports it.
  FILE* pipe = popen(("/usr/bin/python3 " MAILSYNTAX_TEST_DIR "/filename_judge.py " + input).c_str(), "r");
  std::string output;
  if (pipe != nullptr) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
  }
  std::remove(input.c_str());
  // Works only after the file inside is gone.
  std::remove(folder.c_str());
  std::vector<std::string> names;
  std::istringstream in(output);
  // A "-" stands for a part without a name and becomes an empty string, which is what
  // AttachmentFileName() gives for it.
  for (std::string line; std::getline(in, line);) names.push_back(line == "-" ? "" : unhex(line));
  return names;
}

}  // namespace

TEST(HeaderParameters, AttachmentNames) {
  for (const NameCase& c : kNames)
    EXPECT_EQ(text::utf16ToUtf8(AttachmentFileName(c.contentType, c.disposition)), text::utf16ToUtf8(c.expected))
        << c.what;
}

TEST(HeaderParameters, PythonGivesTheSameNames) {
  std::vector<const NameCase*> judged;
  for (const NameCase& c : kNames)
    if (c.judged) judged.push_back(&c);
  const std::vector<std::string> python = pythonNames(judged);
  // Must stop the test on a mismatch, since python[i] is read for each judged row below.
  ASSERT_EQ(python.size(), judged.size());
  for (std::size_t i = 0; i < judged.size(); ++i)
    EXPECT_EQ(text::utf16ToUtf8(AttachmentFileName(judged[i]->contentType, judged[i]->disposition)), python[i])
        << judged[i]->what;
}

TEST(HeaderParameters, ValueAndParameters) {
  // Covers in one field a comment after the value, a ";" inside quotes, a parameter without "=",
  // and a quote that never closes.
  const HeaderParameters p =
      ParseHeaderParameters("Multipart/Mixed (a comment); Boundary=\"=_a;b\"; charset=ISO-2022-JP; flag; x=\"unterminated");
  EXPECT_EQ(p.value, "multipart/mixed");
  EXPECT_EQ(p.Get("boundary"), "=_a;b");
  // Names match in any case, because both the stored name and the wanted one are lower-cased; the
  // value keeps its case.
  EXPECT_EQ(p.Get("CHARSET"), "ISO-2022-JP");
  // Without "=" the parser stores nothing, so "flag" looks the same as a missing parameter.
  EXPECT_EQ(p.Get("flag"), std::nullopt);
  // An unclosed quoted value runs to the end of the field.
  EXPECT_EQ(p.Get("x"), "unterminated");
  EXPECT_EQ(p.Get("missing"), std::nullopt);
  // A gap in the numbered pieces ends the value.
  EXPECT_EQ(ParseHeaderParameters("a; title*0=\"x\"; title*2=\"z\"").Get("title"), "x");
}
