// A bitmap import filter for tests: it turns a BMP file into composite
// records, a picture header (LSIG 0x0095: width, height) followed by the
// pixel bytes in segments (LSIG 0x0096) of up to 12000 bytes.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "notes/richtext.h"

namespace {

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
std::uint32_t get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
void record(std::string& out, WORD signature, const std::string& data) {
  put16(out, signature);
  put32(out, static_cast<std::uint32_t>(6 + data.size()));
  out += data;
  if (out.size() & 1) out.push_back('\0');
}

}  // namespace

extern "C" __attribute__((visibility("default"))) STATUS MainEntryPoint(parvane::notes::IMPORT_RECORD* import, WORD,
                                                                         WORD, const char*, const char* file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bmp = ss.str();
  if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) return 0x0310;
  std::string out, header;
  put32(header, get32(bmp, 18));
  put32(header, get32(bmp, 22));
  record(out, 0x0095, header);
  std::string pixels = bmp.substr(get32(bmp, 10));
  for (std::size_t pos = 0; pos < pixels.size(); pos += 12000) record(out, 0x0096, pixels.substr(pos, 12000));
  std::ofstream(import->OutputFile, std::ios::binary) << out;
  return 0;
}
