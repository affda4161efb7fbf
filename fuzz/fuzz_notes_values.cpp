// Item values and summary buffers from arbitrary bytes, as a search or a
// note hands them to the Notes access classes: conversion to Variants and
// name=value lines must stay inside the bytes given, and cutting records into
// segments must account for every byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "notes/conversions.h"
#include "notes/richtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parvane::notes;
  // Exact-size copies, so reading one byte too far is caught.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::unique_ptr<char[]> value(new char[size == 0 ? 1 : size]);
    std::memcpy(value.get(), bytes.data(), size);
    Variant v = ItemValueToVariant(value.get(), size);
    std::string lines;
    AppendSummaryLine("x", v, &lines);
    MultiStringToText(value.get(), size);
  }
  if (size >= 4 && size <= 0xFFFF) {
    // The table's total length is the buffer's.
    std::unique_ptr<char[]> summary(new char[size]);
    std::memcpy(summary.get(), bytes.data(), size);
    summary[0] = static_cast<char>(size & 0xFF);
    summary[1] = static_cast<char>(size >> 8);
    std::string lines;
    WalkSummaryBuffer(summary.get(), AppendSummaryLine, &lines);
  }
  std::size_t total = 0;
  for (std::size_t piece : CompositeSegments(bytes, 64)) {
    if (piece == 0) std::abort();
    total += piece;
  }
  if (total != size) std::abort();
  return 0;
}
