/*
 * Lists a data set's fields with tick boxes and writes the ticks back as field visibility. The
 * constructor makes an item per listed field and stores the field's index on it; FieldOf turns a
 * row back into its field through that index, and accept uses it to apply the ticks.
 * ColumnItemDelegate does the drawing.
 */
#include "config/griddialogs/enhcolselect.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include "config/griddialogs/buttonstatusbar.h"
#include "platform/text/cp932.h"

namespace parvane::config {

namespace cl = parvane::classlib;

namespace {

constexpr int kItemHeight = 17;
// Holds the field's index in the data set. Row numbers can't serve, because skipped fields and
// dragging make them differ.
constexpr int kFieldRole = Qt::UserRole + 1;

QString Shown(const std::string& cp932) { return QString::fromStdU16String(text::cp932ToUtf16(cp932)); }

// Each item as a raised cell: the tick box at the left, the text 4 pixels
// after it, and a frame around the focused item.
class ColumnItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect cell = option.rect;
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(cell, selected ? palette.highlight() : palette.button());
    qDrawShadePanel(painter, cell, palette, false, 1);

    QStyleOptionButton box;
    // Two pixels stay free above and below: a 17-pixel cell gets a 13-pixel box.
    const int side = cell.height() - 4;
    box.rect = QRect(cell.left() + 2, cell.top() + 2, side, side);
    box.state = QStyle::State_Enabled |
                (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    // An option without a widget falls back to the application's style.
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);

    painter->setPen(selected ? palette.highlightedText().color() : palette.buttonText().color());
    painter->drawText(cell.adjusted(box.rect.right() + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(palette.text().color(), 1, Qt::DotLine));
      // drawRect covers one pixel more than the width and height it is given, so 2 is taken off to
      // stay one pixel inside. In a 17-pixel cell the frame runs from pixel row 1 to row 15.
      painter->drawRect(cell.adjusted(1, 1, -2, -2));
    }
  }
};

}  // namespace

TEnhColSelectFrm::TEnhColSelectFrm(cl::TDataSet& dataSet, ui::UiServices& ui, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), dataSet_(dataSet), ui_(ui) {
  setObjectName(QStringLiteral("EnhColSelectFrm"));
  setWindowTitle(QStringLiteral("Customize"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  setFont(font);

  colList_ = new QListWidget(this);
  colList_->setObjectName(QStringLiteral("ColList"));
  colList_->setItemDelegate(new ColumnItemDelegate(colList_));
  colList_->setDragDropMode(QAbstractItemView::InternalMove);
  colList_->setDefaultDropAction(Qt::MoveAction);
  statusBar_ = new TButtonStatusBar(this);
  QPushButton* ok = statusBar_->AddButton(QStringLiteral("Okbtn"), QStringLiteral("&Ok"));
  QPushButton* cancel = statusBar_->AddButton(QStringLiteral("Cancelbtn"), QStringLiteral("&Cancel"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // Calls done directly and so goes round reject, which keeps Cancelled() false for this button.
  connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(colList_);
  layout->addWidget(statusBar_);

  for (int i = 0; i < dataSet_.FieldCount(); ++i) {
    cl::TField* field = dataSet_.Fields(i);
    // A label of "<No Display>", in any letter case, keeps the field off the list, and accept then
    // leaves its visibility alone.
    if (Shown(field->DisplayLabel()).toUpper() == QLatin1String("<NO DISPLAY>")) continue;
    auto* item = new QListWidgetItem(Shown(field->DisplayLabel()), colList_);
    // Items lack the drop flag, so a dragged item lands between others and can't replace one.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
    item->setCheckState(field->Visible() ? Qt::Checked : Qt::Unchecked);
    // Must be set on each item, since FieldOf reads it.
    item->setData(kFieldRole, i);
  }
  if (colList_->count() > 0) colList_->setCurrentRow(0);
}

cl::TField* TEnhColSelectFrm::FieldOf(int row) const {
  QListWidgetItem* item = colList_->item(row);
  // A row outside the list has no item and gives null.
  return item ? dataSet_.Fields(item->data(kFieldRole).toInt()) : nullptr;
}

void TEnhColSelectFrm::accept() {
  bool anyTicked = false;
  // All ticks are looked at before any field changes, so an empty choice leaves every field as it
  // was. Ticks on listed items are the ones that count.
  for (int row = 0; row < colList_->count(); ++row) anyTicked |= colList_->item(row)->checkState() == Qt::Checked;
  if (!anyTicked) {
    ui_.MessageBox("You Cannot Hide All The Columns.", "Warning", ui::MB_OK | ui::MB_ICONWARNING);
  } else {
    for (int row = 0; row < colList_->count(); ++row)
      FieldOf(row)->SetVisible(colList_->item(row)->checkState() == Qt::Checked);
  }
  // Reached in both cases, so the dialog closes as accepted after the warning too.
  QDialog::accept();
}

void TEnhColSelectFrm::reject() {
  // Set before closing, so a caller can tell this path from the Cancel button.
  cancelled_ = true;
  QDialog::reject();
}

}  // namespace parvane::config
