/*
 * Edits data set records in the cells of a grid, and adds mouse, keyboard and hint behaviour
 * around that. A cell's field decides its editor kind; the delegate builds the widget, fills it
 * from the cell's record and writes it back through Edit and Post. Fields read the current record,
 * so loading and saving both move the data set to the cell's row first. Event filters on the view
 * and its viewport act before the view does: they open editors through the delegate or hand the
 * cell to a field viewer. Record text is CP932 and widget text is UTF-16, converted where the two
 * meet.
 */
#include "config/grideditors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>

#include "platform/classlib/dataset.h"
#include "platform/classlib/datetime.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/field.h"
#include "platform/text/cp932.h"
#include "platform/ui/uiservices.h"

namespace parvane::config {

namespace cl = parvane::classlib;
using cl::TFieldType;

namespace {

QString Shown(const std::string& cp932) { return QString::fromStdU16String(text::cp932ToUtf16(cp932)); }
std::string Stored(const QString& text) { return text::utf16ToCp932(text.toStdU16String()); }

// Memo lines are stored with CR LF, as the memo editors of the settings
// window write them; the editors work with LF.
QString MemoShown(const std::string& cp932) { return Shown(cp932).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
// Taken by value because replace works in place. The text "a\nb" is stored as "a\r\nb", which
// MemoShown turns back into "a\nb".
std::string MemoStored(QString text) { return Stored(text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"))); }

QDateTime ToQt(cl::TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  cl::DecodeDate(value, year, month, day);
  cl::DecodeTime(value, hour, minute, second, msec);
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec));
}

// The kind decides which half of the picker's value counts: a time cell drops the date and a date
// cell drops the time. For both halves, 06:00 is 0.25 of a day, so a date of -2 gives -2.25, not
// -1.75.
cl::TDateTime FromQt(const QDateTime& value, TCellEditorKind kind) {
  const QDate d = value.date();
  const QTime t = value.time();
  const cl::TDateTime time = cl::EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
  if (kind == TCellEditorKind::Time) return time;
  const cl::TDateTime date = cl::EncodeDate(d.year(), d.month(), d.day());
  if (kind == TCellEditorKind::Date) return date;
  // Before 1899-12-30 the time of day counts away from zero.
  return date >= 0 ? date + time : date - time;
}

// ftBytes counts as a memo here, so KindOf offers it a memo editor and not the Blob kind.
bool IsMemoType(TFieldType type) {
  return type == TFieldType::ftMemo || type == TFieldType::ftFmtMemo || type == TFieldType::ftBytes;
}

// The cells whose whole value the field viewer shows.
bool IsViewerType(TFieldType type) { return cl::IsBlobType(type) || type == TFieldType::ftBytes; }

bool IsDateKind(TCellEditorKind kind) {
  return kind == TCellEditorKind::Date || kind == TCellEditorKind::Time || kind == TCellEditorKind::DateTime;
}

// One line of a lookup list. The key stays in the bytes the data set gave, so it can be compared
// with a record's key and written back without a conversion.
struct LookupItem {
  QString text;
  QByteArray key;  // the lookup key's text, CP932
};

// Every record of the lookup data set, its cursor left where it was.
std::vector<LookupItem> LookupItems(const TGridLookup& lookup) {
  cl::TDataSet& set = *lookup.dataSet;
  std::vector<LookupItem> items;
  // The walk below moves the cursor through the whole set; with controls disabled the attached
  // views do not follow each step. Both ways out of the try block must enable them again.
  set.DisableControls();
  const cl::TBookmark at = set.GetBookmark();
  try {
    // Looked up inside the try block, so that an exception over a wrong field name still enables
    // the controls.
    cl::TField* key = set.FieldByName(lookup.lookupKeyField);
    cl::TField* result = set.FieldByName(lookup.resultField);
    for (set.First(); !set.Eof(); set.Next()) {
      const std::string keyText = key->AsString();
      items.push_back({Shown(result->DisplayText()), QByteArray(keyText.data(), static_cast<qsizetype>(keyText.size()))});
    }
    // An empty bookmark marks no record, so there is nothing to go back to.
    if (!at.empty()) set.GotoBookmark(at);
  } catch (...) {
    set.EnableControls();
    throw;
  }
  set.EnableControls();
  return items;
}

}  // namespace

// A column outside the list gives null, which KindOf answers with None; such a cell gets no
// editor.
cl::TField* TDataSetCellSource::FieldOf(int column) {
  if (column < 0 || column >= static_cast<int>(fields_.size())) return nullptr;
  return dataSet_.FindField(fields_[column]);
}

// Stepping from the current record scrolls the data set; going to the first
// record (or a bookmark) tells every view the data set changed, and a view
// that reloads on that would close the very editor being filled.
void TDataSetCellSource::GotoRow(int row) {
  // RecNo counts from 1 and rows from 0. Under a filter RecNo also counts hidden records, so -1
  // selects the walk from the first record instead.
  const int here = dataSet_.Filtered() ? -1 : dataSet_.RecNo();
  int moved;
  if (here > 0) {
    // MoveBy returns how far it really got. For row 4 with RecNo 3 it is asked for 2 steps: 3 - 1
    // + 2 = 4 is the row wanted, but if only one record follows the sum is 3 and the check below
    // throws.
    moved = here - 1 + dataSet_.MoveBy(row + 1 - here);
  } else {
    dataSet_.First();
    moved = dataSet_.MoveBy(row);
  }
  // The Eof test also catches an empty data set, where row 0 would need no step and the count
  // alone would look right.
  if (moved != row || dataSet_.Eof())
    throw cl::EDatabaseError(text::cp932(u"Row ") + std::to_string(row + 1) + text::cp932(u" is not in the table"));
}

// Gives the row counted from 0, or -1 when the data set is closed or empty.
int TDataSetCellSource::CurrentRow() {
  if (!dataSet_.Active() || dataSet_.IsEmpty()) return -1;
  if (!dataSet_.Filtered()) return dataSet_.RecNo() - 1;
  // Record numbers count the rows a filter hides: count the shown ones.
  const cl::TBookmark here = dataSet_.GetBookmark();
  // Counts the shown records before the current one: if that is the third shown, the loop stops
  // with row 2.
  int row = 0;
  dataSet_.DisableControls();
  try {
    for (dataSet_.First(); !dataSet_.Eof() && dataSet_.CompareBookmarks(dataSet_.GetBookmark(), here) != 0;
         dataSet_.Next())
      ++row;
    // The count moved the cursor, so it goes back to the record it started from before the views
    // are enabled again.
    dataSet_.GotoBookmark(here);
  } catch (...) {
    dataSet_.EnableControls();
    throw;
  }
  dataSet_.EnableControls();
  return row;
}

TEnhGridEditors::TEnhGridEditors(GridCellSource& cells, ui::UiServices& ui, QObject* parent)
    : QStyledItemDelegate(parent), cells_(cells), ui_(ui) {}

// Setting a lookup again under the same column name replaces the earlier one.
void TEnhGridEditors::SetLookup(const std::string& columnField, TGridLookup lookup) {
  lookups_[columnField] = std::move(lookup);
}

const TGridLookup* TEnhGridEditors::LookupOf(const cl::TField* field) const {
  if (!field) return nullptr;
  // Searched one by one because names are matched by SameFieldName, not by the container's own
  // key. The pointer returned refers into lookups_, so it must not be kept across a change to the
  // lookups.
  for (const auto& [name, lookup] : lookups_)
    if (cl::SameFieldName(name, field->FieldName())) return &lookup;
  return nullptr;
}

// The order of the tests matters: a lookup overrides the column's own type, and memo types are
// settled before the blob test.
TCellEditorKind TEnhGridEditors::KindOf(const cl::TField* field) const {
  if (!field) return TCellEditorKind::None;
  const TFieldType type = field->DataType();
  if (const TGridLookup* lookup = LookupOf(field)) {
    // Choosing from the list writes the key field, not the column's own field, so it is the key
    // that must exist and be modifiable.
    cl::TField* key = cells_.DataSet().FindField(lookup->keyField);
    return key && key->CanModify() && lookup->dataSet ? TCellEditorKind::Lookup : TCellEditorKind::None;
  }
  if (type == TFieldType::ftBoolean) return TCellEditorKind::Boolean;
  // A memo that may not be edited in place ends here as None and does not fall through to Blob.
  if (IsMemoType(type)) return DisplayMemo && !FullSizeMemo ? TCellEditorKind::Memo : TCellEditorKind::None;
  if (cl::IsBlobType(type) || type == TFieldType::ftVarBytes) return TCellEditorKind::Blob;
  // With DisplayDateTime off these cells get no editor at all; without this test they would be
  // handled below as dates.
  if (!DisplayDateTime && (type == TFieldType::ftDate || type == TFieldType::ftTime || type == TFieldType::ftDateTime))
    return TCellEditorKind::None;
  if (type == TFieldType::ftDate) return TCellEditorKind::Date;
  if (type == TFieldType::ftTime) return TCellEditorKind::Time;
  if (type == TFieldType::ftDateTime) return TCellEditorKind::DateTime;
  return TCellEditorKind::Text;
}

TCellEditorKind TEnhGridEditors::KindAt(const QModelIndex& index) const {
  return index.isValid() ? KindOf(cells_.FieldOf(index.column())) : TCellEditorKind::None;
}

bool TEnhGridEditors::Editable(const QModelIndex& index) const {
  if (ReadOnly) return false;
  switch (KindAt(index)) {
    case TCellEditorKind::Lookup:
      return true;  // its key field was asked already
    case TCellEditorKind::Text:
    case TCellEditorKind::Memo:
    case TCellEditorKind::Date:
    case TCellEditorKind::Time:
    case TCellEditorKind::DateTime:
      // The field cannot be null here, since KindAt gives None for a missing one.
      return cells_.FieldOf(index.column())->CanModify();
    default:
      return false;
  }
}

// The caret is placed once the view has shown the editor: a view selects the
// whole text of a line editor as it opens it.
void TEnhGridEditors::OpenEditor(QAbstractItemView& view, const QModelIndex& index, Caret caret) {
  view.setCurrentIndex(index);
  view.edit(index);
  // The view creates the editor during edit(), so it can be fetched right away. If none was opened
  // this is null, the casts below fail and nothing happens. Date pickers and lookup lists match no
  // branch and keep their own selection.
  QWidget* editor = view.indexWidget(index);
  const bool all = caret == Caret::SelectAll;
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    if (all) line->selectAll();
    else line->end(false);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
    if (all) memo->selectAll();
    else memo->moveCursor(QTextCursor::End);
  } else if (auto* rich = qobject_cast<QTextEdit*>(editor)) {
    if (all) rich->selectAll();
    else rich->moveCursor(QTextCursor::End);
  }
}

QWidget* TEnhGridEditors::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  // Returning null tells the view to open no editor.
  if (!Editable(index)) return nullptr;
  const TCellEditorKind kind = KindAt(index);
  cl::TField* field = cells_.FieldOf(index.column());
  QWidget* editor = nullptr;
  switch (kind) {
    case TCellEditorKind::Text:
      editor = new QLineEdit(parent);
      break;
    case TCellEditorKind::Memo: {
      const bool wrap = MemoViewType == TMemoViewType::WordWrapOn;
      // Wrapped text gets no scroll bars; unwrapped text always shows both, as its lines may run
      // past the cell's width.
      const Qt::ScrollBarPolicy bars = wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn;
      QAbstractScrollArea* area;
      if (MemoInplaceEditor == TMemoInplaceEditor::RichEdit) {
        auto* rich = new QTextEdit(parent);
        rich->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        area = rich;
      } else {
        auto* memo = new QPlainTextEdit(parent);
        memo->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        area = memo;
      }
      area->setVerticalScrollBarPolicy(bars);
      area->setHorizontalScrollBarPolicy(bars);
      editor = area;
      break;
    }
    case TCellEditorKind::Date:
    case TCellEditorKind::Time:
    case TCellEditorKind::DateTime: {
      QDateTimeEdit* picker = MakeDatePicker ? MakeDatePicker(parent) : new QDateTimeEdit(parent);
      // A picker from MakeDatePicker may come with another parent. The editor must be a child of
      // the given one, because its geometry is set in that widget's coordinates.
      if (picker->parentWidget() != parent) picker->setParent(parent);
      if (kind == TCellEditorKind::Date) picker->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
      if (kind == TCellEditorKind::Time) picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
      if (kind == TCellEditorKind::DateTime) picker->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
      // A time cell has no date to pick, so it gets no calendar.
      picker->setCalendarPopup(kind != TCellEditorKind::Time);
      editor = picker;
      break;
    }
    case TCellEditorKind::Lookup: {
      auto* list = new QComboBox(parent);
      try {
        // The list is filled before setEditorData runs, which looks for the record's key among
        // these items.
        for (const LookupItem& item : LookupItems(*LookupOf(field))) list->addItem(item.text, item.key);
      } catch (const std::exception& error) {
        // The list is already a child of the grid and would stay there, so it is deleted when its
        // items cannot be read.
        delete list;
        ui_.ShowException(error);
        return nullptr;
      }
      editor = list;
      break;
    }
    case TCellEditorKind::None:
    case TCellEditorKind::Boolean:
    case TCellEditorKind::Blob:
      return nullptr;
  }
  if (EditColor.isValid()) {
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, EditColor);
    editor->setPalette(palette);
    editor->setAutoFillBackground(true);
  }
  return editor;
}

