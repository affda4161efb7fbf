#pragma once
// The enhanced data grid: a table model that watches any data set through its
// observer and keeps a row cache (bookmark, display texts, check states), so
// painting never moves the data set's cursor, and TEnhDBGrid, a table view
// over it that paints its cells itself (check boxes, row colours, picture,
// ellipsis, indicator, titles), toggles boolean cells, copies and pastes the
// current field, moves the record with the wheel, drags columns with an
// edge scroll, sizes columns by its width modes, locks leading columns and
// offers the option menu. Dialogs, export, printing, layout and search live
// in their own classes; the menu reaches them through TEnhGridHooks.
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QTableView>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/dataset.h"

class QMenu;
class QAction;
class QTimer;
class QLabel;

namespace parvane::config {

struct GridColumn {
  std::string field;  // field name
  QString title;
  int width = 64;     // 0 or less: the field's default width
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  bool visible = true;
};

// The data set's rows as the grid shows them. A field counts as boolean when
// IsBooleanField says so (then its integer value is compared with
// ValueChecked/ValueUnChecked), else when it is a TBooleanField.
class TEnhGridModel : public QAbstractTableModel, private classlib::TDataSetObserver {
 public:
  // No columns: one column per visible field of the data set.
  TEnhGridModel(classlib::TDataSet& dataSet, std::vector<GridColumn> columns = {}, QObject* parent = nullptr);
  ~TEnhGridModel() override;

  int ValueChecked = 1;
  int ValueUnChecked = 0;
  bool NullEqaulFalse = false;
  std::function<bool(const classlib::TField& field)> IsBooleanField;
  // The data set's cursor moved to another cached row (the grid follows it).
  std::function<void(int row)> OnCursorMoved;

