/*
 * Prints, previews or writes to PDF a data set as a table with a title, column labels and page
 * numbers. Work runs in two steps: a layout function places the columns for a page size, choosing
 * the orientation as it goes, and RptRender then paints that layout row by row. Layout positions
 * are in pixels of 96 to the inch, and ReportPainter scales them to the device, so one layout
 * serves screen, printer and PDF. Rows are read by moving the data set's own cursor, so nothing
 * else may move it during a run.
 */
#include "config/griddialogs/runtimereport.h"

#include <QAbstractItemModel>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTableView>

#include <cmath>
#include <exception>

#include "platform/classlib/exception.h"
#include "platform/classlib/field.h"
#include "platform/text/cp932.h"

namespace parvane::config {

namespace cl = parvane::classlib;
using cl::TFieldType;

namespace {

QString Shown(const std::string& cp932) { return QString::fromStdU16String(text::cp932ToUtf16(cp932)); }

// Band heights in millimetres, and the margins every page keeps.
constexpr double kPageHeaderMm = 10, kColumnHeaderMm = 16, kDetailMm = 4, kPageFooterMm = 8;
// ReportBandWidth and RptRender both use this margin. If they differed, columns that fit the
// computed band could run past the painted area.
constexpr double kMarginMm = 10;
constexpr int kColumnGap = 5;  // pixels between two columns
const QColor kMaroon(0x80, 0, 0);
const QColor kBlue(0, 0, 0xFF);

// Blob-like fields are left out of a data set's printout.
bool PrintableType(TFieldType type) {
  switch (type) {
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftCursor:
      return false;
    default:
      return true;
  }
}

Qt::Alignment AlignmentOf(TFieldType type) {
  switch (type) {
    case TFieldType::ftBoolean:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return Qt::AlignHCenter;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      return Qt::AlignRight;
    default:
      return Qt::AlignLeft;
  }
}

// Columns advance from 1 by width + gap. A column that would pass the band
// turns a portrait page to landscape once; one that still does not fit ends
// the columns. Returns false when the column is left out.
class ColumnPlacer {
 public:
  // Keeps references to the layout and the page size, so both must outlive the placer. The
  // layout's orientation on entry decides the first band.
  ColumnPlacer(ReportLayout& layout, const QPageSize& size) : layout_(layout), size_(size) {
    band_ = ReportBandWidth(size_, layout_.orientation);
  }
  bool Place(ReportLayout::Column column) {
    if (full_) return false;
    // Only the band grows on the turn; columns already placed keep their positions. On A4 the band
    // is about 718 pixels upright and 1046 turned. Widths of 300, 300 and 200 start at 1, 306 and
    // 611; the third would end at 811, so the page turns and it fits.
    if (left_ + column.width > band_ && layout_.orientation == QPageLayout::Portrait) {
      layout_.orientation = QPageLayout::Landscape;
      band_ = ReportBandWidth(size_, layout_.orientation);
    }
    if (left_ + column.width > band_) {
      // Once full, later columns are refused even if they are narrow enough, so the printout holds
      // an unbroken run from the left and no column goes missing in the middle. A page already
      // turned stays landscape.
      full_ = true;
      return false;
    }
    column.left = left_;
    left_ += column.width + kColumnGap;
    layout_.columns.push_back(std::move(column));
    return true;
  }