void TEnhGridEditors::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const TCellEditorKind kind = KindAt(index);
  try {
    // The row comes before any reading of the field, which would otherwise give the value of
    // whichever record was current.
    cells_.GotoRow(index.row());
    cl::TField* field = cells_.FieldOf(index.column());
    if (!field) return;
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->setText(Shown(field->AsString()));
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
      memo->setPlainText(MemoShown(field->AsString()));
      // setModelData reads this flag to tell whether the user changed anything, so filling the
      // editor must leave it clear.
      memo->document()->setModified(false);
    } else if (auto* rich = qobject_cast<QTextEdit*>(editor)) {
      const QString value = MemoShown(field->AsString());
      // Markup is interpreted only in a formatted memo whose text looks like it; elsewhere tags
      // appear as plain characters.
      if (field->DataType() == TFieldType::ftFmtMemo && Qt::mightBeRichText(value)) rich->setHtml(value);
      else rich->setPlainText(value);
      rich->document()->setModified(false);
    } else if (auto* picker = qobject_cast<QDateTimeEdit*>(editor)) {
      // A date cell without a value opens on today, a time cell on now.
      const cl::TDateTime value =
          field->IsNull() ? (kind == TCellEditorKind::Date ? cl::Date() : cl::Now()) : field->AsDateTime();
      // For an empty field this is only a proposal; the record changes when setModelData posts it.
      picker->setDateTime(ToQt(value));
    } else if (auto* list = qobject_cast<QComboBox*>(editor)) {
      const TGridLookup* lookup = LookupOf(field);
      const std::string key = cells_.DataSet().FieldByName(lookup->keyField)->AsString();
      // A key that is not in the list gives index -1: the list opens without a choice, and
      // setModelData then writes nothing unless one is made.
      list->setCurrentIndex(list->findData(QByteArray(key.data(), static_cast<qsizetype>(key.size()))));
    }
  } catch (const std::exception& error) {
    ui_.ShowException(error);
  }
}

