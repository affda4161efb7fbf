/*
 * Shows a data set in a Qt table and gives the table the behaviour of a database grid. The model
 * keeps a cache of every record's texts, check states, blobs and bookmark, filled by walking the
 * data set with its controls disabled. From then on the two cursors follow each other: the data
 * set's events move the view's current cell, and a new current cell makes the model go to that
 * record, posting a pending edit first. The flag reading_ keeps the model from answering events
 * that its own walks and edits cause. Both the grid and the overlay that holds the locked columns
 * paint through PaintCell. What a data set raises during a key, mouse or menu action mostly ends
 * in Guard.
 */
#include "config/enhgrid.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "config/grideditors.h"
#include "platform/classlib/field.h"
#include "platform/text/cp932.h"

namespace parvane::config {

namespace cl = parvane::classlib;

namespace {
// The data set's strings are CP932 bytes and Qt's are UTF-16. Text on its way to the screen or
// clipboard goes through Shown, and text on its way into a field goes through Typed.
QString Shown(const std::string& cp932) { return QString::fromStdU16String(text::cp932ToUtf16(cp932)); }
std::string Typed(const QString& s) { return text::cp932(s.toStdU16String()); }

// Byte fields count as memos here, which also keeps them out of IsBlobColumn and so out of the
// picture drawing.
bool IsMemoType(cl::TFieldType t) {
  return t == cl::TFieldType::ftMemo || t == cl::TFieldType::ftFmtMemo || t == cl::TFieldType::ftBytes;
}

// Holds a data set's controls disabled for a scope.
class ControlsDisabled {
 public:
  // A null data set is allowed and makes the guard do nothing, which Toggled() needs when the grid
  // has no model.
  explicit ControlsDisabled(cl::TDataSet* dataSet) : dataSet_(dataSet) {
    if (dataSet_) dataSet_->DisableControls();
  }
  ~ControlsDisabled() {
    if (dataSet_) dataSet_->EnableControls();
  }
  // A copy would enable the controls a second time for a single disable, so the counterpart calls
  // would no longer match.
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  cl::TDataSet* dataSet_;
};

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts matter for CP932 text: its lead bytes are negative as plain char, and std::tolower is
// undefined for such values.
bool SameNameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

// ================================================================== model

TEnhGridModel::TEnhGridModel(cl::TDataSet& dataSet, std::vector<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet), columns_(std::move(columns)) {
  // An empty column list means one column per visible field. The width 0 stands for "not set"; the
  // grid's SyncColumns replaces it with DefaultColumnWidth.
  if (columns_.empty()) {
    for (int i = 0; i < dataSet_.FieldCount(); ++i) {
      cl::TField* f = dataSet_.Fields(i);
      if (!f->Visible()) continue;
      GridColumn c;
      c.field = f->FieldName();
      c.title = Shown(f->DisplayLabel());
      c.width = 0;
      c.alignment = (f->Alignment() == cl::TAlignment::taRightJustify ? Qt::AlignRight
                     : f->Alignment() == cl::TAlignment::taCenter     ? Qt::AlignHCenter
                                                                      : Qt::AlignLeft) |
                    Qt::AlignVCenter;
      columns_.push_back(std::move(c));
    }
  }
  dataSet_.AddObserver(this);
  Reload();
}

// The data set is held by reference, so it has to outlive the model.
TEnhGridModel::~TEnhGridModel() { dataSet_.RemoveObserver(this); }

// Null comes back for a column out of range, an inactive data set or a field name the data set
// does not know. Callers lean on this: the grid passes currentIndex().column(), which is -1 when
// there is no current cell.
cl::TField* TEnhGridModel::Field(int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size()) || !dataSet_.Active()) return nullptr;
  return dataSet_.FindField(columns_[column].field);
}

// When the IsBooleanField hook is set, its answer alone decides, so a field of another type can be
// shown as a check box. CheckStateOf and Toggle then treat such a field as an integer.
bool TEnhGridModel::IsBooleanColumn(int column) const {
  cl::TField* f = Field(column);
  if (!f) return false;
  if (IsBooleanField) return IsBooleanField(*f);
  return dynamic_cast<cl::TBooleanField*>(f) != nullptr;
}

bool TEnhGridModel::IsMemoColumn(int column) const {
  cl::TField* f = Field(column);
  return f && IsMemoType(f->DataType());
}

bool TEnhGridModel::IsBlobColumn(int column) const {
  cl::TField* f = Field(column);
  return f && f->IsBlob() && !IsMemoType(f->DataType());
}

Qt::CheckState TEnhGridModel::CheckStateOf(const cl::TField& field) const {
  // PartiallyChecked is the cache's mark for a null value, and PaintCheckBox draws nothing for it.
  if (field.IsNull()) return NullEqaulFalse ? Qt::Unchecked : Qt::PartiallyChecked;
  if (!IsBooleanField || dynamic_cast<const cl::TBooleanField*>(&field))
    return field.AsBoolean() ? Qt::Checked : Qt::Unchecked;
  // Anything other than ValueUnChecked counts as checked. With ValueUnChecked at 0, a stored 1 and
  // a stored 5 both show a tick.
  return field.AsLargeInt() != ValueUnChecked ? Qt::Checked : Qt::Unchecked;
}

// Reads the record the data set stands on, not the one that belongs to index. The caller must have
// put the cursor on that record, or the row gets another record's values.
void TEnhGridModel::ReadRow(int index) {
  Row& row = rows_[index];
  row.bookmark = dataSet_.GetBookmark();
  row.texts.assign(columns_.size(), QString());
  row.checks.assign(columns_.size(), Qt::Unchecked);
  row.blobs.assign(columns_.size(), QByteArray());
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    cl::TField* field = dataSet_.FindField(columns_[c].field);
    // A column whose field is missing keeps the blank text and unchecked state assigned above, so
    // the vectors stay as long as columns_.
    if (!field) continue;
    if (IsBooleanColumn(static_cast<int>(c))) row.checks[c] = CheckStateOf(*field);
    row.texts[c] = Shown(field->DisplayText());
    if (IsBlobColumn(static_cast<int>(c)) && !field->IsNull()) row.blobs[c] = QByteArray::fromStdString(field->AsString());
  }
}

// The cache is read in one walk with the controls disabled, and the cursor
// goes back to where it was, so the data set's user sees no move.
void TEnhGridModel::Reload() {
  beginResetModel();
  rows_.clear();
  cursorRow_ = -1;
  insertedRow_ = false;
  try {
    if (dataSet_.Active()) Quietly([this] {
        cl::TBookmark current = dataSet_.GetBookmark();
        for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next()) {
          rows_.emplace_back();
          ReadRow(static_cast<int>(rows_.size()) - 1);
          // The bookmark remembered before the walk is matched against each row, which finds the
          // cursor's row number without a second search.
          if (rows_.back().bookmark == current) cursorRow_ = static_cast<int>(rows_.size()) - 1;
        }
        // When the record the cursor was on has gone, there is nothing to return to. The walk has
        // ended at the last record, so the last row becomes the cursor row.
        if (!current.empty() && dataSet_.BookmarkValid(current)) dataSet_.GotoBookmark(current);
        else if (!rows_.empty()) cursorRow_ = static_cast<int>(rows_.size()) - 1;
      });
  } catch (...) {
    // The reset must be closed on the error path too, or the attached views would stay in the
    // middle of it.
    endResetModel();
    throw;
  }
  endResetModel();
}

// The controls go back on (which notifies observers) before the guard ends,
// so this model ignores the walk's own events.
void TEnhGridModel::Quietly(const std::function<void()>& walk) {
  // The old value is put back rather than false, so a walk nested in another one does not switch
  // event handling on too early.
  bool was = reading_;
  reading_ = true;
  try {
    ControlsDisabled held(&dataSet_);
    walk();
  } catch (...) {
    reading_ = was;
    throw;
  }
  reading_ = was;
}

// The first event of an insertion adds a row at the end; later events, while the record is being
// filled, read that same row again.
void TEnhGridModel::ShowInsertedRow() {
  if (!insertedRow_) {
    // The new record shows as the last row until it is posted (the rows are
    // then read again, each in its place).
    const int row = rowCount();
    beginInsertRows({}, row, row);
    rows_.insert(rows_.begin() + row, Row{});
    insertedRow_ = true;
    // This must be set before OnCursorMoved. The callback changes the grid's current cell, which
    // calls GotoRow(row); finding row equal to cursorRow_ it returns at once. Otherwise it would
    // post the record that has only just been started.
    cursorRow_ = row;
    // The Row inserted above has empty vectors, which data() would index out of range. Filling it
    // before endInsertRows() means views first ask for it when it is complete.
    ReadRow(row);
    endInsertRows();
    if (OnCursorMoved) OnCursorMoved(row);
    return;
  }
  ReadRow(cursorRow_);
  emit dataChanged(index(cursorRow_, 0), index(cursorRow_, columnCount() - 1));
}

