/*
 * Stores string resources in blocks of 16 and reads them back as wide text. An id selects block id
 * / 16 + 1 and entry id % 16, so id 1000 is entry 8 of block 63; Add and LoadStringFromTable must
 * use the same split. Each entry is a length unit followed by that many characters, without a NUL,
 * so finding one means walking over those before it. ResourceStringAsWide sits on top and also
 * accepts references that point straight at byte text.
 */
#include "widestr/resstrings.h"

#include <algorithm>
#include <cstring>

#include "platform/classlib/exception.h"
#include "widestr/codepage.h"

namespace parvane::widestr {
namespace {

constexpr std::uint32_t kStringsPerBlock = 16;

// The offset of entry index within a block, or npos when the block is short.
std::size_t entryOffset(const std::vector<char16_t>& block, std::uint32_t index) {
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < index; ++i) {
    if (at >= block.size()) return std::u16string::npos;
    // Steps over the length unit and the text it counts: in a block starting 2, O, K, 0 entry 1 is
    // at offset 3 and entry 2 at 4.
    at += 1 + block[at];
  }
  return at < block.size() ? at : std::u16string::npos;
}

}  // namespace

void TStringTable::Add(std::uint32_t id, std::u16string_view text) {
  // Both limits come from the format: the length has to fit one 16-bit unit, and a larger id would
  // not be told apart by 16-bit identifiers.
  if (id > 0xFFFF || text.size() > 0xFFFF) throw classlib::ERangeError(u"範囲チェックエラー");
  std::vector<char16_t>& block = blocks_[id / kStringsPerBlock + 1];
  if (block.empty()) block.assign(kStringsPerBlock, u'\0');  // 16 empty entries
  const std::size_t at = entryOffset(block, id % kStringsPerBlock);
  // The old entry is removed whole before the new one goes in, so adding an id again replaces its
  // text and the block keeps exactly 16 entries.
  block.erase(block.begin() + static_cast<std::ptrdiff_t>(at),
              block.begin() + static_cast<std::ptrdiff_t>(at + 1 + block[at]));
  std::vector<char16_t> entry{static_cast<char16_t>(text.size())};
  entry.insert(entry.end(), text.begin(), text.end());
  block.insert(block.begin() + static_cast<std::ptrdiff_t>(at), entry.begin(), entry.end());
}

const std::vector<char16_t>* TStringTable::FindBlock(std::uint32_t blockId) const {
  const auto it = blocks_.find(blockId);
  return it == blocks_.end() ? nullptr : &it->second;
}

int LoadStringFromTable(HMODULE module, std::uint32_t id, char16_t* buffer, int max) {
  // An id with its upper 16 bits all set is taken as a negative number and negated: 0xFFFFFFF0
  // becomes 16.
  if ((id & 0xFFFF0000u) == 0xFFFF0000u) id = 0u - id;
  const std::vector<char16_t>* block = module ? module->FindBlock(id / kStringsPerBlock + 1) : nullptr;
  if (!block) return 0;
  const std::size_t at = entryOffset(*block, id % kStringsPerBlock);
  if (at == std::u16string::npos) return 0;
  // Limits a stored length that runs past the block's end to the characters that are there.
  const int length = std::min<int>((*block)[at], static_cast<int>(block->size() - at - 1));
  if (!buffer || max <= 0) return length;
  // One place is kept for the NUL: with max 5, a 10-character text gives 4 characters and returns
  // 4.
  const int count = std::min(max - 1, length);
  std::copy_n(block->data() + at + 1, count, buffer);
  buffer[count] = u'\0';
  return count;
}

int WideLoadString(HMODULE module, std::uint32_t id, char16_t* buffer, int max) {
  return LoadStringFromTable(module, id, buffer, max);
}

std::u16string ResourceStringAsWide(const TResStringRec* ref) {
  if (!ref) return {};
  // Values below 65536 are string ids; a larger one is the address of NUL-terminated bytes, which
  // must stay valid during the call.
  if (ref->Identifier < 65536) {
    constexpr int kMax = 4096;
    std::u16string text(kMax, u'\0');
    const int n = WideLoadString(ref->Module, static_cast<std::uint32_t>(ref->Identifier), text.data(), kMax);
    text.resize(static_cast<std::size_t>(std::max(n, 0)));
    return text;
  }
  const std::string_view ansi(reinterpret_cast<const char*>(ref->Identifier));
  if (ansi.size() > 3 && ansi.starts_with("\xEF\xBB\xBF")) return WideTextFromUtf8(ansi.substr(3));
  return WideTextFromCodePage(ansi, LayerDefaultCodePage());
}

}  // namespace parvane::widestr
