#pragma once
// Export of the enhanced grid: one text line per row of the data set, the
// display texts of the grid's columns joined by the separator, written as
// CP932 lines ending in CR LF. Every line has one separator fewer than it has
// columns, whatever the texts hold: a text that holds the separator itself is
// written as it is (no quoting), so such a file cannot be split back reliably.
// A line break inside a text is written as a blank, keeping one line per row.
#include <string>
#include <vector>

#include "platform/classlib/dataset.h"

namespace parvane::ui {
class UiServices;
}

namespace parvane::config {

enum class TExportDelimiter { Pipe, Comma, Quote };

char ExportSeparator(TExportDelimiter delimiter);
// The program folder + "DataExport.Dat".
std::string DefaultExportFileName();

// The file's bytes for the fields shown in the grid's columns, in column order.
std::string ExportText(classlib::TDataSet& dataSet, const std::vector<std::string>& columnFields,
                       TExportDelimiter delimiter);

// Writes the export through a temporary file renamed over fileName, leaves
// the data set on its first row and tells the user where the file went.
void ExportGrid(classlib::TDataSet& dataSet, const std::vector<std::string>& columnFields,
                TExportDelimiter delimiter, const std::string& fileName, ui::UiServices& ui);

}  // namespace parvane::config