// Writes straight to the data set and leaves the model argument unused. Failures are shown to the
// user and do not pass into Qt.
void TEnhGridEditors::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
  const TCellEditorKind kind = KindAt(index);
  cl::TDataSet& dataSet = cells_.DataSet();
  try {
    // The data set may have moved while the editor was open, so the cell's row is looked up again
    // before writing.
    cells_.GotoRow(index.row());
    cl::TField* field = cells_.FieldOf(index.column());
    if (!field) return;
    // The field and the text it takes; an unchanged value posts nothing.
    cl::TField* target = field;
    std::string text;
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      text = Stored(line->text());
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
      // A memo left untouched is not written back: its line ends or markup
      // would come back in the editor's own form.
      if (!memo->document()->isModified()) return;
      text = MemoStored(memo->toPlainText());
    } else if (auto* rich = qobject_cast<QTextEdit*>(editor)) {
      if (!rich->document()->isModified()) return;
      // Only a rich-text field keeps the markup; a plain memo keeps plain text.
      text = field->DataType() == TFieldType::ftFmtMemo ? Stored(rich->toHtml()) : MemoStored(rich->toPlainText());
    } else if (auto* list = qobject_cast<QComboBox*>(editor)) {
      if (list->currentIndex() < 0) return;
      // The column only displays the lookup's result; what the record stores is the key, so the
      // write goes to the key field.
      target = dataSet.FieldByName(LookupOf(field)->keyField);
      const QByteArray key = list->currentData().toByteArray();
      text.assign(key.constData(), static_cast<size_t>(key.size()));
    } else if (auto* picker = qobject_cast<QDateTimeEdit*>(editor)) {
      const cl::TDateTime value = FromQt(picker->dateTime(), kind);
      // A null field never counts as unchanged, so the date or time the picker opened with is
      // stored on commit even if the user left it alone.
      if (!field->IsNull() && field->AsDateTime() == value) return;
      dataSet.Edit();
      field->SetAsDateTime(value);
      dataSet.Post();
      return;
    } else {
      return;
    }
    if (!target->IsNull() && target->AsString() == text) return;
    dataSet.Edit();
    target->SetAsString(text);
    dataSet.Post();
  } catch (const std::exception& error) {
    // If Post or the assignment fails, the record is still being edited. Cancel drops the change;
    // for a record being inserted it gives up the new row.
    if (dataSet.State() == cl::TDataSetState::dsEdit || dataSet.State() == cl::TDataSetState::dsInsert) {
      try {
        // A second failure is swallowed so that the user sees the first one, which holds the
        // reason.
        dataSet.Cancel();
      } catch (const std::exception&) {
      }
    }
    ui_.ShowException(error);
  }
}

