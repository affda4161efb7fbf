// CSV files of arbitrary bytes loaded into the tables of the three data files
// and into a table with typed columns (fuzz/csvload_harness.h says what must
// hold).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/csvload_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!parvane::fuzzing::CsvLoadProblem(data, size).empty()) std::abort();
  return 0;
}
