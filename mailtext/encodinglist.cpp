#include "mailtext/encodinglist.h"

#include <memory>
#include <vector>

#include "mailtext/base64.h"
#include "platform/classlib/stream.h"
#include "platform/os/paths.h"

namespace parvane::mailtext {
namespace {

constexpr size_t kWriteBlock = 32000;

void flushBlock(classlib::TStream& target, std::string& block) {
  target.WriteBuffer(block);
  block.clear();
}

bool isBlank(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

// uuencode: a character stands for (c - 32) mod 64; a blank is written as "`".
inline unsigned uuValue(char c) { return (static_cast<unsigned char>(c) - 32u) & 63u; }
inline char uuChar(unsigned v) { return v == 0 ? '`' : static_cast<char>(v + 32); }

}  // namespace

void TEncodingList::SaveToFile(std::u16string_view fileName) {
  classlib::TFileStream stream(os::resolveWidePath(fileName), classlib::fmCreate);
  Decode(stream);
}

void TEncodingList::LoadFromFile(std::u16string_view fileName) {
  const std::string path = os::resolveWidePath(fileName);
  if (!os::fileExists(path)) return;
  classlib::TFileStream stream(path, classlib::fmOpenRead | classlib::fmShareDenyWrite);
  Encode(stream);
}

void TBase64List::Decode(classlib::TStream& target) {
  Base64StreamDecoder decoder;
  std::string block;
  block.reserve(kWriteBlock + 64);
  for (int i = 0; i < Count(); ++i) {
    const std::string line = Get(i);
    if (isBlank(line)) continue;
    decoder.feed(line, block);
    if (block.size() >= kWriteBlock) flushBlock(target, block);
  }
  decoder.finish(block);
  if (!block.empty()) flushBlock(target, block);
}

void TBase64List::Encode(classlib::TStream& source) {
  BeginUpdate();
  Clear();
  // A file of tens of megabytes makes a million lines: the list is sized once.
  const std::int64_t left = source.Size() - source.Position();
  if (left > 0 && left / kBytesPerLine < (1 << 30)) SetCapacity(static_cast<int>(left / kBytesPerLine + 1));
  EncodeStream(source, [this](std::string_view line) { Add(line); });
  EndUpdate();
}

void TBase64List::EncodeStream(classlib::TStream& source, const std::function<void(std::string_view)>& addLine,
                               int bytesPerLine) {
  EncodeStreamBlocks(source, [&](std::string_view block) {
    for (size_t start = 0;;) {
      const size_t end = block.find("\r\n", start);
      addLine(block.substr(start, end - start));
      if (end == std::string_view::npos) return;
      start = end + 2;
    }
  }, bytesPerLine);
}

namespace {

// Input and output of the block encoder, made once for a thread and kept for
// its next file: a run encodes thousands of attachments, and fresh buffers
// for each would be fresh pages (faulted in and zero-filled) every time.
class Base64Scratch {
 public:
  char* Input(size_t size) { return reserve(input_, inputSize_, size); }
  char* Output(size_t size) { return reserve(output_, outputSize_, size); }