void TEnhGridEditors::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (Paint) Paint(*painter, option, index);
  else QStyledItemDelegate::paint(painter, option, index);
}

// A memo takes Enter as a line break but not Tab: Tab leaves it for the next
// cell, keeping what was typed, as leaving it with the mouse does.
bool TEnhGridEditors::eventFilter(QObject* object, QEvent* event) {
  // The memo editors are scroll areas and a line editor is not, so this cast picks out just the
  // memos.
  auto* editor = qobject_cast<QAbstractScrollArea*>(object);
  if (editor && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      // Committing must come before closing, since closing alone would drop the typed text.
      emit commitData(editor);
      emit closeEditor(editor, key == Qt::Key_Tab ? EditNextItem : EditPreviousItem);
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

void TEnhGridEditors::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  QRect rect = option.rect;
  if (KindAt(index) == TCellEditorKind::Memo) {
    // A memo needs a few lines: it grows downwards, within the view.
    rect.setHeight(std::max(rect.height(), editor->fontMetrics().lineSpacing() * 5 + 6));
    // Cut at the edge of the view, then joined with the cell so it never gets smaller than that. A
    // 20 pixel cell starting at 180 in a view 200 high stays 20 high.
    if (QWidget* area = editor->parentWidget()) rect = rect.intersected(area->rect()).united(option.rect);
  }
  editor->setGeometry(rect);
}

Qt::ItemFlags TGridEditableCells::flags(const QModelIndex& index) const {
  const Qt::ItemFlags flags = QIdentityProxyModel::flags(index);
  // The flag is set or cleared whatever the source model says, so the view and the delegate agree
  // on which cells open.
  return editors_.Editable(index) ? flags | Qt::ItemIsEditable : flags & ~Qt::ItemIsEditable;
}

// ---------------------------------------------------------------- hooks

TGridEditorHooks::TGridEditorHooks(QTableView& view, TEnhGridEditors& editors)
    : QObject(&view), view_(view), viewport_(view.viewport()), editors_(editors) {
  view_.installEventFilter(this);
  viewport_->installEventFilter(this);
  // Without tracking, move events arrive only while a button is down, and cell hints would not
  // appear on hovering.
  viewport_->setMouseTracking(true);
  // Connects to the selection model present now, so the view needs its model before the hooks are
  // made. Setting another model later brings a new selection model without this connection, and
  // lookup lists would no longer open on entering their column.
  if (view_.selectionModel())
    connect(view_.selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) { ColumnEntered(current, previous); });
  QScrollBar* vertical = view_.verticalScrollBar();
  connect(vertical, &QScrollBar::valueChanged, this, [this, vertical](int value) {
    // The position hint belongs to dragging the slider; scrolling by wheel or keys hides hints,
    // because the cells move away beneath them.
    if (ScrollHints && vertical->isSliderDown()) ShowScrollHint(value);
    else HideHint();
  });
  connect(vertical, &QScrollBar::sliderReleased, this, [this] { HideHint(); });
  connect(view_.horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { HideHint(); });
}