// Insertion is checked first, then the end of an insertion, and only then the kind of event. The
// order matters because posting or cancelling a new record calls for a full reload whatever event
// reports it.
void TEnhGridModel::DataEvent(cl::TDataEvent event, cl::TField*) {
  if (reading_) return;
  if (dataSet_.State() == cl::TDataSetState::dsInsert) return ShowInsertedRow();
  // Posted or cancelled: the rows as the data set now holds them.
  if (insertedRow_) {
    insertedRow_ = false;
    if (dataSet_.State() != cl::TDataSetState::dsBrowse) return;
    return Reload();
  }
  // A record under edit is left alone, since a reload would walk the cursor away from it. Code
  // that changes a field in that state calls RefreshCursorRow to bring the cache up to date.
  if (dataSet_.State() != cl::TDataSetState::dsBrowse) return;
  if (event == cl::TDataEvent::deDataSetScroll) {
    // The rows are the same; only the cursor moved (editors over the cells
    // stay open).
    cl::TBookmark at = dataSet_.GetBookmark();
    for (int r = 0; r < rowCount(); ++r)
      if (rows_[r].bookmark == at) {
        // As in ShowInsertedRow, the row is stored before the callback so that the GotoRow it
        // leads to has nothing to do.
        cursorRow_ = r;
        if (OnCursorMoved) OnCursorMoved(r);
        return;
      }
    // The bookmark is not in the cache, so the cached rows no longer match the data set.
    Reload();
  } else if (event == cl::TDataEvent::deDataSetChange || event == cl::TDataEvent::deRecordChange ||
             event == cl::TDataEvent::deLayoutChange) {
    Reload();
  }
}

// Going to the row the cursor is already on changes nothing and leaves an edit open. Going to
// another row posts the edit first; if the post raises, the cursor stays and the exception goes to
// the caller.
void TEnhGridModel::GotoRow(int row) {
  if (row < 0 || row >= rowCount() || row == cursorRow_ || !dataSet_.Active()) return;
  // Posting happens before reading_ is set, so the events of the post still reach DataEvent.
  if (dataSet_.State() != cl::TDataSetState::dsBrowse) dataSet_.Post();
  reading_ = true;
  try {
    dataSet_.GotoBookmark(rows_[row].bookmark);
  } catch (...) {
    reading_ = false;
    throw;
  }
  reading_ = false;
  cursorRow_ = row;
}

// Rereads the one row the cursor is on, for changes made in edit state, where DataEvent does not
// react.
void TEnhGridModel::RefreshCursorRow() {
  if (cursorRow_ < 0 || cursorRow_ >= rowCount()) return;
  ReadRow(cursorRow_);
  emit dataChanged(index(cursorRow_, 0), index(cursorRow_, columnCount() - 1));
}

// Both positions are indexes as they stand before and after the move. With columns A B C D, moving
// 1 to 3 takes B out, leaving A C D, and puts it back at 3: A C D B.
void TEnhGridModel::MoveColumn(int from, int to) {
  int n = columnCount();
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
  // Qt counts the destination before the column is taken out and means "in front of". A move from
  // 1 to 3 must therefore be announced as 4, while a move from 3 to 1 is announced as 1.
  beginMoveColumns({}, from, from, {}, to > from ? to + 1 : to);
  GridColumn c = std::move(columns_[from]);
  columns_.erase(columns_.begin() + from);
  columns_.insert(columns_.begin() + to, std::move(c));
  // The cached vectors run parallel to columns_, so each gets the same move. That spares a new
  // walk through the data set.
  for (Row& row : rows_) {
    QString t = std::move(row.texts[from]);
    row.texts.erase(row.texts.begin() + from);
    row.texts.insert(row.texts.begin() + to, std::move(t));
    Qt::CheckState s = row.checks[from];
    row.checks.erase(row.checks.begin() + from);
    row.checks.insert(row.checks.begin() + to, s);
    QByteArray b = std::move(row.blobs[from]);
    row.blobs.erase(row.blobs.begin() + from);
    row.blobs.insert(row.blobs.begin() + to, std::move(b));
  }
  endMoveColumns();
}

int TEnhGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TEnhGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QString TEnhGridModel::Text(int row, int column) const { return rows_.at(row).texts.at(column); }
Qt::CheckState TEnhGridModel::Check(int row, int column) const { return rows_.at(row).checks.at(column); }
// The reference points into the cache and goes stale with the next reload or row refresh. A row or
// column out of range raises std::out_of_range, as in Text and Check.
const QByteArray& TEnhGridModel::Blob(int row, int column) const { return rows_.at(row).blobs.at(column); }

QVariant TEnhGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const Row& row = rows_[index.row()];
  // A boolean column hands out no text here, only its state through CheckStateRole. The grid's own
  // painting calls Text() and Check() directly and so can still show the text when boxes are
  // turned off.
  if (role == Qt::DisplayRole) return IsBooleanColumn(index.column()) ? QString() : row.texts[index.column()];
  if (role == Qt::CheckStateRole && IsBooleanColumn(index.column())) return row.checks[index.column()];
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columns_[index.column()].alignment);
  return {};
}

QVariant TEnhGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && section >= 0 && section < columnCount()) {
    if (role == Qt::DisplayRole) return columns_[section].title;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columns_[section].alignment);
    return {};
  }
  // Without this the base class would supply row numbers.
  if (orientation == Qt::Vertical && role == Qt::DisplayRole) return QString();
  return QAbstractTableModel::headerData(section, orientation, role);
}

// The value passed in is not looked at: a write with CheckStateRole flips the cell, whatever state
// it names.
bool TEnhGridModel::setData(const QModelIndex& index, const QVariant&, int role) {
  if (role != Qt::CheckStateRole || !IsBooleanColumn(index.column())) return false;
  return Toggle(index.row(), index.column());
}

// A negative column stands for the first boolean column. False means that nothing was changed, be
// it a bad cell, a read-only field or a value the data set refused; the grid beeps on it.
bool TEnhGridModel::Toggle(int row, int column) {
  if (column < 0) {
    for (int c = 0; c < columnCount() && column < 0; ++c)
      if (IsBooleanColumn(c)) column = c;
  }
  if (row < 0 || row >= rowCount() || !IsBooleanColumn(column)) return false;
  cl::TField* field = Field(column);
  if (!field->CanModify()) return false;
  // GotoRow has to come before the flag is set, because it sets reading_ back to false when it
  // finishes. It may also raise, and then no edit has been started yet.
  GotoRow(row);
  // The edit's own events must not reload the cache: a reload walks the
  // cursor and would leave the edit state.
  reading_ = true;
  try {
    bool checked = CheckStateOf(*field) == Qt::Checked;
    dataSet_.Edit();
    // The same test as in CheckStateOf, so that what is written matches what was shown. With 0 and
    // 1 as the two values, a stored 5 shows as checked, turns into 0, and the next toggle makes it
    // 1.
    if (!IsBooleanField || dynamic_cast<cl::TBooleanField*>(field))
      field->SetAsBoolean(!checked);
    else
      field->SetAsLargeInt(field->AsLargeInt() == ValueUnChecked ? ValueChecked : ValueUnChecked);
    dataSet_.Post();
  } catch (...) {
    // A value the data set refused is dropped and the stored one kept: a null
    // here would silently change what the row means to its readers.
    try {
      // Cancel may raise as well. That second exception is dropped, so the caller still gets false
      // and the cached row is still reread below.
      if (dataSet_.State() != cl::TDataSetState::dsBrowse) dataSet_.Cancel();
    } catch (...) {
    }
    reading_ = false;
    ReadRow(row);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return false;
  }
  reading_ = false;
  ReadRow(row);
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  return true;
}

// ================================================================== controls

TEnhGridControl& TEnhGridControls::Add(std::string controlName, std::string fieldName) {
  items_.push_back({std::move(controlName), std::move(fieldName)});
  return items_.back();
}

// The first entry that matches wins, without regard to ASCII case. Null means the column has no
// control of its own.
const TEnhGridControl* TEnhGridControls::FindByField(std::string_view fieldName) const {
  for (const TEnhGridControl& c : items_)
    if (SameNameNoCase(c.FieldName, fieldName)) return &c;
  return nullptr;
}

// ================================================================== painting helpers

class TEnhDBGrid::CellDelegate : public QStyledItemDelegate {
 public:
  explicit CellDelegate(TEnhDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
  // The base class is not called, so Qt's own selection and focus drawing never mixes with the
  // grid's. The overlay uses this delegate too, which makes locked cells follow the same rules.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    grid_->PaintCell(*painter, option, index);
  }

 private:
  TEnhDBGrid* grid_;
};

