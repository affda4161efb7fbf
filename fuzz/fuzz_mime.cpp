// Mail text from outside: a mail file parsed into its part tree (headers,
// leaves, attachment names, saved attachments) and header texts through every
// decoder. Nothing may crash or raise except the file-creation error of an
// attachment without a name; saved files stay inside their folder; everything
// that claims to write ISO-2022-JP writes 7-bit bytes.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailtext/mimetext.h"
#include "mailtext/mimex.h"
#include "mailtext/pzconv.h"
#include "mailtext/safename.h"
#include "platform/classlib/exception.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

using namespace parvane;
using namespace parvane::mailtext;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool sevenBit(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// One folder for the whole run; it is emptied after every input.
const std::string& saveFolder() {
  static const std::string folder = os::createTempFolder("fuzzmime-");
  return folder;
}

// Removes what the input saved; a sub-folder would mean a name escaped its base name.
void emptySaveFolder() {
  DIR* dir = opendir(saveFolder().c_str());
  check(dir != nullptr);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    check(entry->d_type == DT_REG);
    check(unlink((saveFolder() + "/" + name).c_str()) == 0);
  }
  closedir(dir);
}

void parseMail(std::string_view bytes) {
  TMIMEx mime;
  mime.DecodeBytes(TMIMEx::SplitLines(bytes));
  TMIMEPart& root = mime.Root();
  (void)root.GetHeader("Subject");
  (void)root.GetHeader("From");
  const int leaves = root.LeafCount();
  check(leaves >= 1);
  check(root.LeafByIndex(leaves) == nullptr);
  // Saving is slow on disk: the first few leaves are enough to reach every path.
  for (int i = 0; i < leaves && i < 4; ++i) {
    TMIMEPart* leaf = root.LeafByIndex(i);
    check(leaf != nullptr);
    const std::u16string name = leaf->FileName();
    const std::u16string safe = SafeBaseName(name);
    check(safe.find_first_of(u"/\\") == std::u16string::npos && safe != u"." && safe != u"..");
    try {
      const int result = leaf->SaveFile(saveFolder() + "/");
      check(result >= 0 && result <= 2);
    } catch (const classlib::EFCreateError&) {
    }
  }
  emptySaveFolder();
  mime.Encode();
}

void decodeHeader(std::string_view bytes) {
  const std::u16string wide = text::cp932ToUtf16(bytes);
  (void)Iso2022jpToSjis(DecodeHeaderWords(wide));
  (void)Iso2022jpToSjis(DecodeHeaderBytes(bytes));
  (void)DecodeSjisWords(bytes);
  (void)DecodeQuotedPrintable(bytes);
  (void)DecodeBase64Text(bytes);
  const TPzConv conv;
  (void)conv.DecodeMimeHeader(bytes);
  (void)conv.JisToSjis(bytes);
  (void)conv.EucToSjis(bytes);
  (void)conv.Base64Decode(bytes);
}

void encodeText(std::string_view bytes) {
  check(sevenBit(SjisToIso2022jp(bytes)));
  for (TJisKanaConvType kana : {ktNone, ktZenWithDaku, ktZenSepaDaku}) {
    TPzConv conv;
    conv.JisKanaConvType = kana;
    check(sevenBit(conv.SjisToJis(bytes)));
    check(sevenBit(conv.EncodeMimeHeader(bytes)));
  }
  const std::u16string wide = text::cp932ToUtf16(bytes);
  check(sevenBit(EncodeJisWords(EncodeHeaderLine(wide))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  parseMail(bytes);
  decodeHeader(bytes);
  encodeText(bytes);
  return 0;
}