const QLabel* TGridEditorHooks::Hint() const { return hint_ && hint_->isVisible() ? hint_.data() : nullptr; }

bool TGridEditorHooks::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &view_) {
    if (event->type() != QEvent::KeyPress) return false;
    // Exceptions must not travel through Qt's event dispatch, so they are shown here and the key
    // counts as handled.
    try {
      return KeyPressed(static_cast<QKeyEvent&>(*event));
    } catch (const std::exception& error) {
      editors_.Ui().ShowException(error);
      return true;
    }
  }
  // A view being destroyed still sends events: only the viewport's own go on.
  if (watched != viewport_) return false;
  switch (event->type()) {
    case QEvent::MouseMove:
      if (CellHints) ShowCellHint(static_cast<QMouseEvent*>(event)->position().toPoint());
      break;
    case QEvent::Leave:
      HideHint();
      break;
    case QEvent::MouseButtonPress: {
      HideHint();
      pressed_ = view_.indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      // This filter runs before the view handles the press and makes the cell current, so the
      // comparison still sees the earlier current cell.
      pressedWasCurrent_ = pressed_.isValid() && pressed_ == view_.currentIndex();
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QModelIndex at = view_.indexAt(mouse->position().toPoint());
      const TCellEditorKind kind = editors_.KindAt(at);
      // Opens only if the button is released over the cell where it was pressed, so a drag opens
      // nothing. The cell must have been current before the click, unless AlwaysShowEditor lets
      // the first click do it.
      if (mouse->button() == Qt::LeftButton && at.isValid() && at == pressed_ &&
          (AlwaysShowEditor || pressedWasCurrent_) && (kind == TCellEditorKind::Memo || IsDateKind(kind)) &&
          editors_.Editable(at))
        editors_.OpenEditor(view_, at, TEnhGridEditors::Caret::End);
      break;
    }
    case QEvent::MouseButtonDblClick:
      HideHint();
      // When the viewer takes the double click, the result is true and the view does not open its
      // own editor as well.
      if (DisplayPopupEditors)
        return OpenViewer(view_.indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
      break;
    default:
      break;
  }
  return false;
}

