// Inputs kept beside the tests that replay them (a fuzzer's findings): every
// file of a folder, read whole, in name order.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace parvane_testing {

// (file name, bytes) of each file in the folder.
inline std::vector<std::pair<std::string, std::string>> StoredInputs(const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    inputs.emplace_back(entry.path().filename().string(), read.str());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

}  // namespace parvane_testing
