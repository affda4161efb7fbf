#include "config/gridsearchkeys.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>

#include "platform/classlib/dataset.h"
#include "platform/ui/uiservices.h"

namespace parvane::config {

TGridSearchKeys::TGridSearchKeys(QTableView& view, GridCellSource& cells, ui::UiServices& ui)
    : QObject(&view), view_(view), cells_(cells), ui_(ui), search_(cells.DataSet()) {
  view_.installEventFilter(this);
  for (QScrollBar* bar : {view_.verticalScrollBar(), view_.horizontalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      if (!following_) search_.Clear();
    });
}

bool TGridSearchKeys::Searching() const {
  return (ReadOnly || !cells_.DataSet().CanModify()) && view_.selectionBehavior() != QAbstractItemView::SelectRows;
}

bool TGridSearchKeys::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &view_ || event->type() != QEvent::KeyPress || !Searching()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const QModelIndex current = view_.currentIndex();
  if (key->text().size() != 1 || !current.isValid() ||
      (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return false;
  classlib::TField* field = cells_.FieldOf(current.column());
  if (!field) return false;
  // A view that reloads when the search moves the data set may scroll back
  // to its top: that is no scroll of the user's.
  following_ = true;
  bool taken = true;
  try {
    // The search goes on from the row the user sees.
    cells_.GotoRow(current.row());
    taken = search_.KeyTyped(*field, key->text().at(0).unicode());
    const int row = taken ? cells_.CurrentRow() : -1;
    if (row >= 0) view_.setCurrentIndex(view_.model()->index(row, current.column()));
  } catch (const std::exception& error) {
    ui_.ShowException(error);
  }
  following_ = false;
  return taken;
}

}  // namespace parvane::config
