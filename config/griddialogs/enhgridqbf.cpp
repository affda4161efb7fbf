#include "config/griddialogs/enhgridqbf.h"

namespace parvane::config {

std::string QbfRefusal(const QbfSubject& subject) {
  if (subject.fieldCount == 0) return "QBF called for a Grid without any Fields";
  if (!subject.hasDataSource) return "QBF called for a Grid without a DataSource";
  if (!subject.dataSet) return "QBF called for a Grid with a DataSource without a DataSet";
  // Only a keyed disk table could take the index field names and key range
  // the dialog sets, and there is no such data set here.
  return "QBF called for a Grid with a DataSource that is not a Table";
}

bool ExecuteQbf(QbfMode, const QbfSubject& subject, ui::UiServices& ui) {
  ui.MessageBox(QbfRefusal(subject), "Warning", ui::MB_OK | ui::MB_ICONWARNING);
  return false;
}

}  // namespace parvane::config
