/*
 * Turns the rows of a data set into separated text and writes that text to a file. ExportGrid has
 * ExportText build the whole text in memory before the file is replaced, so an error while reading
 * rows leaves an existing file untouched. The walk uses the data set's own cursor, so the caller's
 * current row is not kept.
 */
#include "config/gridexport.h"

#include "platform/classlib/field.h"
#include "platform/os/paths.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"
#include "platform/ui/uiservices.h"

namespace parvane::config {

namespace cl = parvane::classlib;

char ExportSeparator(TExportDelimiter delimiter) {
  switch (delimiter) {
    case TExportDelimiter::Comma: return ',';
    case TExportDelimiter::Quote: return '"';
    case TExportDelimiter::Pipe: break;
  }
  // Pipe shares this return with any value outside the enum, so the function has a result on every
  // path.
  return '|';
}

std::string DefaultExportFileName() {
  std::string folder = os::programFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "DataExport.Dat";
}

namespace {

// One row is one line: a line break inside a text (a memo, a pasted string)
// would split the row, so each CR LF, CR or LF becomes a blank.
void AppendCell(std::string& out, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // Skips the LF of a CR LF pair: "a\r\nb" gives "a b", while "a\n\nb" gives two blanks.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += text[i];
    }
  }
}

}  // namespace

std::string ExportText(cl::TDataSet& dataSet, const std::vector<std::string>& columnFields,
                       TExportDelimiter delimiter) {
  std::vector<cl::TField*> fields;
  // Fields are looked up once, before controls are disabled, so a lookup that raises has nothing
  // to undo.
  for (const std::string& name : columnFields) fields.push_back(dataSet.FieldByName(name));
  const char separator = ExportSeparator(delimiter);
  std::string out;
  dataSet.DisableControls();
  try {
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += separator;
        AppendCell(out, fields[i]->DisplayText());
      }
      out += "\r\n";
    }
    dataSet.First();
  } catch (...) {
    // Balances DisableControls on the failure path too; the cursor then stays on the row where the
    // walk stopped.
    dataSet.EnableControls();
    throw;
  }
  dataSet.EnableControls();
  return out;
}

void ExportGrid(cl::TDataSet& dataSet, const std::vector<std::string>& columnFields, TExportDelimiter delimiter,
                const std::string& fileName, ui::UiServices& ui) {
  os::replaceFile(fileName, ExportText(dataSet, columnFields, delimiter));
  ui.MessageBox(text::cp932(u"Exported To File: ") + text::utf8ToCp932(fileName), ui.Title(),
                ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace parvane::config
