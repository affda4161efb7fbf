#pragma once
// The run-time report: a printout of a data set, or of a grid's columns over
// its data set, laid out once (which columns fit, portrait or landscape) and
// then painted page by page on any paged device (a printer, the preview's
// printer, a PDF writer).
//
// Units: band heights are millimetres; column positions and widths are
// screen pixels (1/96 inch), as a grid's column widths are. A field's display
// width counts characters, measured in the report font's average character.
#include <QFont>
#include <QPageLayout>
#include <QString>

#include <string>
#include <vector>

#include "platform/classlib/dataset.h"

class QPagedPaintDevice;
class QPageSize;
class QTableView;

namespace parvane::config {

// mode 0 prints on the default printer, 1 previews.
inline constexpr int kReportPrint = 0;
inline constexpr int kReportPreview = 1;

// A grid column as the report sees it.
struct ReportGridColumn {
  std::string field;
  QString title;
  int width = 64;  // pixels; 0: not printed
  bool visible = true;
  Qt::Alignment alignment = Qt::AlignLeft;
  QFont font;  // its style is carried over; a symbol font also by name
};

struct ReportLayout {
  struct Column {
    std::string field;
    QString label;
    int left = 0;   // pixels from the band's left edge
    int width = 0;  // pixels
    Qt::Alignment alignment = Qt::AlignLeft;
    int labelTop = 0, labelHeight = 20;  // pixels, in the column header band
    Qt::Alignment labelAlignment = Qt::AlignLeft;
    bool bold = false, italic = false, underline = false;
    QString symbolFamily;  // "Wingdings" or "Symbol", else empty
  };
  QString title;
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  std::vector<Column> columns;
};

// The title of a grid's printouts: its report caption (CP932), or
// "Data Printout" when that is empty.
std::string ReportTitle(const std::string& reportCaption);

// The font the report is drawn in: "Tahoma" 8 points, or a Japanese gothic
// font installed here when Tahoma is not.
QFont ReportFont();
// The page header band's width in pixels for a page size and orientation.
int ReportBandWidth(const QPageSize& size, QPageLayout::Orientation orientation);

// The layout for every printable field of the data set / for the grid's
// columns, on pages of the given size. title: CP932 bytes.
ReportLayout RptLayoutDataSet(classlib::TDataSet& dataSet, const std::string& title, const QPageSize& pageSize);
ReportLayout RptLayoutGrid(classlib::TDataSet& dataSet, const std::vector<ReportGridColumn>& columns,
                           const std::string& title, const QPageSize& pageSize);

// Paints every row of the data set on the device (turned to the layout's
// orientation); the data set's current row and controls are restored.
void RptRender(const ReportLayout& layout, classlib::TDataSet& dataSet, QPagedPaintDevice& device);

// The entry points of the grid's menu. Printing without any printer raises
// classlib::Exception; so does an unknown mode.
void RptPrintDataSet(classlib::TDataSet& dataSet, const std::string& title, int mode);
void RptPrintGrid(classlib::TDataSet& dataSet, const std::vector<ReportGridColumn>& columns,
                  const std::string& title, int mode);

// The printout as a PDF file (fonts embedded).
void RptWritePdf(const ReportLayout& layout, classlib::TDataSet& dataSet, const std::string& path);

// The report columns of a table view whose column i shows fields[i]: titles
// from the horizontal header, widths and hidden columns from the view.
std::vector<ReportGridColumn> ReportColumnsOf(const QTableView& view, const std::vector<std::string>& fields);

}  // namespace parvane::config