 private:
  static char* reserve(std::unique_ptr<char[]>& buffer, size_t& held, size_t size) {
    if (held < size) {
      buffer.reset(new char[size]);  // not filled: every byte used is written first
      held = size;
    }
    return buffer.get();
  }
  std::unique_ptr<char[]> input_, output_;
  size_t inputSize_ = 0, outputSize_ = 0;
};

// Lines per block: some 470 KB of a file at 57 bytes a line, read in one call.
constexpr size_t kLinesPerBlock = 8192;

}  // namespace

// Reads large chunks (a whole number of lines each) and encodes each straight
// into one block of lines.
void TBase64List::EncodeStreamBlocks(classlib::TStream& source, const std::function<void(std::string_view)>& addBlock,
                                     int bytesPerLine) {
  const size_t perLine = static_cast<size_t>(bytesPerLine > 0 ? bytesPerLine : kBytesPerLine);
  const size_t chunk = perLine * kLinesPerBlock;
  // A block handed on may lead to another encoding on this thread (nothing
  // does so today): that one gets buffers of its own.
  thread_local Base64Scratch kept;
  thread_local bool keptInUse = false;
  Base64Scratch own;
  Base64Scratch& scratch = keptInUse ? own : kept;
  struct Hold {
    bool& inUse;
    bool was;
    ~Hold() { inUse = was; }
  } hold{keptInUse, keptInUse};
  keptInUse = true;
  char* input = scratch.Input(chunk);
  char* output = scratch.Output(base64LinesSize(chunk, perLine));
  while (true) {
    size_t got = 0;
    while (got < chunk) {
      const size_t n = source.Read(input + got, chunk - got);
      if (n == 0) break;
      got += n;
    }
    if (got > 0) {
      const char* end = encodeBase64LinesTo(output, reinterpret_cast<const unsigned char*>(input), got, perLine);
      addBlock(std::string_view(output, static_cast<size_t>(end - output)));
    }
    if (got < chunk) break;
  }
}

bool TUUxList::DataLineFits(std::string_view line) {
  if (line.empty()) return false;
  const int count = static_cast<int>(uuValue(line[0]));
  const int expected = 4 * ((count + 2) / 3);
  const int length = static_cast<int>(line.size()) - 1;  // the count character aside
  return length > expected - 2 && length < expected + 2;
}

void TUUxList::ReadBeginLine(const std::string& line) {
  Mode = line.substr(6, 3);
  FileName = line.size() > 10 ? line.substr(10) : std::string();
}

bool TUUxList::IsValidBlock() const {
  if (Count() < 3) return false;
  const std::string begin = Get(0);
  return begin.size() > 11 && begin.compare(0, 6, "begin ") == 0 && DataLineFits(Get(1));
}

void TUUxList::Decode(classlib::TStream& target) {
  int i = 0;
  for (; i < Count(); ++i) {
    const std::string line = Get(i);
    if (line.size() > 11 && line.compare(0, 6, "begin ") == 0) {
      ReadBeginLine(line);
      break;
    }
  }
  std::string block;
  for (++i; i < Count(); ++i) {
    const std::string line = Get(i);
    if (line == "end") break;
    if (!DataLineFits(line)) continue;
    const unsigned count = uuValue(line[0]);
    std::string bytes;
    for (size_t k = 1; k < line.size() && bytes.size() < count; k += 4) {
      unsigned v[4] = {};
      for (size_t j = 0; j < 4; ++j) v[j] = k + j < line.size() ? uuValue(line[k + j]) : 0;
      bytes.push_back(static_cast<char>((v[0] << 2) | (v[1] >> 4)));
      bytes.push_back(static_cast<char>(((v[1] & 15) << 4) | (v[2] >> 2)));
      bytes.push_back(static_cast<char>(((v[2] & 3) << 6) | v[3]));
    }
    bytes.resize(std::min<size_t>(bytes.size(), count));
    block += bytes;
    if (block.size() >= kWriteBlock) flushBlock(target, block);
  }
  if (!block.empty()) flushBlock(target, block);
}

void TUUxList::Encode(classlib::TStream& source) {
  BeginUpdate();
  Clear();
  Add("begin " + Mode + " " + FileName);
  const size_t perLine = static_cast<size_t>(effectiveLineLength());
  std::vector<unsigned char> buffer(perLine);
  while (true) {
    size_t got = 0;
    while (got < perLine) {
      const size_t n = source.Read(buffer.data() + got, perLine - got);
      if (n == 0) break;
      got += n;
    }
    if (got == 0) break;
    std::string line(1, uuChar(static_cast<unsigned>(got)));
    for (size_t i = 0; i < got; i += 3) {
      const unsigned b0 = buffer[i];
      const unsigned b1 = i + 1 < got ? buffer[i + 1] : 0;
      const unsigned b2 = i + 2 < got ? buffer[i + 2] : 0;
      line.push_back(uuChar(b0 >> 2));
      line.push_back(uuChar(((b0 & 3) << 4) | (b1 >> 4)));
      line.push_back(uuChar(((b1 & 15) << 2) | (b2 >> 6)));
      line.push_back(uuChar(b2 & 63));
    }
    Add(line);
    if (got < perLine) break;
  }
  Add("`");
  Add("end");
  EndUpdate();
}

}  // namespace parvane::mailtext