 private:
  ReportLayout& layout_;
  const QPageSize& size_;
  int band_ = 0;
  int left_ = 1;
  bool full_ = false;
};

// Walks every row with the controls disabled and puts the cursor back.
template <typename F>
void ForEachRow(cl::TDataSet& dataSet, F&& row) {
  // A closed data set yields no rows, so Run still produces one page with its headers and footer.
  if (!dataSet.Active()) return;
  dataSet.DisableControls();
  // Taken before First moves the cursor. An empty bookmark, or one no longer valid after the walk,
  // is not followed, and the cursor then stays at the end.
  cl::TBookmark current = dataSet.GetBookmark();
  try {
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) row();
    if (!current.empty() && dataSet.BookmarkValid(current)) dataSet.GotoBookmark(current);
  } catch (...) {
    // Balances DisableControls on the failing path too; otherwise the controls bound to the data
    // set would stay frozen after an error.
    dataSet.EnableControls();
    throw;
  }
  dataSet.EnableControls();
}

QFont PointFont(const QFont& base, double points, bool bold) {
  QFont font = base;
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// Paints the bands of one printout on a device already turned and begun.
class ReportPainter {
 public:
  ReportPainter(const ReportLayout& layout, QPagedPaintDevice& device, QPainter& painter)
      : layout_(layout), device_(device), painter_(painter) {
    // Device units per layout pixel and per millimetre: at 300 dots to the inch these are 3.125
    // and about 11.8. Size and resolution are read once here, so orientation and margins must be
    // set before construction.
    pixel_ = device.logicalDpiX() / 96.0;
    mm_ = device.logicalDpiY() / 25.4;
    width_ = device.width();
    footerTop_ = device.height() - kPageFooterMm * mm_;
  }

  void Run(cl::TDataSet& dataSet) {
    StartPage();
    ForEachRow(dataSet, [&] {
      // Tested before drawing, so a row never runs into the footer and a new page starts only when
      // a row needs it. On upright A4 the drawn height is 277 mm and the footer starts at 269; the
      // headers take 26, which leaves room for 60 rows of 4 mm.
      if (y_ + kDetailMm * mm_ > footerTop_) {
        // The footer goes on the page being left, so it must be drawn before newPage and before
        // the number advances.
        EndPage();
        device_.newPage();
        ++page_;
        StartPage();
      }
      Detail(dataSet);
    });
    EndPage();
  }

 private:
  double X(int pixels) const { return pixels * pixel_; }

  void FrameLines(double top, double height) {
    // The pen is one layout pixel thick but at least one device unit, so the lines stay solid on a
    // coarse device.
    painter_.setPen(QPen(Qt::black, std::max(1.0, pixel_)));
    painter_.drawLine(QPointF(0, top), QPointF(width_, top));
    painter_.drawLine(QPointF(0, top + height), QPointF(width_, top + height));
  }

  void StartPage() {
    const double header = kPageHeaderMm * mm_;
    FrameLines(0, header);
    painter_.setFont(PointFont(ReportFont(), 9, true));
    painter_.setPen(kBlue);
    painter_.drawText(QRectF(0, X(1), width_, header - X(1)), Qt::AlignHCenter | Qt::AlignTop, layout_.title);

    const double columnHeader = kColumnHeaderMm * mm_;
    FrameLines(header, columnHeader);
    painter_.setFont(PointFont(ReportFont(), 8, true));
    painter_.setPen(kMaroon);
    for (const ReportLayout::Column& column : layout_.columns) {
      double top = header + X(column.labelTop);
      // The label is cut at the lower edge of its band. A grid label asks for 80 pixels, but the
      // 16 mm band is only about 60 high, so it gets what remains below its top offset.
      double height = std::min(X(column.labelHeight), header + columnHeader - top);
      painter_.drawText(QRectF(X(column.left), top, X(column.width), height), column.labelAlignment | Qt::AlignTop,
                        column.label);
    }
    // Rows start directly under the column header; Detail moves this position down by one row
    // height each time.
    y_ = header + columnHeader;
  }

  void Detail(cl::TDataSet& dataSet) {
    const double height = kDetailMm * mm_;
    painter_.setPen(Qt::black);
    for (const ReportLayout::Column& column : layout_.columns) {
      cl::TField* field = dataSet.FindField(column.field);
      // A field that cannot be found leaves its cell blank, and the other columns keep their
      // places.
      if (!field) continue;
      QFont font = PointFont(ReportFont(), 8, column.bold);
      // A symbol family replaces the report font, while the size stays at 8 points so that the
      // text suits the fixed row height.
      if (!column.symbolFamily.isEmpty()) font.setFamily(column.symbolFamily);
      font.setItalic(column.italic);
      font.setUnderline(column.underline);
      painter_.setFont(font);
      painter_.drawText(QRectF(X(column.left), y_, X(column.width), height), column.alignment | Qt::AlignVCenter,
                        Shown(field->DisplayText()));
    }
    y_ += height;
  }

  void EndPage() {
    painter_.setFont(PointFont(ReportFont(), 8, false));
    painter_.setPen(Qt::black);
    painter_.drawText(QRectF(0, footerTop_, width_, kPageFooterMm * mm_), Qt::AlignCenter,
                      QStringLiteral("Page: %1").arg(page_));
  }

  const ReportLayout& layout_;
  QPagedPaintDevice& device_;
  QPainter& painter_;
  double pixel_ = 1, mm_ = 1, width_ = 0, footerTop_ = 0, y_ = 0;
  int page_ = 1;
};

// Builds the layout for the printer's page size, then prints or previews.
template <typename Build>
void Output(cl::TDataSet& dataSet, Build&& build, int mode) {
  if (mode == kReportPrint) {
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    // With no default printer set, the first installed one is taken; only a system with none at
    // all raises the error.
    if (info.isNull() && !QPrinterInfo::availablePrinters().isEmpty()) info = QPrinterInfo::availablePrinters().first();
    if (info.isNull())
      throw cl::Exception(text::cp932(u"No printer is installed, so the report cannot be printed."));
    QPrinter printer(info, QPrinter::HighResolution);
    ReportLayout layout = build(printer.pageLayout().pageSize());
    printer.setDocName(layout.title);
    RptRender(layout, dataSet, printer);
  } else if (mode == kReportPreview) {
    QPrinter printer(QPrinter::HighResolution);
    ReportLayout layout = build(printer.pageLayout().pageSize());
    // Set before the dialog is created so that the preview opens on a page already turned;
    // RptRender sets it again on each paint.
    printer.setPageOrientation(layout.orientation);
    QPrintPreviewDialog dialog(&printer);
    dialog.setWindowTitle(layout.title);
    std::exception_ptr failure;
    // The preview can ask for painting more than once, and each time the rows are walked again
    // with the same layout. Exceptions must not pass through Qt's signal delivery, so the latest
    // one is kept and raised after the dialog closes.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* target) {
      try {
        RptRender(layout, dataSet, *target);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    dialog.exec();
    if (failure) std::rethrow_exception(failure);
  } else {
    throw cl::Exception(text::cp932(u"Unknown report mode."));
  }
}

}  // namespace

std::string ReportTitle(const std::string& reportCaption) {
  return reportCaption.empty() ? std::string("Data Printout") : reportCaption;
}

QFont ReportFont() {
  // The font search runs once, on the first call, and needs the GUI application to exist by then.
  // If none of the families is installed, Tahoma is still named and Qt substitutes a font.
  static const QString family = [] {
    for (const char* name : {"Tahoma", "IPAGothic", "IPAPGothic", "Noto Sans CJK JP", "Noto Sans JP"})
      if (QFontDatabase::hasFamily(QString::fromLatin1(name))) return QString::fromLatin1(name);
    return QStringLiteral("Tahoma");
  }();
  QFont font(family);
  font.setPointSizeF(8);
  return font;
}

int ReportBandWidth(const QPageSize& size, QPageLayout::Orientation orientation) {
  QPageLayout page(size, orientation, QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
  // Converts the printable width from points to layout pixels, rounding down so that a column
  // accepted by the placer cannot pass the margin. A4 upright keeps 190 of its 210 mm.
  return static_cast<int>(std::floor(page.paintRect(QPageLayout::Point).width() * 96.0 / 72.0));
}

ReportLayout RptLayoutDataSet(cl::TDataSet& dataSet, const std::string& title, const QPageSize& pageSize) {
  ReportLayout layout;
  layout.title = Shown(title);
  // Display widths count characters: measured at the report font's size in
  // pixels, so the layout is the same on every device.
  QFont font = ReportFont();
  // 8 points at 96 dots to the inch is 10.67 pixels, which rounds to 11.
  font.setPixelSize(static_cast<int>(std::lround(8 * 96.0 / 72.0)));
  const double character = QFontMetricsF(font).averageCharWidth();
  ColumnPlacer placer(layout, pageSize);
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    cl::TField* field = dataSet.Fields(i);
    if (!field->Visible() || field->DisplayWidth() <= 0 || !PrintableType(field->DataType())) continue;
    ReportLayout::Column column;
    column.field = field->FieldName();
    column.label = Shown(field->DisplayLabel());
    // Rounded up so the column is not narrower than its display width asks. With an average
    // character of 5.5 pixels, a display width of 9 gives 49.5 and so 50 pixels.
    column.width = static_cast<int>(std::ceil(field->DisplayWidth() * character));
    column.alignment = AlignmentOf(field->DataType());
    column.labelHeight = 20;
    if (!placer.Place(std::move(column))) break;
  }
  return layout;
}

ReportLayout RptLayoutGrid(cl::TDataSet& dataSet, const std::vector<ReportGridColumn>& columns,
                           const std::string& title, const QPageSize& pageSize) {
  ReportLayout layout;
  layout.title = Shown(title);
  ColumnPlacer placer(layout, pageSize);
  for (const ReportGridColumn& gridColumn : columns) {
    cl::TField* field = dataSet.FindField(gridColumn.field);
    // Skipped columns never reach the placer, so they take no space and leave no gap.
    if (!gridColumn.visible || gridColumn.width <= 0 || !field || field->IsBlob()) continue;
    ReportLayout::Column column;
    column.field = gridColumn.field;
    column.label = gridColumn.title;
    column.width = gridColumn.width;
    // Only the horizontal part is kept, because Detail adds its own vertical centring and a second
    // vertical flag would conflict with it.
    column.alignment = gridColumn.alignment & Qt::AlignHorizontal_Mask;
    column.labelTop = 1;
    column.labelHeight = 80;
    column.labelAlignment = Qt::AlignHCenter;
    column.bold = gridColumn.font.bold();
    column.italic = gridColumn.font.italic();
    column.underline = gridColumn.font.underline();
    const QString family = gridColumn.font.family();
    // Cells otherwise print in the report font. These two families are kept because their
    // character codes stand for pictures or symbols that a text font would show as unrelated
    // letters.
    if (family.compare(QLatin1String("Wingdings"), Qt::CaseInsensitive) == 0 ||
        family.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0)
      column.symbolFamily = family;
    if (!placer.Place(std::move(column))) break;
  }
  return layout;
}

void RptRender(const ReportLayout& layout, cl::TDataSet& dataSet, QPagedPaintDevice& device) {
  // Orientation and margins must be set before the painter begins: on a device already painting,
  // they would not apply to the current page, and the painter would measure the wrong width.
  device.setPageOrientation(layout.orientation);
  device.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
  QPainter painter;
  if (!painter.begin(&device)) throw cl::Exception(text::cp932(u"The report cannot be drawn on its device."));
  try {
    ReportPainter(layout, device, painter).Run(dataSet);
  } catch (...) {
    painter.end();
    throw;
  }
  painter.end();
}

void RptPrintDataSet(cl::TDataSet& dataSet, const std::string& title, int mode) {
  Output(dataSet, [&](const QPageSize& size) { return RptLayoutDataSet(dataSet, title, size); }, mode);
}

void RptPrintGrid(cl::TDataSet& dataSet, const std::vector<ReportGridColumn>& columns, const std::string& title,
                  int mode) {
  Output(dataSet, [&](const QPageSize& size) { return RptLayoutGrid(dataSet, columns, title, size); }, mode);
}

// Takes a finished layout, so the caller chooses the page size it was built for; this does not set
// the writer's page size from it. The path is read as UTF-8.
void RptWritePdf(const ReportLayout& layout, cl::TDataSet& dataSet, const std::string& path) {
  QPdfWriter writer(QString::fromStdString(path));
  writer.setTitle(layout.title);
  writer.setResolution(300);
  RptRender(layout, dataSet, writer);
}

std::vector<ReportGridColumn> ReportColumnsOf(const QTableView& view, const std::vector<std::string>& fields) {
  std::vector<ReportGridColumn> columns;
  const QAbstractItemModel* model = view.model();
  if (!model) return columns;
  for (int i = 0; i < model->columnCount(); ++i) {
    ReportGridColumn column;
    // Names are matched to columns by position. A column beyond the end of the list gets an empty
    // field name.
    if (i < static_cast<int>(fields.size())) column.field = fields[i];
    column.title = model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    column.width = view.columnWidth(i);
    column.visible = !view.isColumnHidden(i);
    if (model->rowCount() > 0) {
      // The first row's alignment stands for the whole column; an empty model leaves the default.
      QVariant alignment = model->data(model->index(0, i), Qt::TextAlignmentRole);
      if (alignment.isValid()) column.alignment = Qt::Alignment(alignment.toInt());
    }
    column.font = view.font();
    columns.push_back(std::move(column));
  }
  return columns;
}

}  // namespace parvane::config
