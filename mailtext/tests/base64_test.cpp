#include "mailtext/base64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

#include "platform/os/tempfiles.h"

using namespace parvane::mailtext;

namespace {

constexpr std::size_t kLargest = 300;
const std::size_t kPerLine[] = {1, 2, 4, 28, 57, 60, 100, 1000};

// The bytes of a case: a window of one random buffer, so that neighbouring
// sizes do not share their leading bytes.
std::string_view caseBytes(const std::string& pool, std::size_t size) { return {pool.data() + size % 7, size}; }

// Python's base64 module, the independent judge: for every line width and
// every size, one output line holding that size's Base64 lines joined by
// CR LF (written as "|" so that a case stays one line), then the plain
// encoding of every size.
std::vector<std::string> pythonEncodings(const std::string& pool) {
  const std::string path = parvane::os::createTempFile(parvane::os::tempFolder(), "base64-judge", ".bin");
  std::ofstream(path, std::ios::binary) << pool;
  std::string widths;
  for (std::size_t w : kPerLine) widths += std::to_string(w) + ",";
  const std::string script =
      "import base64,sys\n"
      "pool=open(sys.argv[1],'rb').read()\n"
      "for w in [" + widths + "]:\n"
      "  for n in range(" + std::to_string(kLargest + 1) + "):\n"
      "    b=pool[n%7:n%7+n]\n"
      "    print('|'.join(base64.b64encode(b[i:i+w]).decode() for i in range(0,n,w)))\n"
      "for n in range(" + std::to_string(kLargest + 1) + "):\n"
      "  print(base64.b64encode(pool[n%7:n%7+n]).decode())\n";
  const std::string scriptPath = parvane::os::createTempFile(parvane::os::tempFolder(), "base64-judge", ".py");
  std::ofstream(scriptPath) << script;
  FILE* pipe = popen(("/usr/bin/python3 '" + scriptPath + "' '" + path + "'").c_str(), "r");
  std::string output;
  if (pipe != nullptr) {
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  }
  const int status = pipe != nullptr ? pclose(pipe) : -1;
  std::remove(path.c_str());
  std::remove(scriptPath.c_str());
  if (status != 0) throw std::runtime_error("python failed");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find('\n', at);
    std::string line;
    for (char c : std::string_view(output).substr(at, end - at)) {
      if (c == '|') line += "\r\n";
      else line += c;
    }
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

using LinesEncoder = std::function<char*(char*, const unsigned char*, std::size_t, std::size_t)>;

// Input and output each at an odd or even place in a buffer of exactly their
// size (the sanitizer build sees any read or write past either), the output
// followed by guard bytes that must stay untouched.
std::string encodeAt(const LinesEncoder& encode, std::string_view bytes, std::size_t perLine, std::size_t align) {
  std::unique_ptr<unsigned char[]> input(new unsigned char[align + bytes.size()]);
  std::memcpy(input.get() + align, bytes.data(), bytes.size());
  const std::size_t size = base64LinesSize(bytes.size(), perLine);
  std::string output(align + size + 8, '#');
  char* end = encode(output.data() + align, input.get() + align, bytes.size(), perLine);
  EXPECT_EQ(end, output.data() + align + size);
  EXPECT_EQ(output.substr(align + size), std::string(8, '#'));
  return output.substr(align, size);
}

class Base64Encoders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::mt19937 rng(57);
    pool_ = std::string(kLargest + 8, '\0');
    for (char& c : pool_) c = static_cast<char>(rng());
    judged_ = pythonEncodings(pool_);
  }
  static void expectJudged(const LinesEncoder& encode, const char* name) {
    std::size_t row = 0;
    for (std::size_t perLine : kPerLine) {
      for (std::size_t size = 0; size <= kLargest; ++size, ++row) {
        for (std::size_t align : {0, 1, 3, 5}) {
          ASSERT_EQ(encodeAt(encode, caseBytes(pool_, size), perLine, align), judged_.at(row))
              << name << ": " << size << " bytes in lines of " << perLine << ", placed at +" << align;
        }
      }
    }
  }
  static std::string pool_;
  static std::vector<std::string> judged_;
};
std::string Base64Encoders::pool_;
std::vector<std::string> Base64Encoders::judged_;

// Each encoder the processor runs against Python's base64: sizes 0..300
// cover every tail after a vector step, lines of one byte to longer than any
// case, at odd and even places in memory.
TEST_F(Base64Encoders, EveryEncoderEqualsPython) {
  using detail::Base64Encoder;
  for (const auto& [encoder, name] : {std::pair{Base64Encoder::Portable, "portable"},
                                      std::pair{Base64Encoder::Avx2, "AVX2"}, std::pair{Base64Encoder::Avx512, "AVX-512"}}) {
    if (!detail::base64EncoderRuns(encoder)) {
      std::printf("the processor does not run the %s encoder\n", name);
      continue;
    }
    expectJudged([encoder](char* out, const unsigned char* bytes, std::size_t n,
                           std::size_t perLine) { return detail::encodeBase64LinesWith(encoder, out, bytes, n, perLine); },
                 name);
  }
}

TEST_F(Base64Encoders, ChosenLinesAndPlainEncodingEqualPython) {
  expectJudged(encodeBase64LinesTo, "chosen");
  const std::size_t plainRows = std::size(kPerLine) * (kLargest + 1);
  for (std::size_t size = 0; size <= kLargest; ++size) {
    ASSERT_EQ(base64Encode(caseBytes(pool_, size)), judged_.at(plainRows + size)) << size << " bytes";
  }
}

}  // namespace
