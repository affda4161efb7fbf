// Inflating arbitrary bytes, judged against zlib: only "Error in compressed
// data" may escape, and whenever either inflater reads a whole stream the
// other must read it too, to the same bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pictures/deflate.h"
#include "pictures/errors.h"
#include "pictures/memstream.h"

namespace {

constexpr std::size_t kMostOutput = 1 << 20;  // keeps each run fast

// Returns true with the output when zlib reaches the end of the stream.
bool zlibInflate(const uint8_t* data, size_t size, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  char piece[16384];
  int status;
  do {
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof piece;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(piece, sizeof piece - z.avail_out);
  } while (status == Z_OK && out.size() <= kMostOutput);
  inflateEnd(&z);
  return status == Z_STREAM_END && out.size() <= kMostOutput;
}

// Returns true with the output when our inflater reaches the final block's end.
bool ourInflate(const uint8_t* data, size_t size, std::string& out) {
  using namespace parvane::pictures;
  TMemStream in;
  in.Write(data, static_cast<int>(size));
  in.Seek(0);
  TDeflateStream inflater(&in, TDeflateStream::DirectionInflate);
  inflater.SetExactTransfer(false);
  char piece[16384];
  try {
    for (;;) {
      const int got = inflater.Read(piece, sizeof piece);
      out.append(piece, got);
      if (got < static_cast<int>(sizeof piece)) return true;
      if (out.size() > kMostOutput) return false;
    }
  } catch (const Exception& e) {
    if (e.message() != "Error in compressed data") std::abort();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string ours, theirs;
  const bool oursDone = ourInflate(data, size, ours);
  const bool zlibDone = zlibInflate(data, size, theirs);
  if (oursDone && ours.size() <= kMostOutput && !zlibDone && theirs.size() <= kMostOutput) std::abort();
  if (zlibDone && (!oursDone || ours != theirs)) std::abort();
  return 0;
}
