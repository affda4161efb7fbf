#pragma once
// Runs one format loader over arbitrary bytes: only the class library's
// exception family may escape, and a failed load must leave the stream
// position where it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pictures/linearbitmap.h"
#include "pictures/memstream.h"

template <class Loader>
int RunLoader(Loader& loader, const char* ext, const uint8_t* data, size_t size) {
  parvane::pictures::TMemStream stream;
  stream.Write(data, static_cast<int>(size));
  stream.Seek(0);
  parvane::pictures::TLinearBitmap bitmap;
  try {
    loader.LoadFromStream(stream, ext, bitmap);
  } catch (const parvane::classlib::Exception&) {
    if (stream.GetPosition() != 0) std::abort();
  }
  return 0;
}