// Titles: single-line with or without an ellipsis, or word-wrapped; the press
// outside the resize zone starts a column drag.
class TEnhDBGrid::TitleHeader : public QHeaderView {
 public:
  explicit TitleHeader(TEnhDBGrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid) {
    // Qt's own section moving stays off because a drag reorders the model's columns instead.
    // Logical and visual positions therefore stay equal, which the index arithmetic in EndDrag
    // relies on.
    setSectionsMovable(false);
    setHighlightSections(false);
  }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logical) const override {
    painter->save();
    QPalette pal = palette();
    painter->fillRect(rect, pal.color(QPalette::Button));
    bool locked = logical < grid_->lockedCols_ && grid_->lockedView_ && grid_->lockedView_->isVisible();
    if (locked) painter->fillRect(rect, grid_->LockedColor);
    painter->setPen(pal.color(QPalette::Dark));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (grid_->Cells3D && !grid_->BoldTitlesWhenCells3D) {
      painter->setPen(Qt::white);
      painter->drawLine(rect.topLeft(), rect.topRight() - QPoint(1, 0));
      painter->drawLine(rect.topLeft(), rect.bottomLeft() - QPoint(0, 1));
    }
    QString title = model() ? model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    Qt::Alignment align = Qt::AlignLeft;
    if (model()) {
      QVariant a = model()->headerData(logical, Qt::Horizontal, Qt::TextAlignmentRole);
      if (a.isValid()) align = a.value<Qt::Alignment>() & Qt::AlignHorizontal_Mask;
    }
    QRect textRect = rect.adjusted(2, 2, -2, -2);
    painter->setPen(pal.color(QPalette::ButtonText));
    if (locked) painter->setFont(grid_->LockedFont);
    if (grid_->multiLineTitles_) {
      painter->drawText(textRect, int(align | Qt::AlignTop | Qt::TextWordWrap), title);
    } else {
      QString shown = grid_->ShowTitleEllipsis
                          ? painter->fontMetrics().elidedText(title, Qt::ElideRight, textRect.width())
                          : title;
      painter->setClipRect(textRect);
      painter->drawText(textRect, int(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    }
    painter->restore();
  }

  void mousePressEvent(QMouseEvent* e) override {
    QPoint p = e->position().toPoint();
    int logical = logicalIndexAt(p);
    // Presses within 4 pixels of either edge belong to resizing. For a title at 100 that is 80
    // wide, these are 96 to 104 and 176 to 184; a press at 140 starts a drag.
    bool inResizeZone = logical >= 0 && (std::abs(p.x() - sectionViewportPosition(logical)) <= 4 ||
                                         std::abs(p.x() - (sectionViewportPosition(logical) + sectionSize(logical))) <= 4);
    if (e->button() == Qt::LeftButton && logical >= 0 && !inResizeZone && (grid_->options_ & dgColumnResize) &&
        !grid_->SearchMode) {
      grid_->BeginDrag(logical, p);
      return;
    }
    QHeaderView::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // During a drag the base class sees neither moves nor the release, so it cannot take them for
    // a resize.
    if (grid_->Dragging()) {
      grid_->DragMove(e->position().toPoint());
      return;
    }
    QHeaderView::mouseMoveEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (grid_->Dragging()) {
      grid_->EndDrag(e->position().toPoint(), true);
      return;
    }
    QHeaderView::mouseReleaseEvent(e);
  }

 private:
  TEnhDBGrid* grid_;
};

// The indicator column: a triangle at the current record (an I-beam while it
// is edited, a star while it is inserted).
class TEnhDBGrid::IndicatorHeader : public QHeaderView {
 public:
  explicit IndicatorHeader(TEnhDBGrid* grid) : QHeaderView(Qt::Vertical, grid), grid_(grid) {
    setSectionsClickable(false);
    setHighlightSections(false);
  }
  QSize sizeHint() const override { return {kIndicatorWidth + ((grid_->options_ & dgColLines) ? 1 : 0), 0}; }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logical) const override {
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Button));
    painter->setPen(palette().color(QPalette::Dark));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (grid_->Cells3D && !grid_->BoldIndicatorsWhenCells3D) {
      painter->setPen(Qt::white);
      painter->drawLine(rect.topLeft(), rect.bottomLeft() - QPoint(0, 1));
    }
    TEnhGridModel* m = grid_->model_;
    // The mark follows the view's current cell, while its shape comes from the data set's state.
    // The two agree because currentChanged sends the data set to the same record.
    if (m && logical == grid_->currentIndex().row()) {
      painter->setPen(Qt::black);
      painter->setBrush(Qt::black);
      QPoint c = rect.center();
      cl::TDataSetState state = m->DataSet().State();
      if (state == cl::TDataSetState::dsEdit) {
        painter->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        painter->drawLine(c.x() - 2, c.y() - 4, c.x() + 2, c.y() - 4);
        painter->drawLine(c.x() - 2, c.y() + 4, c.x() + 2, c.y() + 4);
      } else if (state == cl::TDataSetState::dsInsert) {
        painter->drawText(rect, Qt::AlignCenter, QStringLiteral("*"));
      } else {
        QPolygon triangle;
        triangle << QPoint(c.x() - 2, c.y() - 4) << QPoint(c.x() + 2, c.y()) << QPoint(c.x() - 2, c.y() + 4);
        painter->drawPolygon(triangle);
      }
    }
    painter->restore();
  }

 private:
  TEnhDBGrid* grid_;
};

// ================================================================== grid

TEnhDBGrid::TEnhDBGrid(QWidget* parent) : QTableView(parent) {
  titles_ = new TitleHeader(this);
  indicator_ = new IndicatorHeader(this);
  setHorizontalHeader(titles_);
  setVerticalHeader(indicator_);
  setItemDelegate(new CellDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Qt's cell editors are never opened. Editing goes through the key and mouse handlers, which
  // toggle a boolean, paste, or show a named control.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  // With scrolling per item, the horizontal bar counts columns rather than pixels. EdgeTick and
  // EndDrag move it by 1 and depend on this.
  setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  EditColor = palette().color(QPalette::Base);
  RowColor2 = palette().color(QPalette::Base);
  ImageHighlightColor = palette().color(QPalette::Base);
  LockedFont = font();
  // Widths and heights are the grid's own; the style's minimum would round
  // small ones up.
  titles_->setMinimumSectionSize(1);
  indicator_->setSectionResizeMode(QHeaderView::Fixed);
  indicator_->setMinimumSectionSize(1);
  indicator_->setFixedWidth(kIndicatorWidth);
  connect(indicator_, &QHeaderView::sectionResized, this, [this](int, int, int size) {
    // A row the user resized sets the height of every row.
    if (rowSizingAllowed_ && size != indicator_->defaultSectionSize()) SetDefaultRowHeight(size);
  });
  connect(titles_, &QHeaderView::sectionResized, this, [this] { SyncLockedView(); });
  // Qt gives no access to the button in the corner, so it is looked up by type. The event filter
  // then paints it and handles its mouse release.
  if (auto* corner = findChild<QAbstractButton*>()) corner->installEventFilter(this);

  dragTimer_ = new QTimer(this);
  dragTimer_->setInterval(kDragScrollMs);
  connect(dragTimer_, &QTimer::timeout, this, [this] { EdgeTick(); });

  // The overlay has to exist before SetDefaultRowHeight below, which sets the row height on both
  // views.
  lockedView_ = new QTableView(this);
  lockedView_->setFocusPolicy(Qt::NoFocus);
  lockedView_->verticalHeader()->hide();
  lockedView_->horizontalHeader()->hide();
  lockedView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lockedView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lockedView_->setFrameShape(QFrame::NoFrame);
  lockedView_->setItemDelegate(new CellDelegate(this));
  lockedView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lockedView_->hide();
  lockedView_->viewport()->installEventFilter(this);
  // The link runs one way: the grid's bar drives the overlay, whose own bars are hidden.
  connect(verticalScrollBar(), &QAbstractSlider::valueChanged, lockedView_->verticalScrollBar(),
          &QAbstractSlider::setValue);

  BuildOptionMenu();
  // Data rows as tall as the title row: the font's text height and a margin.
  SetDefaultRowHeight(QFontMetrics(font()).height() + 4);
  SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
             dgConfirmDelete | dgCancelOnExit);
  // Without a model the title height is taken from the default row height, so that must be set by
  // now.
  MeasureTitleRow();
}

std::string TEnhDBGrid::Version() const { return text::cp932(kVersion); }

TEnhDBGrid::~TEnhDBGrid() {
  // The callback holds a pointer to this grid, and the model may live longer than the grid.
  if (model_) model_->OnCursorMoved = nullptr;
}

// Event handlers must not let exceptions run into Qt's event loop, so they wrap their work in
// this. Without an OnError handler the user hears a beep. Exceptions not derived from
// std::exception still pass through.
void TEnhDBGrid::Guard(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    if (OnError) OnError(e);
    else QApplication::beep();
  }
}

// A null model detaches the grid. The old model is cut off first, so its signals and cursor moves
// no longer reach this view.
void TEnhDBGrid::SetGridModel(TEnhGridModel* model) {
  if (model_) {
    disconnect(model_, nullptr, this, nullptr);
    model_->OnCursorMoved = nullptr;
  }
  model_ = model;
  setModel(model);
  lockedView_->setModel(model);
  if (model) {
    // Sharing one selection model gives both views the same current cell. It must follow
    // setModel(), which creates a new selection model.
    lockedView_->setSelectionModel(selectionModel());
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { columnBeforeReset_ = currentIndex().column(); });
    // Connected after setModel(), so the view's own reset runs first. That reset clears the
    // current cell, and ModelReset then sets it again in the column remembered just before.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { ModelReset(); });
    model->OnCursorMoved = [this](int row) {
      // The row test ends the exchange between the two cursors: when the move began in the view,
      // the current cell is already there. Without a current cell the column is -1 and becomes 0.
      if (currentIndex().row() != row) setCurrentIndex(model_->index(row, std::max(0, currentIndex().column())));
    };
    connect(model, &QAbstractItemModel::columnsMoved, this, [this] { SyncColumns(); });
    SyncColumns();
    ModelReset();
  }
  HideNamedControls();
}

void TEnhDBGrid::ModelReset() {
  if (!model_) return;
  int row = model_->CursorRow();
  if (row >= 0) {
    // The remembered column is kept unless it lies in the locked part. With 2 locked columns out
    // of 5, a remembered -1 gives 2 and a remembered 4 gives 4.
    int column = std::max(columnBeforeReset_, std::min(lockedCols_, model_->columnCount() - 1));
    selectionModel()->setCurrentIndex(model_->index(row, std::max(column, 0)), QItemSelectionModel::ClearAndSelect);
  }
  SyncColumns();
}

