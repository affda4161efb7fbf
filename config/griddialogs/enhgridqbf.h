#pragma once
// The grid's query and sort dialogs. They work on an indexed, keyed disk
// table; this system has none (its data sets are in-memory tables), so every
// call ends in the dialog's refusal, told in a warning box.
#include <string>

#include "platform/classlib/dataset.h"
#include "platform/ui/uiservices.h"

namespace parvane::config {

enum class QbfMode { Query, Sort };

// What the grid has to offer the dialog.
struct QbfSubject {
  int fieldCount = 0;
  bool hasDataSource = false;
  classlib::TDataSet* dataSet = nullptr;
};

// The refusal text (CP932) for the subject.
std::string QbfRefusal(const QbfSubject& subject);
// Shows the dialog modally; here: the refusal as a warning box, and false.
bool ExecuteQbf(QbfMode mode, const QbfSubject& subject, ui::UiServices& ui);

}  // namespace parvane::config
