/*
 * Sets up a small check-list grid: the model shows one named column as a check box and loads its
 * rows on construction, and the view fixes options, scroll bars, colours and row height.
 */
#include "config/adrsnamegrid.h"

#include "platform/classlib/field.h"

namespace parvane::config {

AdrsNameModel::AdrsNameModel(classlib::TDataSet& dataSet, std::vector<GridColumn> columns, std::string checkField,
                             QObject* parent)
    : TEnhGridModel(dataSet, std::move(columns), parent) {
  // The lambda holds its own copy of checkField, so the test still works after the constructor's
  // parameter is gone.
  IsBooleanField = [checkField](const classlib::TField& field) { return field.FieldName() == checkField; };
  Reload();
}

TEnhGridView::TEnhGridView(QWidget* parent) : TEnhDBGrid(parent) {
  SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgConfirmDelete |
             dgCancelOnExit);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  SetDefaultRowHeight(16);
  RowColor1 = QColor(0xE1, 0xE1, 0xE1);
  DrawFocusRect = false;
  HighlightColor = HotTrackColor = QColor(0, 0, 0x80);
  HighlightFontColor = Qt::white;
  LockedColor = Qt::gray;
  ShowTextEllipsis = true;
  MaskedColumnDrag = true;
  TitleCheck = false;
}

}  // namespace parvane::config