// The columns' widths and visibility as the model's column list says.
void TEnhDBGrid::SyncColumns() {
  if (!model_) return;
  const auto& cols = model_->Columns();
  for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
    setColumnHidden(i, !cols[i].visible);
    setColumnWidth(i, cols[i].width > 0 ? cols[i].width : DefaultColumnWidth(i));
  }
  MeasureTitleRow();
  ApplyLockedCols();
}

void TEnhDBGrid::SetOptions(TDBGridOptions options) {
  options_ = options;
  titles_->setVisible(options & dgTitles);
  indicator_->setVisible(options & dgIndicator);
  indicator_->setFixedWidth(kIndicatorWidth + ((options & dgColLines) ? 1 : 0));
  titles_->setSectionResizeMode((options & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
  setShowGrid(options & (dgColLines | dgRowLines));
  setSelectionBehavior((options & dgRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  setSelectionMode((options & dgMultiSelect) ? QAbstractItemView::MultiSelection
                                             : QAbstractItemView::SingleSelection);
  setTabKeyNavigation(options & dgTabs);
  // Both automatic modes depend on dgColumnResize. Their setters refuse them without it, so taking
  // the option away has to end them as well.
  if (!(options & dgColumnResize)) {
    gridAutoSize_ = false;
    gridAutoWidth_ = TAutoWidth::awNone;
  }
}

// In multi-select mode a selected row counts as a whole. Otherwise it is the current cell, or its
// whole row with dgRowSelect, and that only while the grid has the focus or dgAlwaysShowSelection
// is set.
bool TEnhDBGrid::IsSelectedCell(const QModelIndex& index) const {
  if (!selectionModel()) return false;
  if ((options_ & dgMultiSelect) && selectionModel()->isRowSelected(index.row(), {})) return true;
  QModelIndex current = currentIndex();
  if (!current.isValid() || current.row() != index.row()) return false;
  if (!hasFocus() && !(options_ & dgAlwaysShowSelection)) return false;
  return (options_ & dgRowSelect) || current.column() == index.column();
}

void TEnhDBGrid::PaintCheckBox(QPainter& painter, const QRect& cell, Qt::CheckState state) const {
  if (state == Qt::PartiallyChecked) return;  // a null value: no box
  // One cell of the system's check-box bitmap.
  const int size = 13;
  QRect box(cell.left() + (cell.width() - size) / 2, cell.top() + (cell.height() - size) / 2, size, size);
  painter.save();
  if (FlatCheckBox) {
    painter.setClipRect(box.intersected(cell));
    painter.fillRect(box, Qt::white);
    QPen frame(FlatCheckBoxType == TFlatCheckBoxType::Normal ? QColor(Qt::gray) : QColor(Qt::black));
    frame.setWidth(FlatCheckBoxType == TFlatCheckBoxType::Normal ? 1 : 2);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's size to the right and
    // below, so it is shrunk to stay inside the box.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
  } else {
    QStyleOptionButton opt;
    opt.rect = box;
    opt.state = QStyle::State_Enabled | (state == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &painter, this);
    // The style has drawn its own tick by now, so this branch leaves before the hand-drawn one and
    // must restore the painter itself.
    painter.restore();
    return;
  }
  if (state == Qt::Checked) {
    QPen tick(Qt::black);
    tick.setWidth(2);
    painter.setPen(tick);
    painter.drawLine(box.left() + 3, box.top() + 6, box.left() + 5, box.top() + 9);
    painter.drawLine(box.left() + 5, box.top() + 9, box.left() + 10, box.top() + 3);
  }
  painter.restore();
}

// One data cell: background (highlight, row colour by the cell's top, the
// picture), the attribute event, then a check box, a picture or the text.
void TEnhDBGrid::PaintCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (!model_) return;
  const QRect cell = option.rect;
  int column = index.column();
  bool selected = IsSelectedCell(index);
  bool locked = column < lockedCols_ && lockedView_->isVisible();
  QColor text = hot_ && HotTrack ? HotTrackColor : palette().color(QPalette::Text);
  // In 3D mode the cells sit on the fixed (button-face) colour.
  bool threeD = Cells3D && (options_ & dgColLines) && (options_ & dgRowLines);
  QColor back = palette().color(threeD ? QPalette::Button : QPalette::Base);
  // A selection wins over the locked colour, and the locked colour wins over the row stripes.
  if (selected) {
    text = HighlightFontColor;
    back = model_->IsBlobColumn(column) && DisplayImages ? ImageHighlightColor : HighlightColor;
  } else if (locked) {
    back = LockedColor;
  } else if (useRowColors_) {
    // The stripe depends on the place on the screen, not on the record. With a title row and data
    // rows of 20 pixels, the top row gives 20 / 20 = 1 and takes RowColor1, the next gives 2 and
    // takes RowColor2. Scrolling by whole rows leaves the stripes where they are.
    int top = cell.top() + (titles_->isVisible() ? titles_->height() : 0);
    int pitch = std::max(1, rowHeight(index.row()));
    back = (top / pitch) % 2 == 1 ? RowColor1 : RowColor2;
  }
  painter.save();
  painter.fillRect(cell, back);
  // The cell's rectangle is both target and source, so each cell shows its own cut-out and
  // together they form one picture fixed to the viewport.
  if (useBackgroundPicture_ && !selected && !BackgroundPicture.isNull())
    painter.drawImage(cell, BackgroundPicture, cell);
  painter.setPen(text);
  if (locked) painter.setFont(LockedFont);
  cl::TField* field = model_->Field(column);
  // The event sees the cell's brush and pen: a brush it changes fills the
  // cell, a pen it changes colours the text.
  painter.setBrush(back);
  // Selected cells skip the event, so a handler cannot paint over the highlight. A null field, as
  // with an inactive data set, skips it too.
  if (!selected && field && OnApplyCellAttribute) {
    OnApplyCellAttribute(const_cast<TEnhDBGrid&>(*this), *field, painter, option.state);
    if (painter.brush().color() != back && painter.brush().style() != Qt::NoBrush)
      painter.fillRect(cell, painter.brush());
  }

  if (displayBoolean_ && model_->IsBooleanColumn(column)) {
    PaintCheckBox(painter, cell, model_->Check(index.row(), column));
  } else {
    QString shown = model_->Text(index.row(), column);
    Qt::Alignment align = model_->Columns()[column].alignment & Qt::AlignHorizontal_Mask;
    // Memo texts, like the rest, start 2 pixels in.
    QRect textRect = cell.adjusted(2, 0, -2, 0);
    bool drewPicture = false;
    if (model_->IsBlobColumn(column) && DisplayImages) {
      // A picture that does not decode falls back to the display text.
      QImage picture;
      if (picture.loadFromData(model_->Blob(index.row(), column)) && !picture.isNull()) {
        // The picture is scaled up or down to fit and then centred. One of 200 by 100 in a cell of
        // 80 by 60 becomes 80 by 40, with 10 pixels left above it.
        QSize fit = picture.size().scaled(cell.size(), Qt::KeepAspectRatio);
        QRect target(cell.left() + (cell.width() - fit.width()) / 2, cell.top() + (cell.height() - fit.height()) / 2,
                     fit.width(), fit.height());
        painter.drawImage(target, picture);
        drewPicture = true;
      }
    }
    if (!drewPicture) {
      if (ShowTextEllipsis) shown = painter.fontMetrics().elidedText(shown, Qt::ElideRight, textRect.width());
      painter.setClipRect(cell);
      int flags = int(align | Qt::AlignVCenter);
      if (multiLineRows_) flags = int(align | Qt::AlignTop | Qt::TextWordWrap);
      else flags |= Qt::TextSingleLine;
      painter.drawText(textRect, flags, shown);
    }
  }
  if (DrawFocusRect && !Cells3D && index == currentIndex()) {
    // The text drawing may have left a clip on the cell; the frame is drawn without it.
    painter.setClipping(false);
    QPen dotted(text, 1, Qt::DotLine);
    painter.setPen(dotted);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cell.adjusted(0, 0, -2, -2));
  }
  if (threeD) {
    painter.setClipping(false);
    painter.setPen(Qt::white);
    painter.drawLine(cell.topLeft(), cell.topRight());
    painter.drawLine(cell.topLeft(), cell.bottomLeft());
  }
  painter.restore();
}

// ------------------------------------------------------------------ properties

void TEnhDBGrid::SetDisplayBoolean(bool on) {
  displayBoolean_ = on;
  viewport()->update();
}

// Full-size memos need memos to be shown, so turning the display off ends them too.
// SetFullSizeMemo keeps the same rule from the other side.
void TEnhDBGrid::SetDisplayMemo(bool on) {
  displayMemo_ = on;
  if (!on) fullSizeMemo_ = false;
  viewport()->update();
}

// Auto size and the width modes exclude each other, and each setter clears the other. Turning it
// off leaves the widths as they are.
void TEnhDBGrid::SetGridAutoSize(bool on) {
  if (!(options_ & dgColumnResize)) on = false;
  gridAutoSize_ = on;
  if (on) {
    gridAutoWidth_ = TAutoWidth::awNone;
    ApplyAutoWidth();
  }
}

void TEnhDBGrid::SetGridAutoWidth(TAutoWidth mode) {
  if (!(options_ & dgColumnResize)) mode = TAutoWidth::awNone;
  if (mode != TAutoWidth::awNone) {
    gridAutoSize_ = false;
    fullSizeMemo_ = false;
    if (OnAutoWidthChange) OnAutoWidthChange(*this, mode);
  }
  gridAutoWidth_ = mode;
  // Unless GridAutoWidthOnResize is set, this call applies the mode once and puts gridAutoWidth_
  // back to awNone.
  ApplyAutoWidth();
}

void TEnhDBGrid::SetFullSizeMemo(bool on) {
  fullSizeMemo_ = on;
  if (on) {
    displayMemo_ = true;
    // The two widest-value modes may stay because they measure the full memo text while
    // fullSizeMemo_ is set. Any other mode is dropped, as ApplyAutoWidth would carry it out and
    // never reach the memo branch.
    if (gridAutoWidth_ != TAutoWidth::awWidestValue && gridAutoWidth_ != TAutoWidth::awWidestValueTitle)
      gridAutoWidth_ = TAutoWidth::awNone;
    ApplyAutoWidth();
  }
  viewport()->update();
}

// Stripes and background picture exclude each other, because PaintCell would draw the picture over
// the stripes.
void TEnhDBGrid::SetUseRowColors(bool on) {
  useRowColors_ = on;
  if (on) useBackgroundPicture_ = false;
  viewport()->update();
}

void TEnhDBGrid::SetUseBackgroundPicture(bool on) {
  useBackgroundPicture_ = on;
  if (on) useRowColors_ = false;
  viewport()->update();
}

void TEnhDBGrid::SetRowSizingAllowed(bool on) {
  rowSizingAllowed_ = on;
  // Rows the user may size and rows of a fixed number of lines exclude each other.
  // SetMultiLineRows switches sizing off in the same way.
  if (on) multiLineRows_ = false;
  indicator_->setSectionResizeMode(on ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void TEnhDBGrid::SetMultiLineTitles(bool on) {
  multiLineTitles_ = on;
  if (on) MeasureTitleRow();
  else titles_->setFixedHeight(17);
  titles_->viewport()->update();
}

void TEnhDBGrid::SetMultiLineRows(bool on) {
  multiLineRows_ = on;
  if (on) {
    SetRowSizingAllowed(false);
    multiLineRows_ = true;
    // A line counts as 17 pixels, so 3 lines per row make rows of 51.
    SetDefaultRowHeight(17 * linesPerRow_);
  }
}

void TEnhDBGrid::SetLinesPerRow(int lines) {
  linesPerRow_ = std::max(1, lines);
  if (multiLineRows_) SetDefaultRowHeight(17 * linesPerRow_);
}

int TEnhDBGrid::DefaultRowHeight() const { return indicator_->defaultSectionSize(); }

// Sets one height for all rows in both views, since rows of different height would no longer line
// up. The minimum goes down to 1 first, or the header would raise small heights.
void TEnhDBGrid::SetDefaultRowHeight(int height) {
  indicator_->setMinimumSectionSize(1);
  indicator_->setDefaultSectionSize(height);
  lockedView_->verticalHeader()->setMinimumSectionSize(1);
  lockedView_->verticalHeader()->setDefaultSectionSize(height);
  if (model_)
    for (int r = 0; r < model_->rowCount(); ++r) {
      if (rowHeight(r) != height) setRowHeight(r, height);
      lockedView_->setRowHeight(r, height);
    }
}

void TEnhDBGrid::SetLockedCols(int count) {
  // The count is kept even when it exceeds the number of columns; ApplyLockedCols limits it when
  // it is used, so it takes full effect once a wider model is set.
  lockedCols_ = std::max(0, count);
  ApplyLockedCols();
}

bool TEnhDBGrid::ExtendedScroll() const { return verticalScrollBar()->hasTracking(); }

void TEnhDBGrid::SetExtendedScroll(bool on) {
  verticalScrollBar()->setTracking(on);
  horizontalScrollBar()->setTracking(on);
}

void TEnhDBGrid::SetExMenuOptions(TExMenuOptions options) {
  exMenuOptions_ = options & kAllExMenuOptions;
  // The menu's item numbers of each member's commands.
  static const std::array<std::vector<int>, 26> kItems = {{
      {0}, {1}, {3}, {4}, {5}, {6}, {8}, {9}, {10}, {12}, {13}, {14}, {15}, {16}, {18}, {19}, {21}, {23}, {24},
      {26}, {27}, {29, 30}, {32}, {33}, {34, 35}, {36},
  }};
  // Bit m of the options governs the items in kItems[m]. Bit 21, for example, shows or hides both
  // editor modes, items 29 and 30, and bit 24 shows "Save Layout" along with the separator before
  // it.
  for (int m = 0; m < 26; ++m)
    for (int item : kItems[m]) optionItems_[item]->setVisible(exMenuOptions_ & (TExMenuOptions{1} << m));
  // A separator shows between two groups that both show something; the one
  // before "Save Layout" goes with that command.
  for (int s : kSeparators) {
    if (s == 34) continue;
    // "Before" looks at every command above, "after" just at the group that follows. If the second
    // of three groups is hidden, its leading separator goes and the next one stays, so one line
    // remains between the first and the third.
    bool before = false, after = false;
    for (int i = 0; i < s; ++i) before |= !optionItems_[i]->isSeparator() && optionItems_[i]->isVisible();
    for (int i = s + 1; i < 37 && !optionItems_[i]->isSeparator(); ++i) after |= optionItems_[i]->isVisible();
    optionItems_[s]->setVisible(before && after);
  }
}

// ------------------------------------------------------------------ widths

int TEnhDBGrid::ClientWidth() const {
  return viewport()->width() + (indicator_->isVisible() ? indicator_->width() : 0);
}

// The indicator's width, added by ClientWidth, is taken off again along with one grid line per
// visible column. With lines on, a viewport of 400 and 3 visible columns leave 397.
int TEnhDBGrid::AvailableWidth() const {
  int visible = 0;
  if (model_)
    for (int i = 0; i < model_->columnCount(); ++i) visible += isColumnHidden(i) ? 0 : 1;
  int line = (options_ & dgColLines) ? 1 : 0;
  int width = ClientWidth() - line * visible;
  if (options_ & dgIndicator) width -= kIndicatorWidth + line;
  return width;
}

// Room for the field's display width in zeros, or for the title if that is wider. A field of 12
// characters at 7 pixels gives 12 * 7 + 4 = 88; a title of 95 pixels raises it to 99. Without a
// field, 10 characters are assumed.
int TEnhDBGrid::DefaultColumnWidth(int column) const {
  QFontMetrics fm(font());
  int chars = 10;
  if (cl::TField* f = model_ ? model_->Field(column) : nullptr) chars = f->DisplayWidth();
  int width = chars * fm.horizontalAdvance(QLatin1Char('0')) + 4;
  QString title = model_ ? model_->Columns()[column].title : QString();
  return std::max(width, fm.horizontalAdvance(title) + 4);
}

// The widest display text of a column over all rows (memo columns by their
// full text when asked); -1 when every value is null.
int TEnhDBGrid::WidestText(int column, bool fullText) const {
  QFontMetrics fm(font());
  int widest = -1;
  cl::TDataSet& ds = model_->DataSet();
  cl::TField* field = model_->Field(column);
  if (!field) return -1;
  // The data set is walked instead of the cache because the cache holds display texts, not the
  // full text of memos. This costs one pass over all records per column.
  model_->Quietly([&] {
    cl::TBookmark at = ds.GetBookmark();
    for (ds.Last(); !ds.Bof(); ds.Prior()) {
      if (field->IsNull()) continue;
      QString text = fullText && model_->IsMemoColumn(column) ? Shown(field->AsString()) : Shown(field->DisplayText());
      widest = std::max(widest, fm.horizontalAdvance(text));
    }
    if (!at.empty() && ds.BookmarkValid(at)) ds.GotoBookmark(at);
  });
  return widest;
}

// Applies the width mode (or the auto size, or the full-size memo) to the
// visible columns.
void TEnhDBGrid::ApplyAutoWidth() {
  if (!model_ || !model_->DataSet().Active()) return;
  std::vector<int> visible;
  for (int i = 0; i < model_->columnCount(); ++i)
    if (!isColumnHidden(i)) visible.push_back(i);
  if (visible.empty()) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  setUpdatesEnabled(false);
  auto widest = [&](int c, bool title) {
    int w = WidestText(c, fullSizeMemo_);
    // A column with nothing but nulls has no text to measure and gets its default width.
    if (w < 0) return DefaultColumnWidth(c);
    if (title) w = std::max(w, QFontMetrics(font()).horizontalAdvance(model_->Columns()[c].title) + 2);
    // The cap keeps one long value from making a column wider than the visible area.
    return std::min(w + 5, ClientWidth());
  };
  auto setWidth = [&](int c, int w) {
    setColumnWidth(c, w);
    // The width is stored in the model's column list as well; SyncColumns reads that list after
    // each reset and would otherwise undo the change.
    model_->ColumnsForEdit()[c].width = w;
  };
  TAutoWidth mode = gridAutoWidth_;
  if (gridAutoSize_) {
    for (int c : visible) setWidth(c, widest(c, false));
  } else if (mode == TAutoWidth::awDefault) {
    for (int c : visible) setWidth(c, DefaultColumnWidth(c));
  } else if (mode == TAutoWidth::awProportional) {
    int available = AvailableWidth(), total = 0, used = 0;
    for (int c : visible) total += columnWidth(c);
    for (std::size_t i = 0; i < visible.size(); ++i) {
      // The last column takes what is left, so rounding cannot leave a gap. Widths 100, 50 and 50
      // stretched to 301 give 151 and 75, and the last gets 301 - 226 = 75.
      int w = i + 1 == visible.size()
                  ? available - used
                  : static_cast<int>(std::lround(double(columnWidth(visible[i])) * available / std::max(1, total)));
      setWidth(visible[i], w);
      used += w;
    }
  } else if (mode == TAutoWidth::awUniform) {
    int available = AvailableWidth();
    int n = static_cast<int>(visible.size());
    // The first columns share the remainder, one pixel each: 301 over 3 columns gives 101, 100 and
    // 100.
    for (int i = 0; i < n; ++i) setWidth(visible[i], available / n + (i < available % n ? 1 : 0));
  } else if (mode == TAutoWidth::awWidestValue || mode == TAutoWidth::awWidestValueTitle) {
    for (int c : visible) setWidth(c, widest(c, mode == TAutoWidth::awWidestValueTitle));
  } else if (fullSizeMemo_) {
    for (int c : visible)
      if (model_->IsMemoColumn(c)) setWidth(c, widest(c, false));
  }
  // Unless the mode is to be repeated on each resize, it is used up here, and later resizing of
  // the window leaves the columns alone.
  if (mode != TAutoWidth::awNone && !GridAutoWidthOnResize) gridAutoWidth_ = TAutoWidth::awNone;
  setUpdatesEnabled(true);
  QGuiApplication::restoreOverrideCursor();
  SyncLockedView();
}

void TEnhDBGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  if (gridAutoWidth_ != TAutoWidth::awNone && GridAutoWidthOnResize) {
    try {
      ApplyAutoWidth();
    } catch (...) {
      // A width mode that fails on a resize leaves the widths as they were.
    }
  }
  SyncLockedView();
}

// ------------------------------------------------------------------ rows and titles

void TEnhDBGrid::MeasureTitleRow() {
  int height = 0;
  if (multiLineTitles_) {
    QFontMetrics fm(font());
    if (model_)
      for (int c = 0; c < model_->columnCount(); ++c) {
        if (isColumnHidden(c)) continue;
        // The 4 pixels match the margin of 2 on each side that the title is painted with, so the
        // text wraps here where it wraps on screen. The height of 10000 just leaves room for many
        // lines.
        QRect r = fm.boundingRect(QRect(0, 0, std::max(1, columnWidth(c) - 4), 10000), Qt::TextWordWrap,
                                  model_->Columns()[c].title);
        height = std::max(height, r.height());
      }
    height = std::max(17, height + ((options_ & dgRowLines) ? 3 : 2));
  } else {
    height = QFontMetrics(font()).height() + 4;
    if (!model_ || model_->columnCount() == 0) height = DefaultRowHeight();
  }
  titles_->setFixedHeight(height);
}

// ------------------------------------------------------------------ locked columns

void TEnhDBGrid::ApplyLockedCols() {
  int columns = model_ ? model_->columnCount() : 0;
  // At least one column stays unlocked, so there is always a column the current cell can go to. A
  // count of 5 on 3 columns locks 2.
  int count = std::min(lockedCols_, std::max(0, columns - 1));
  if (!model_ || count <= 0) {
    lockedView_->hide();
    titles_->viewport()->update();
    return;
  }
  for (int c = 0; c < columns; ++c) lockedView_->setColumnHidden(c, c >= count);
  // The overlay has to be shown first, because SyncLockedView does nothing while it is hidden.
  lockedView_->show();
  SyncLockedView();
  // Entering a locked column moves to the first unlocked one.
  QModelIndex current = currentIndex();
  if (current.isValid() && current.column() < count) setCurrentIndex(model_->index(current.row(), count));
  titles_->viewport()->update();
}

// The overlay sits over the locked columns at the left of the data area.
void TEnhDBGrid::SyncLockedView() {
  if (!lockedView_->isVisible() || !model_) return;
  int width = 0;
  for (int c = 0; c < std::min(lockedCols_, model_->columnCount() - 1); ++c) {
    lockedView_->setColumnWidth(c, columnWidth(c));
    width += isColumnHidden(c) ? 0 : columnWidth(c);
  }
  for (int r = 0; r < model_->rowCount(); ++r) lockedView_->setRowHeight(r, rowHeight(r));
  lockedView_->setShowGrid(showGrid());
  lockedView_->setGeometry(viewport()->geometry().left(), viewport()->geometry().top(), width,
                           viewport()->height());
  lockedView_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

// ------------------------------------------------------------------ option menu

void TEnhDBGrid::BuildOptionMenu() {
  optionMenu_ = new QMenu(this);
  struct Item {
    const char* caption;
    bool checkable;
  };
  // An entry's position is its item number, which Toggled, SyncOptionMenu, SetExMenuOptions and
  // kSeparators all use. Inserting an entry shifts the numbers after it, and those places have to
  // change too.
  static const Item kItems[37] = {
      {"Auto Size", true}, {"Auto Width", true}, {nullptr, false}, {"Display Boolean", true},
      {"Display Images", true}, {"Display Memo", true}, {"Display Date/Time", true}, {nullptr, false},
      {"Show Text Ellipsis", true}, {"Show Title Ellipsis", true}, {"Full Size Memo", true}, {nullptr, false},
      {"Allow Row Sizing", true}, {"Cell Hints", true}, {"Multi Line Titles", true}, {"Use Row Colors", true},
      {"Fixed Columns", false}, {nullptr, false}, {"Print Grid", false}, {"Print Dataset", false},
      {nullptr, false}, {"Export Grid", false}, {nullptr, false}, {"Select All", false},
      {"Unselect All", false}, {nullptr, false}, {"Query By Form", false}, {"Sort By Form", false},
      {nullptr, false}, {"Memo Editor Mode", true}, {"RichEdit Editor Mode", true}, {nullptr, false},
      {"Customize", false}, {"Search Mode", true}, {nullptr, false}, {"Save Layout", false},
      {"Load Layout", false},
  };
  for (int i = 0; i < 37; ++i) {
    QAction* action;
    if (!kItems[i].caption) {
      action = optionMenu_->addSeparator();
    } else if (i == 16) {
      QMenu* fixed = optionMenu_->addMenu(QString::fromLatin1(kItems[i].caption));
      // The submenu's own action takes place 16, so hiding that item hides the whole submenu.
      action = fixed->menuAction();
      auto* group = new QActionGroup(fixed);
      for (int n = 0; n <= 5; ++n) {
        QAction* f = fixed->addAction(n == 1 ? QStringLiteral("1 Fixed Column")
                                             : QStringLiteral("%1 Fixed Columns").arg(n));
        f->setCheckable(true);
        group->addAction(f);
        connect(f, &QAction::triggered, this, [this, n] { Guard([&] { SetLockedCols(n); }); });
        fixedItems_.push_back(f);
      }
    } else {
      action = optionMenu_->addAction(QString::fromLatin1(kItems[i].caption));
      action->setCheckable(kItems[i].checkable);
      connect(action, &QAction::triggered, this, [this, i](bool checked) { Guard([&] { Toggled(i, checked); }); });
    }
    optionItems_.push_back(action);
  }
  connect(optionMenu_, &QMenu::aboutToShow, this, [this] { SyncOptionMenu(); });
}

void TEnhDBGrid::SyncOptionMenu() {
  // setChecked() does not emit triggered(), so bringing the marks up to date does not run the
  // commands.
  auto check = [this](int i, bool on) { optionItems_[i]->setChecked(on); };
  check(0, gridAutoSize_);
  check(1, gridAutoWidth_ != TAutoWidth::awNone);
  check(3, displayBoolean_);
  check(4, DisplayImages);
  check(5, displayMemo_);
  check(6, DisplayDateTime);
  check(8, ShowTextEllipsis);
  check(9, ShowTitleEllipsis);
  check(10, fullSizeMemo_);
  check(12, rowSizingAllowed_);
  check(13, CellHints);
  check(14, multiLineTitles_);
  check(15, useRowColors_);
  check(29, MemoInplaceEditor == kMemoEditor);
  check(30, MemoInplaceEditor == kRichEditEditor);
  check(33, SearchMode);
  for (int n = 0; n <= 5; ++n) fixedItems_[n]->setChecked(n == lockedCols_);
}

void TEnhDBGrid::OpenOptionMenu(QPoint globalPos) { optionMenu_->popup(globalPos); }

// Carries out menu item number. The commands in the first switch return from there and so run with
// the data set's controls enabled; the settings in the second one are changed while the controls
// are held disabled.
void TEnhDBGrid::Toggled(int number, bool checked) {
  cl::TDataSet* ds = model_ ? &model_->DataSet() : nullptr;
  auto hook = [this](const std::function<void(TEnhDBGrid&)>& h) {
    if (h) h(*this);
  };
  auto firstRow = [this] {
    if (model_ && model_->rowCount() > 0) setCurrentIndex(model_->index(0, std::max(0, currentIndex().column())));
  };
  switch (number) {
    case 18: hook(Hooks.PrintGrid); firstRow(); return;
    case 19: hook(Hooks.PrintDataSet); firstRow(); return;
    case 21: hook(Hooks.ExportGrid); firstRow(); return;
    case 23:
      // Multi-selection has to be on first: only then can several rows be selected, and only then
      // does IsSelectedCell look at selected rows.
      SetOptions(options_ | dgMultiSelect);
      selectAll();
      viewport()->update();
      return;
    case 24:
      SetOptions(options_ & ~dgMultiSelect);
      clearSelection();
      firstRow();
      viewport()->update();
      return;
    case 26: hook(Hooks.QueryByForm); return;
    case 27: hook(Hooks.SortByForm); return;
    case 32:
      // OnCustomize is told only when the hook reports true.
      if (Hooks.Customize && Hooks.Customize(*this) && OnCustomize) OnCustomize(*this);
      return;
    case 35: hook(Hooks.SaveLayout); return;
    case 36: hook(Hooks.LoadLayout); return;
    default: break;
  }
  ControlsDisabled held(ds);
  switch (number) {
    case 0: SetGridAutoSize(checked); break;
    case 1: SetGridAutoWidth(checked ? TAutoWidth::awUniform : TAutoWidth::awNone); break;
    case 3: SetDisplayBoolean(checked); break;
    case 4: DisplayImages = checked; break;
    case 5: SetDisplayMemo(checked); break;
    case 6: DisplayDateTime = checked; break;
    case 8: ShowTextEllipsis = checked; break;
    case 9: ShowTitleEllipsis = checked; titles_->viewport()->update(); break;
    case 10: SetFullSizeMemo(checked); break;
    case 12: SetRowSizingAllowed(checked); break;
    case 13: CellHints = checked; break;
    case 14: SetMultiLineTitles(checked); break;
    case 15: SetUseRowColors(checked); break;
    // The two editor modes act as a pair of choices, so checked is ignored; picking the one
    // already set keeps it.
    case 29: MemoInplaceEditor = kMemoEditor; break;
    case 30: MemoInplaceEditor = kRichEditEditor; break;
    case 33: SearchMode = checked; break;
    default: break;
  }
  viewport()->update();
}

// The corner cell: a small check mark with TitleCheck; releasing the mouse
// on it opens the option menu.
bool TEnhDBGrid::eventFilter(QObject* watched, QEvent* event) {
  auto* corner = qobject_cast<QAbstractButton*>(watched);
  if (corner && corner->parent() == this) {
    if (event->type() == QEvent::Paint) {
      QPainter p(corner);
      p.fillRect(corner->rect(), palette().color(QPalette::Button));
      p.setPen(palette().color(QPalette::Dark));
      p.drawLine(corner->rect().topRight(), corner->rect().bottomRight());
      p.drawLine(corner->rect().bottomLeft(), corner->rect().bottomRight());
      if (TitleCheck) {
        QPen pen(Qt::black);
        pen.setWidth(2);
        p.setPen(pen);
        QPoint c = corner->rect().center();
        p.drawLine(c.x() - 3, c.y(), c.x() - 1, c.y() + 2);
        p.drawLine(c.x() - 1, c.y() + 2, c.x() + 3, c.y() - 3);
      }
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* me = static_cast<QMouseEvent*>(event);
      if (TitleCheck && (options_ & dgTitles) && (options_ & dgIndicator) && model_ && model_->DataSet().Active() &&
          me->button() == Qt::LeftButton)
        OpenOptionMenu(me->globalPosition().toPoint());
      // The release is swallowed even if no menu opens, so the button never completes a click of
      // its own.
      return true;
    }
    return false;
  }
  if (shownControl_ && watched == shownControl_) {
    if (event->type() == QEvent::FocusOut) {
      // Hiding the control also moves the focus, so it is queued until the current focus change is
      // over.
      QMetaObject::invokeMethod(this, [this] { HideEditingControl(); }, Qt::QueuedConnection);
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
               !(options_ & dgAlwaysShowEditor)) {
      // Escape just closes the control. The data set stays in its edit state.
      HideEditingControl();
      return true;
    }
    return false;
  }
  if (watched == lockedView_->viewport() && event->type() == QEvent::MouseButtonPress) {
    // A press on a locked cell selects its row in the first unlocked column.
    auto* me = static_cast<QMouseEvent*>(event);
    QModelIndex at = lockedView_->indexAt(me->position().toPoint());
    if (at.isValid() && model_) Guard([&] { setCurrentIndex(model_->index(at.row(), lockedCols_)); });
    setFocus();
    return true;
  }
  return QTableView::eventFilter(watched, event);
}

// ------------------------------------------------------------------ keys, mouse, wheel

void TEnhDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (model_ && current.isValid()) {
    if (current.column() < std::min(lockedCols_, model_->columnCount() - 1)) {
      // Queued so that the current cell is not changed again while this change is still being
      // handled. The target is the first unlocked column.
      QMetaObject::invokeMethod(this, [this, row = current.row()] {
        setCurrentIndex(model_->index(row, std::min(lockedCols_, model_->columnCount() - 1)));
      }, Qt::QueuedConnection);
    }
    Guard([&] { model_->GotoRow(current.row()); });
    if (!previous.isValid() || previous.column() != current.column())
      if (OnColEnter) OnColEnter(*this);
  }
  indicator_->viewport()->update();
  // Locked cells are painted by the grid's current cell, so the overlay has to be repainted along
  // with it.
  lockedView_->viewport()->update();
}

void TEnhDBGrid::MoveRecord(int rows) {
  if (!model_ || model_->rowCount() == 0) return;
  QModelIndex current = currentIndex();
  // The target is held within the rows: 3 up from row 2 ends at row 0.
  int row = std::clamp((current.isValid() ? current.row() : 0) + rows, 0, model_->rowCount() - 1);
  setCurrentIndex(model_->index(row, current.isValid() ? current.column() : 0));
}

void TEnhDBGrid::CopyCurrentField() {
  cl::TField* field = model_ ? model_->Field(currentIndex().column()) : nullptr;
  if (!field) return;
  // The clipboard gets the field's value as a string, which can differ from the display text in
  // the cell.
  QApplication::clipboard()->setText(Shown(field->AsString()));
}

// Only into a record that is being edited or inserted, as typing would.
void TEnhDBGrid::PasteIntoCurrentField() {
  cl::TField* field = model_ ? model_->Field(currentIndex().column()) : nullptr;
  if (!field) return;
  cl::TDataSetState state = model_->DataSet().State();
  if ((state != cl::TDataSetState::dsEdit && state != cl::TDataSetState::dsInsert) || !field->CanModify()) {
    QApplication::beep();
    return;
  }
  field->SetAsString(Typed(QApplication::clipboard()->text()));
  // The data set is in edit state here, where DataEvent does not refresh the cache, so the new
  // text would not show without this.
  model_->RefreshCursorRow();
}

// The first handler that takes the key ends the matter. The order is copy and paste, Enter as Tab,
// a named control, the check box, appending a record, and last the base class.
void TEnhDBGrid::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  const bool editable = Editable();
  if (event->modifiers() == Qt::ControlModifier && (key == Qt::Key_C || key == Qt::Key_V)) {
    if (editable && model_ && model_->DataSet().CanModify())
      Guard([&] { key == Qt::Key_C ? CopyCurrentField() : PasteIntoCurrentField(); });
    // Reached for both keys even when nothing was copied or pasted, so the base class never sees
    // them.
    return;
  }
  // In this mode Enter only moves or appends. Since it returns here, it neither opens a control
  // nor toggles a check box; F2 still does.
  if (EnterAsTab && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    if (!AppendedOnKey(tab)) QTableView::keyPressEvent(&tab);
    return;
  }
  if (model_ && editable && Controls.Count() > 0 && (key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter)) {
    bool shown = false;
    Guard([&] { shown = ShowEditingControl(currentIndex()); });
    // A column without a named control falls through, so F2 or Enter can still toggle a boolean
    // there.
    if (shown) return;
  }
  if (model_ && displayBoolean_ && editable &&
      (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2)) {
    QModelIndex current = currentIndex();
    if (current.isValid() && model_->IsBooleanColumn(current.column())) {
      Guard([&] {
        if (!model_->Toggle(current.row(), current.column())) QApplication::beep();
      });
      return;
    }
  }
  if (AppendedOnKey(*event)) return;
  // Insert and Ctrl+Delete would add or remove rows; this grid deletes
  // nothing by itself.
  if (key == Qt::Key_Insert || (key == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier))) return;
  QTableView::keyPressEvent(event);
}

// Moving past the last row appends a record, whose row shows at once; a Tab
// lands in the first shown column, as it would on an existing row.
bool TEnhDBGrid::AppendedOnKey(const QKeyEvent& event) {
  const QModelIndex current = currentIndex();
  if (!model_ || !AllowAutoAppend || !Editable() || event.modifiers() != Qt::NoModifier || !current.isValid() ||
      current.row() != model_->rowCount() - 1 || !LeavesRowDownwards(*this, event.key()) ||
      model_->DataSet().State() != cl::TDataSetState::dsBrowse || !model_->DataSet().CanModify())
    return false;
  int column = current.column();
  if (event.key() == Qt::Key_Tab)
    for (column = 0; column < current.column() && isColumnHidden(column);) ++column;
  Guard([&] {
    model_->GotoRow(current.row());
    // Appending puts the data set in insert state, and its event makes the model add the row
    // before this call returns.
    model_->DataSet().Append();
  });
  // If the append raised, no inserted row shows and the current cell stays. The key still counts
  // as used.
  if (model_->ShowsInsertedRow()) setCurrentIndex(model_->index(model_->CursorRow(), column));
  return true;
}

// A right press never reaches the base class, so it does not change the current cell. The popup
// menu opens only if no OnRightClick handler is set.
void TEnhDBGrid::mousePressEvent(QMouseEvent* event) {
  setFocus();
  if (event->button() == Qt::RightButton) {
    if (PopupMenu && !OnRightClick) PopupMenu->popup(event->globalPosition().toPoint());
    if (OnRightClick) OnRightClick(*this);
    return;
  }
  // The cell is looked up before the base class handles the press, because making it current may
  // scroll the grid under the mouse.
  QModelIndex at = indexAt(event->position().toPoint());
  QTableView::mousePressEvent(event);
  const bool editable = Editable();
  if (model_ && displayBoolean_ && editable && at.isValid() && model_->IsBooleanColumn(at.column()) &&
      event->button() == Qt::LeftButton)
    Guard([&] {
      if (!model_->Toggle(at.row(), at.column())) QApplication::beep();
    });
}

// One record per notch, unless a wheel handler takes the notch.
void TEnhDBGrid::wheelEvent(QWheelEvent* event) {
  event->accept();
  wheelRest_ += event->angleDelta().y();
  // One notch is 120 units, and what is left over waits for the next event. Three events of -50
  // add up to -150: the grid moves down one record and keeps -30.
  while (std::abs(wheelRest_) >= 120) {
    bool down = wheelRest_ < 0;
    wheelRest_ += down ? 120 : -120;
    bool handled = false;
    const auto& handler = down ? OnMouseWheelDown : OnMouseWheelUp;
    if (handler) handler(*this, event->modifiers(), event->position().toPoint(), handled);
    if (!handled) MoveRecord(down ? 1 : -1);
  }
}

void TEnhDBGrid::enterEvent(QEnterEvent* event) {
  hot_ = true;
  if (HotTrack) viewport()->update();
  QTableView::enterEvent(event);
}

void TEnhDBGrid::leaveEvent(QEvent* event) {
  hot_ = false;
  if (HotTrack) viewport()->update();
  QTableView::leaveEvent(event);
}

void TEnhDBGrid::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    int wg = QFontMetrics(font()).boundingRect(QStringLiteral("Wg")).height();
    // Rows grow for a font taller than 17 pixels; a smaller font leaves their height as it was.
    if (wg > 17) SetDefaultRowHeight(wg);
    MeasureTitleRow();
  }
}