// Returns true when the key is used up here; otherwise the view handles it as usual.
bool TGridEditorHooks::KeyPressed(QKeyEvent& key) {
  HideHint();
  const QModelIndex current = view_.currentIndex();
  if (!current.isValid()) return false;
  const int code = key.key();
  // With EnterAsTab the grid turns Enter into Tab: it opens nothing.
  const bool enter = !EnterAsTab && (code == Qt::Key_Return || code == Qt::Key_Enter);
  // Asked before the in-place editors: with pop-up editors on, Enter on a memo goes to the viewer,
  // while Space and F2 still edit in the cell.
  if (DisplayPopupEditors && enter && OpenViewer(current)) return true;
  const TCellEditorKind kind = editors_.KindAt(current);
  const bool editable = editors_.Editable(current);
  if ((code == Qt::Key_Space || enter || code == Qt::Key_F2) && (kind == TCellEditorKind::Memo || IsDateKind(kind)) &&
      editable) {
    editors_.OpenEditor(view_, current,
                        code == Qt::Key_F2 ? TEnhGridEditors::Caret::End : TEnhGridEditors::Caret::SelectAll);
    return true;
  }
  // Characters typed with Ctrl or Alt are commands and must not overwrite the cell; Shift is let
  // through for capitals.
  if (kind == TCellEditorKind::Text && editable && !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // F2 and Enter open the line; a typed character opens it and replaces
    // the text, as in any editable grid.
    const bool typed = key.text().size() == 1 && key.text().at(0).isPrint();
    if (code == Qt::Key_F2 || enter || typed) {
      editors_.OpenEditor(view_, current,
                          code == Qt::Key_F2 ? TEnhGridEditors::Caret::End : TEnhGridEditors::Caret::SelectAll);
      if (QWidget* line = view_.indexWidget(current); line && typed) {
        // The key that opened the editor went to the view, so it is sent again to the line. The
        // whole text is selected by then: typing 7 on a cell holding 120 leaves 7.
        QKeyEvent forwarded(QEvent::KeyPress, code, key.modifiers(), key.text());
        QApplication::sendEvent(line, &forwarded);
      }
      return true;
    }
  }
  // Leaving a new last row downwards would add yet another row: without
  // AllowAutoAppend the key is swallowed and the new row given up.
  const int lastRow = view_.model()->rowCount() - 1;
  const bool enterAsTab = EnterAsTab && (code == Qt::Key_Return || code == Qt::Key_Enter);
  // With EnterAsTab, Enter is judged as Tab, so it counts as leaving the row only from the last
  // visible column.
  const bool onwards = LeavesRowDownwards(view_, enterAsTab ? Qt::Key_Tab : code);
  cl::TDataSet& dataSet = editors_.Cells().DataSet();
  // Only a record still being inserted is given up; on a last row in any other state the key goes
  // on to the view.
  if (!AllowAutoAppend && onwards && current.row() >= lastRow && dataSet.State() == cl::TDataSetState::dsInsert) {
    dataSet.Cancel();
    return true;
  }
  return false;
}

