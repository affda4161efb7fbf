#pragma once
// The rich text of a document rendered as HTML, as the mail text uses it: the
// HTML itself, the text part's link list, and the pictures that become
// "picNNNNN.png" parts. The renderer implements it; until a renderer is given,
// the mail text writes no HTML part and no link list.
#include <memory>
#include <string>

namespace parvane::notes {
class TNotesDocument;
}

namespace parvane::forwarder {

class RichTextRendering {
 public:
  virtual ~RichTextRendering() = default;
  // The HTML of every Body item, an open table and link closed; links still
  // as "[ParvaneLink:DOC]" and "[ParvaneLink:n]".
  virtual const std::u16string& Html() const = 0;
  // The link list for the text part (may be empty).
  virtual const std::u16string& LinkList() const = 0;
  virtual int PictureCount() const = 0;
  virtual std::string PictureFileName(int index) const = 0;  // "pic00001.png"
  // Writes picture `index` as a PNG file into the folder; returns its path.
  virtual std::string SavePicture(int index, const std::string& folder) = 0;
  // Records of the rich text that were damaged, too short or out of order
  // and so left out; the pass logs the count once per document.
  virtual int SkippedRecordCount() const { return 0; }
};

class RichTextRenderer {
 public:
  virtual ~RichTextRenderer() = default;
  // Walks every Body item of the document with one renderer.
  virtual std::unique_ptr<RichTextRendering> Render(notes::TNotesDocument& document) = 0;
};

}  // namespace parvane::forwarder