// The control is searched by its object name in the grid's whole window, so a name that is missing
// there gives null.
QWidget* TEnhDBGrid::NamedControl(const std::string& name) const {
  QWidget* owner = window();
  return owner ? owner->findChild<QWidget*>(QString::fromStdString(name)) : nullptr;
}

void TEnhDBGrid::HideNamedControls() {
  for (int i = 0; i < Controls.Count(); ++i)
    if (QWidget* w = NamedControl(Controls.Items(i).ControlName)) w->hide();
}

// Editing a column listed in Controls shows the named control over the cell,
// with the data set in edit state and the focus in the control.
bool TEnhDBGrid::ShowEditingControl(const QModelIndex& cell) {
  cl::TField* field = model_ ? model_->Field(cell.column()) : nullptr;
  const TEnhGridControl* item = field ? Controls.FindByField(field->FieldName()) : nullptr;
  QWidget* control = item ? NamedControl(item->ControlName) : nullptr;
  // False tells the key handler that no control took over, so it can try its other uses of the
  // key.
  if (!control || !parentWidget()) return false;
  model_->GotoRow(cell.row());
  // A record being inserted or already under edit keeps its state; only browsing has to be turned
  // into editing.
  if (model_->DataSet().State() == cl::TDataSetState::dsBrowse) model_->DataSet().Edit();
  // The control becomes a sibling of the grid, so its geometry is in the parent's coordinates.
  // Changing the parent hides a widget, which is why show() comes later.
  control->setParent(parentWidget());
  QRect r = visualRect(cell).translated(viewport()->mapTo(parentWidget(), QPoint(0, 0)));
  control->setGeometry(r);
  control->removeEventFilter(this);
  control->installEventFilter(this);
  control->show();
  control->raise();
  control->setFocus();
  // Set last, so the event filter ignores focus events that a newly shown control gets while it is
  // being set up.
  shownControl_ = control;
  return true;
}