// Tab leaves the row only when no visible column follows. With five columns, column 3 current and
// column 4 hidden, the result is true.
bool LeavesRowDownwards(const QTableView& view, int key) {
  if (key == Qt::Key_Down || key == Qt::Key_PageDown) return true;
  if (key != Qt::Key_Tab || !view.model()) return false;
  for (int column = view.currentIndex().column() + 1; column < view.model()->columnCount(); ++column)
    if (!view.isColumnHidden(column)) return false;
  return true;
}

bool TGridEditorHooks::OpenViewer(const QModelIndex& index) {
  if (!index.isValid() || !ShowFieldViewer) return false;
  cl::TField* field = editors_.Cells().FieldOf(index.column());
  if (!field || !IsViewerType(field->DataType())) return false;
  try {
    // The viewer is handed the field itself, which reads the current record, so the data set must
    // stand on this row first.
    editors_.Cells().GotoRow(index.row());
    ShowFieldViewer(*field, "Field: " + field->DisplayLabel());
  } catch (const std::exception& error) {
    editors_.Ui().ShowException(error);
  }
  // True even after a failure: the cell belongs to the viewer, and a false result would make the
  // caller try other ways to open it.
  return true;
}

void TGridEditorHooks::ColumnEntered(const QModelIndex& current, const QModelIndex& previous) {
  // Moving up or down within one column opens nothing; a list drops down only when its column is
  // entered from another one.
  if (!current.isValid() || (previous.isValid() && previous.column() == current.column())) return;
  if (editors_.KindAt(current) != TCellEditorKind::Lookup || !editors_.Editable(current)) return;
  editors_.OpenEditor(view_, current, TEnhGridEditors::Caret::End);
  if (auto* list = qobject_cast<QComboBox*>(view_.indexWidget(current))) list->showPopup();
}

void TGridEditorHooks::ShowCellHint(const QPoint& at) {
  const QModelIndex index = view_.indexAt(at);
  const QString text = index.data(Qt::DisplayRole).toString();
  // The hint is for text that does not fit, with 2 pixels to spare: in a column of 120, text 118
  // wide shows none and text 119 wide does. Off the cells the index is invalid and its text empty.
  if (!index.isValid() || view_.fontMetrics().horizontalAdvance(text) + 2 <= view_.columnWidth(index.column())) {
    HideHint();
    return;
  }
  ShowHint(text, viewport_->mapToGlobal(view_.visualRect(index).topLeft()));
}

void TGridEditorHooks::ShowScrollHint(int value) {
  // Treats the scroll value as the first row shown, which holds while the view scrolls by whole
  // rows. Value 0 of 250 rows reads "1 of 250".
  const QString text = QStringLiteral(" %1 of %2 ").arg(value + 1).arg(view_.model()->rowCount());
  ShowHint(text, QCursor::pos() + QPoint(16, 0));
}

void TGridEditorHooks::ShowHint(const QString& text, const QPoint& globalAt) {
  if (!hint_) {
    // Made on first use and then reused for both kinds of hint. As a child of the view it is
    // deleted with it.
    hint_ = new QLabel(&view_, Qt::ToolTip);
    hint_->setObjectName(QStringLiteral("GridHint"));
    hint_->setWordWrap(true);
    hint_->setMargin(2);
  }
  const QScreen* screen = view_.screen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  hint_->setMaximumWidth(area.width() / 2);
  hint_->setText(text);
  // The size must be settled before the clamping below, which uses the label's width and height.
  hint_->adjustSize();
  // Kept on the screen.
  QPoint at = globalAt;
  // With an area from 0 to 1919 and a label 300 wide, x stops at 1619. The inner max keeps the
  // upper bound from falling below the lower one, which std::clamp requires; a label too large for
  // the area starts at its left edge.
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - hint_->width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - hint_->height())));
  hint_->move(at);
  hint_->show();
}

void TGridEditorHooks::HideHint() {
  if (hint_) hint_->hide();
}

}  // namespace parvane::config