  classlib::TDataSet& DataSet() const { return dataSet_; }
  const std::vector<GridColumn>& Columns() const { return columns_; }
  std::vector<GridColumn>& ColumnsForEdit() { return columns_; }
  classlib::TField* Field(int column) const;
  bool IsBooleanColumn(int column) const;
  bool IsCheckColumn(int column) const { return IsBooleanColumn(column); }
  // Memo, formatted memo and byte fields.
  bool IsMemoColumn(int column) const;
  bool IsBlobColumn(int column) const;
  QString Text(int row, int column) const;
  Qt::CheckState Check(int row, int column) const;
  // The stored bytes of a picture (blob) column.
  const QByteArray& Blob(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Toggles the boolean field of a row (the first boolean column when none
  // is named). False when the field may not change or the change failed: a
  // failed change is cancelled and the stored value kept.
  bool Toggle(int row, int column = -1);
  // Moves the data set to a row (the grid's current row) without a reload.
  void GotoRow(int row);
  // The row the data set's cursor is on, -1 when none.
  int CursorRow() const { return cursorRow_; }
  // Whether a row stands for a record being inserted (shown until it is
  // posted or cancelled).
  bool ShowsInsertedRow() const { return insertedRow_; }
  // Re-reads one row from the data set's current record (after an edit).
  void RefreshCursorRow();
  void MoveColumn(int from, int to);
  // Re-reads every row.
  void Reload();
  // Runs a walk over the data set with its controls disabled and its events
  // ignored here.
  void Quietly(const std::function<void()>& walk);

 private:
  void DataEvent(classlib::TDataEvent event, classlib::TField* info) override;
  Qt::CheckState CheckStateOf(const classlib::TField& field) const;
  void ReadRow(int row);
  // Shows the record being inserted as a row of its own, and keeps it up to date.
  void ShowInsertedRow();

  struct Row {
    classlib::TBookmark bookmark;
    std::vector<QString> texts;
    std::vector<Qt::CheckState> checks;
    std::vector<QByteArray> blobs;
  };
  classlib::TDataSet& dataSet_;
  std::vector<GridColumn> columns_;
  std::vector<Row> rows_;
  int cursorRow_ = -1;
  bool reading_ = false;
  bool insertedRow_ = false;
};

enum class TAutoWidth { awNone, awDefault, awProportional, awUniform, awWidestValue, awWidestValueTitle };
enum class TFlatCheckBoxType { Normal, Bold };
// Defined with the in-place editors and the export, whose own values these
// are: Memo, RichEdit; WordWrapOn, ScrollBarsOn; Pipe, Comma, Quote.
enum class TMemoInplaceEditor;
enum class TMemoViewType;
enum class TExportDelimiter;
constexpr TMemoInplaceEditor kMemoEditor{0}, kRichEditEditor{1};

// The commands of the option menu, in the menu's order.
enum class TExMenuOption {
  exAutoSize, exAutoWidth, exDisplayBoolean, exDisplayImages, exDisplayMemo, exDisplayDateTime,
  exShowTextEllipsis, exShowTitleEllipsis, exFullSizeMemo, exAllowRowSizing, exCellHints,
  exMultiLineTitles, exUseRowColors, exFixedColumns, exPrintGrid, exPrintDataSet, exExportGrid,
  exSelectAll, exUnSelectAll, exQueryByForm, exSortByForm, exMemoInplaceEditors, exCustomize,
  exSearchMode, exSaveLayout, exLoadLayout,
};
using TExMenuOptions = uint32_t;
constexpr TExMenuOptions ExOption(TExMenuOption o) { return TExMenuOptions{1} << static_cast<int>(o); }
constexpr TExMenuOptions kAllExMenuOptions = (TExMenuOptions{1} << 26) - 1;

// The class library grid's options.
enum TDBGridOption : uint32_t {
  dgEditing = 1, dgAlwaysShowEditor = 2, dgTitles = 4, dgIndicator = 8, dgColumnResize = 16, dgColLines = 32,
  dgRowLines = 64, dgTabs = 128, dgRowSelect = 256, dgAlwaysShowSelection = 512, dgConfirmDelete = 1024,
  dgCancelOnExit = 2048, dgMultiSelect = 4096,
};
using TDBGridOptions = uint32_t;

// A control of the owner form that edits the cells of a named field.
struct TEnhGridControl {
  std::string ControlName, FieldName;
};
class TEnhGridControls {
 public:
  TEnhGridControl& Add(std::string controlName, std::string fieldName);
  int Count() const { return static_cast<int>(items_.size()); }
  const TEnhGridControl& Items(int i) const { return items_.at(i); }
  // Case-insensitive; nullptr when no item names the field.
  const TEnhGridControl* FindByField(std::string_view fieldName) const;
  void Clear() { items_.clear(); }

 private:
  std::vector<TEnhGridControl> items_;
};

class TEnhDBGrid;
// What the option menu hands to the dialogs, printing, export and layout.
struct TEnhGridHooks {
  std::function<void(TEnhDBGrid&)> PrintGrid, PrintDataSet, ExportGrid, QueryByForm, SortByForm;
  // The column dialog; true when it ended with OK.
  std::function<bool(TEnhDBGrid&)> Customize;
  std::function<void(TEnhDBGrid&)> SaveLayout, LoadLayout;
};

class TEnhDBGrid : public QTableView {
 public:
  static constexpr const char16_t* kVersion = u"3.8+α+03";
  static constexpr int kIndicatorWidth = 11;
  static constexpr int kEdgeZone = 5;
  static constexpr int kDragScrollMs = 500;
  // The option menu's item numbers of its separators.
  static constexpr std::array<int, 10> kSeparators = {2, 7, 11, 17, 20, 22, 25, 28, 31, 34};

  explicit TEnhDBGrid(QWidget* parent = nullptr);
  ~TEnhDBGrid() override;

  void SetGridModel(TEnhGridModel* model);
  TEnhGridModel* GridModel() const { return model_.data(); }

  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions options);

  // --- published properties read while painting and handling input.
  QColor EditColor, RowColor1{0xE1, 0xE1, 0xE1}, RowColor2, HighlightColor{0, 0, 0x80}, ImageHighlightColor,
      HighlightFontColor{Qt::white}, HotTrackColor{0, 0, 0x80}, LockedColor{Qt::gray};
  QFont LockedFont;
  bool DisplayImages = true, DisplayDateTime = true, Cells3D = false, CellHints = false, TitleCheck = false,
       DrawFocusRect = false, EnterAsTab = false, AllowAutoAppend = true, HotTrack = false, FlatCheckBox = true,
       ShowTextEllipsis = true, ShowTitleEllipsis = false, SearchMode = false, ScrollHints = false,
       UseBitmapDrawing = false, DisplayPopupEditors = false, MaskedColumnDrag = true,
       ShowTitlesWhenInactive = false, BoldTitlesWhenCells3D = false, BoldIndicatorsWhenCells3D = false,
       UseDatePicker = false, UseTimePicker = false, ReadOnly = false;
  TExportDelimiter ExportDelimiter{};  // Pipe
  TFlatCheckBoxType FlatCheckBoxType = TFlatCheckBoxType::Normal;
  TMemoViewType MemoViewType{};  // WordWrapOn
  TMemoInplaceEditor MemoInplaceEditor = kMemoEditor;
  std::string ReportCaption, RegistrySaveName;
  QImage BackgroundPicture;
  TEnhGridControls Controls;
  TEnhGridHooks Hooks;
  // CP932 bytes, as every text of the grid.
  std::string Version() const;

  // --- properties with interlocks.
  bool DisplayBoolean() const { return displayBoolean_; }
  void SetDisplayBoolean(bool on);
  bool DisplayMemo() const { return displayMemo_; }
  void SetDisplayMemo(bool on);
  bool GridAutoSize() const { return gridAutoSize_; }
  void SetGridAutoSize(bool on);
  TAutoWidth GridAutoWidth() const { return gridAutoWidth_; }
  void SetGridAutoWidth(TAutoWidth mode);
  bool GridAutoWidthOnResize = true;
  bool FullSizeMemo() const { return fullSizeMemo_; }
  void SetFullSizeMemo(bool on);
  bool UseRowColors() const { return useRowColors_; }
  void SetUseRowColors(bool on);
  bool UseBackgroundPicture() const { return useBackgroundPicture_; }
  void SetUseBackgroundPicture(bool on);
  bool RowSizingAllowed() const { return rowSizingAllowed_; }
  void SetRowSizingAllowed(bool on);
  bool MultiLineTitles() const { return multiLineTitles_; }
  void SetMultiLineTitles(bool on);
  bool MultiLineRows() const { return multiLineRows_; }
  void SetMultiLineRows(bool on);
  int LinesPerRow() const { return linesPerRow_; }
  void SetLinesPerRow(int lines);
  int DefaultRowHeight() const;
  void SetDefaultRowHeight(int height);
  int LockedCols() const { return lockedCols_; }
  void SetLockedCols(int count);
  // A dragged scroll-bar thumb scrolls at once (else on release).
  bool ExtendedScroll() const;
  void SetExtendedScroll(bool on);
  TExMenuOptions ExMenuOptions() const { return exMenuOptions_; }
  void SetExMenuOptions(TExMenuOptions options);

  // --- events.
  std::function<void(TEnhDBGrid& sender, classlib::TField& field, QPainter& canvas, QStyle::State state)>
      OnApplyCellAttribute;
  std::function<void(TEnhDBGrid& sender, TAutoWidth& newValue)> OnAutoWidthChange;
  std::function<void(TEnhDBGrid& sender)> OnRightClick, OnCustomize;
  // Wheel: sets handled to keep the grid from moving the record.
  std::function<void(TEnhDBGrid& sender, Qt::KeyboardModifiers shift, QPoint mousePos, bool& handled)>
      OnMouseWheelDown, OnMouseWheelUp;
  std::function<void(TEnhDBGrid& sender)> OnColEnter;
  // Receives what a handler raised while Qt dispatched an event.
  std::function<void(const std::exception&)> OnError;
  // The grid's ordinary popup menu for the right button (not owned).
  QMenu* PopupMenu = nullptr;

  // --- what the menu and the hooks use.
  QMenu* OptionMenu() const { return optionMenu_; }
  // The 37 items of the option menu (separators included), in order.
  QAction* OptionItem(int number) const { return optionItems_.at(number); }
  QAction* FixedColumnsItem(int count) const { return fixedItems_.at(count); }
  // Sets the check marks from the properties, then shows the menu.
  void OpenOptionMenu(QPoint globalPos);
  void SyncOptionMenu();
  // The available width of the width modes and the client width.
  int ClientWidth() const;
  int AvailableWidth() const;
  int DefaultColumnWidth(int column) const;
  // Reapplies the width mode, the locked columns and the row heights.
  void ApplyAutoWidth();
  void ApplyLockedCols();
  void MeasureTitleRow();
  // The column drag in progress: source column and whether the edge timer runs.
  bool Dragging() const { return dragColumn_ >= 0; }
  bool EdgeTimerActive() const;
  QTableView* LockedView() const { return lockedView_; }
  // Moves the current record by rows (the wheel, the keys).
  void MoveRecord(int rows);
  void CopyCurrentField();
  void PasteIntoCurrentField();
  // Appends a record when the key leaves the last row (true: the key is used).
  bool AppendedOnKey(const QKeyEvent& event);
  // The options and ReadOnly let the user edit cells.
  bool Editable() const { return !ReadOnly && (options_ & dgEditing) && !(options_ & dgRowSelect); }

  // The control of Controls that edits a cell: shown over it (true), hidden.
  bool ShowEditingControl(const QModelIndex& cell);
  void HideEditingControl();
  QWidget* ShownControl() const { return shownControl_; }

  // Paints one data cell (the delegate calls it).
  void PaintCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class TitleHeader;
  class IndicatorHeader;
  class CellDelegate;
  friend class TitleHeader;
  friend class IndicatorHeader;

  void BuildOptionMenu();
  QWidget* NamedControl(const std::string& name) const;
  void HideNamedControls();
  void Toggled(int number, bool checked);
  void Guard(const std::function<void()>& action);
  bool IsSelectedCell(const QModelIndex& index) const;
  void PaintCheckBox(QPainter& painter, const QRect& cell, Qt::CheckState state) const;
  void SyncColumns();
  void SyncLockedView();
  void ModelReset();
  // Column drag (title press, move, release) and the edge scroll tick.
  void BeginDrag(int column, QPoint headerPos);
  void DragMove(QPoint headerPos);
  void EndDrag(QPoint headerPos, bool drop);
  void EdgeTick();
  int WidestText(int column, bool fullText) const;

  QPointer<TEnhGridModel> model_;
  TDBGridOptions options_ = 0;
  bool displayBoolean_ = true, displayMemo_ = true, gridAutoSize_ = false, fullSizeMemo_ = false,
       useRowColors_ = false, useBackgroundPicture_ = false, rowSizingAllowed_ = false, multiLineTitles_ = false,
       multiLineRows_ = false, hot_ = false;
  TAutoWidth gridAutoWidth_ = TAutoWidth::awNone;
  int linesPerRow_ = 1, lockedCols_ = 0, wheelRest_ = 0;
  TExMenuOptions exMenuOptions_ = kAllExMenuOptions;
  QMenu* optionMenu_ = nullptr;
  std::vector<QAction*> optionItems_;
  std::vector<QAction*> fixedItems_;
  TitleHeader* titles_ = nullptr;
  IndicatorHeader* indicator_ = nullptr;
  QTableView* lockedView_ = nullptr;
  QTimer* dragTimer_ = nullptr;
  QLabel* dragImage_ = nullptr;
  QPointer<QWidget> shownControl_;
  int dragColumn_ = -1, edgeDirection_ = 0, columnBeforeReset_ = 0;
  QPoint dragPos_;
};

}  // namespace parvane::config