void TEnhDBGrid::HideEditingControl() {
  if (!shownControl_) return;
  QWidget* control = shownControl_;
  // Cleared before hide(), because hiding a focused control sends it a FocusOut, which would queue
  // this method again.
  shownControl_ = nullptr;
  control->hide();
  setFocus();
}

bool TEnhDBGrid::viewportEvent(QEvent* event) {
  // Without an active data set only the background is painted.
  if (event->type() == QEvent::Paint && ShowTitlesWhenInactive && (!model_ || !model_->DataSet().Active())) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    return true;
  }
  return QTableView::viewportEvent(event);
}

// ------------------------------------------------------------------ column drag

bool TEnhDBGrid::EdgeTimerActive() const { return dragTimer_->isActive(); }

// Takes a picture of the title to follow the mouse. The position is in the header's coordinates,
// as the header's mouse handlers supply it.
void TEnhDBGrid::BeginDrag(int column, QPoint headerPos) {
  dragColumn_ = column;
  dragPos_ = headerPos;
  QRect title(titles_->sectionViewportPosition(column), 0, titles_->sectionSize(column), titles_->height());
  QPixmap image = titles_->viewport()->grab(title);
  if (!dragImage_) {
    dragImage_ = new QLabel(this);
    dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  dragImage_->setPixmap(image);
  // Masked: only the title's text and lines show, the cell's face is clear.
  if (MaskedColumnDrag) dragImage_->setMask(image.createHeuristicMask());
  else dragImage_->clearMask();
  // The grabbed image is in device pixels: at a ratio of 2 an image 200 wide belongs in a label
  // 100 wide.
  dragImage_->resize(image.size() / std::max<qreal>(1, image.devicePixelRatio()));
  DragMove(headerPos);
  dragImage_->show();
}

// The drag image follows the mouse along the title row; within the edge
// zones the timer scrolls one column per tick.
void TEnhDBGrid::DragMove(QPoint headerPos) {
  dragPos_ = headerPos;
  QPoint inGrid = titles_->mapTo(this, headerPos);
  if (dragImage_) dragImage_->move(inGrid.x() - dragImage_->width() / 2, titles_->geometry().top());
  int firstScrollable = 0;
  if (lockedView_->isVisible()) firstScrollable = lockedView_->width();
  int right = titles_->viewport()->width();
  int direction = 0;
  // The left zone lies around the edge of the locked columns, so a mouse farther left over them
  // does not scroll. The right zone has no outer limit.
  if (headerPos.x() < firstScrollable + kEdgeZone && headerPos.x() >= firstScrollable - kEdgeZone) direction = -1;
  else if (headerPos.x() >= right - kEdgeZone) direction = 1;
  edgeDirection_ = direction;
  if (direction == 0) dragTimer_->stop();
  else if (!dragTimer_->isActive()) dragTimer_->start();
}

void TEnhDBGrid::EdgeTick() {
  if (edgeDirection_ == 0 || !Dragging()) {
    dragTimer_->stop();
    return;
  }
  QScrollBar* bar = horizontalScrollBar();
  bar->setValue(bar->value() + edgeDirection_);
}

// With drop false the drag is just cleared away and the columns stay as they were.
void TEnhDBGrid::EndDrag(QPoint headerPos, bool drop) {
  dragTimer_->stop();
  edgeDirection_ = 0;
  if (dragImage_) dragImage_->hide();
  int from = dragColumn_;
  dragColumn_ = -1;
  if (!drop || !model_) return;
  int to = titles_->logicalIndexAt(headerPos);
  int firstFree = std::min(lockedCols_, model_->columnCount() - 1);
  // A drop past the titles goes to the nearest end: left of them to the first unlocked column,
  // otherwise to the last one. The next line then moves a drop on a locked column to the first
  // unlocked one, so with 2 locked, a drop on 0 becomes 2.
  if (to < 0) to = headerPos.x() < 0 ? firstFree : model_->columnCount() - 1;
  to = std::max(to, firstFree);
  if (to == from) return;
  QModelIndex current = currentIndex();
  int currentColumn = current.column();
  // Keeps the current cell on the same field. With the cell in column 2, a move from 0 to 3 shifts
  // it to 1, a move from 3 to 1 shifts it to 3, and moving column 2 itself takes it along.
  int movedCurrent = currentColumn == from                      ? to
                     : from < currentColumn && to >= currentColumn ? currentColumn - 1
                     : from > currentColumn && to <= currentColumn ? currentColumn + 1
                                                                   : currentColumn;
  // The model's columnsMoved signal runs SyncColumns, which gives each column its width and
  // visibility at the new place.
  model_->MoveColumn(from, to);
  if (current.isValid()) setCurrentIndex(model_->index(current.row(), movedCurrent));
  ApplyLockedCols();
  // After a move the grid scrolls back by one column.
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() - 1);
}

}  // namespace parvane::config
