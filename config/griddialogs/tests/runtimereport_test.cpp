/*
 * Checks the report in two steps: first the layout as plain numbers (which columns fit, where they
 * start, which way the page is turned), then the finished output. PDF files are written to the
 * artifact folder and read back with poppler's command-line tools, so the drawing code is not
 * judged by itself. The last tests go through the printing and preview entry points. Column
 * arithmetic is in screen pixels, while page sizes and word positions read from a PDF are in
 * points.
 */
#include "config/griddialogs/runtimereport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "config/griddialogs/tests/fixture.h"
#include "platform/classlib/exception.h"

using namespace parvane;
using namespace parvane::config;
using config::testing::Ansi;
using config::testing::PeopleTable;
using config::testing::Shell;
namespace fs = std::filesystem;

namespace {

const QPageSize kA4(QPageSize::A4);

// The folder comes from the build and the files stay after the run, so a printout can be looked
// at.
std::string ArtifactPath(const std::string& name) {
  fs::create_directories(ARTIFACT_DIR);
  return std::string(ARTIFACT_DIR) + "/" + name;
}

// The command prints "missing" for each tool not found on the path, so empty output means all four
// are there.
bool PopplerInstalled() {
  return Shell("for t in pdftotext pdfinfo pdffonts pdftoppm; do command -v $t >/dev/null || echo missing; done")
      .empty();
}

// What poppler's tools say about a PDF: the independent judge of our output.
struct PdfReport {
  std::string text, info, fonts;
  // Missing tools only record a failure, and 2>&1 puts a tool's own error message into the
  // strings, where the failing checks will show it.
  explicit PdfReport(const std::string& path) {
    EXPECT_TRUE(PopplerInstalled()) << "poppler-utils is not installed (scripts/install-deps.sh)";
    text = Shell("pdftotext -enc UTF-8 '" + path + "' - 2>&1");
    info = Shell("pdfinfo '" + path + "' 2>&1");
    fonts = Shell("pdffonts '" + path + "' 2>&1");
  }
  // Width and height in points, from "Page size: w x h pts".
  std::pair<double, double> PageSize() const {
    // Stays 0 by 0 when the line is not found, which fails both the portrait and the landscape
    // comparison.
    double w = 0, h = 0;
    auto at = info.find("Page size:");
    if (at != std::string::npos) std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h);
    return {w, h};
  }
  int Pages() const {
    auto at = info.find("Pages:");
    // The 6 skips "Pages:", and atoi passes over the blanks before the number.
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
  }
};

void ExpectFontsEmbeddedWithUnicodeMaps(const std::string& pdffonts) {
  // Rows after the two header lines: "... type encoding emb sub uni object ID".
  std::istringstream lines(pdffonts);
  std::string line;
  int rows = 0;
  for (int i = 0; std::getline(lines, line); ++i) {
    if (i < 2 || line.empty()) continue;
    ++rows;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Has to stop the check here: the indexes below count back from the end and would run out of
    // range on a short row. They count from the end because a font type such as "CID TrueType" is
    // itself several words. A row ending in "yes yes yes 12 0" has emb at size - 5 and uni at size
    // - 3.
    ASSERT_GE(w.size(), 5u) << line;
    // emb, sub, uni are the 5th, 4th and 3rd words from the end.
    EXPECT_EQ(w[w.size() - 5], "yes") << "not embedded: " << line;
    EXPECT_EQ(w[w.size() - 3], "yes") << "no Unicode map: " << line;
  }
  // Without this an empty list of fonts would pass, no row having been looked at.
  EXPECT_GT(rows, 0) << pdffonts;
}

// One column for each width, titled C0, C1 and so on. After four columns the field names start
// again, so a fifth column shows ID a second time.
std::vector<ReportGridColumn> GridColumns(std::vector<int> widths) {
  static const char* fields[] = {"ID", "NAME", "KANA", "OK"};
  std::vector<ReportGridColumn> columns;
  for (std::size_t i = 0; i < widths.size(); ++i)
    columns.push_back({fields[i % 4], QStringLiteral("C%1").arg(i), widths[i], true, Qt::AlignLeft, QFont()});
  return columns;
}

}  // namespace

TEST(ReportFonts, AJapaneseFontIsInstalled) {
  // Without one the printouts show empty boxes for every Japanese text.
  ASSERT_FALSE(QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
      << "No Japanese font is installed: install fonts-ipafont-gothic (scripts/install-deps.sh).";
  EXPECT_TRUE(QFontDatabase::families(QFontDatabase::Japanese).contains(ReportFont().family()))
      << ReportFont().family().toStdString();
}

// On A4 with 10 mm margins the page header band is 718 pixels wide upright
// and 1048 on its side.
TEST(ReportLayout, GridColumnsAdvanceTurnThePageAndStop) {
  ASSERT_EQ(ReportBandWidth(kA4, QPageLayout::Portrait), 718);
  ASSERT_EQ(ReportBandWidth(kA4, QPageLayout::Landscape), 1048);
  struct Case {
    std::vector<int> widths;
    QPageLayout::Orientation orientation;
    std::vector<int> lefts;
  };
  // The first column starts at pixel 1 and the next one 5 pixels after the end of the one before:
  // widths 100 and 50 start at 1 and 1 + 100 + 5 = 106. Portrait is kept as long as the last
  // column ends within 718. In the fifth case the fourth column would run from 916 to 1216, past
  // 1048; the 10 pixel column would fit at 916 but is no longer tried. A first column of 2000
  // leaves no columns at all.
  const Case cases[] = {
      {{100, 50}, QPageLayout::Portrait, {1, 106}},
      {{300, 300, 108}, QPageLayout::Landscape, {1, 306, 611}},            // ends at 719: the band passed
      {{300, 300, 107}, QPageLayout::Portrait, {1, 306, 611}},             // ends at 718 exactly
      {{300, 300, 300}, QPageLayout::Landscape, {1, 306, 611}},
      {{300, 300, 300, 300, 10}, QPageLayout::Landscape, {1, 306, 611}},  // no column after one that failed
      {{2000, 10}, QPageLayout::Landscape, {}},
  };
  PeopleTable people;
  for (const Case& c : cases) {
    ReportLayout layout = RptLayoutGrid(people.table, GridColumns(c.widths), Ansi(u"題"), kA4);
    std::vector<int> lefts;
    for (const auto& column : layout.columns) lefts.push_back(column.left);
    EXPECT_EQ(layout.orientation, c.orientation) << c.widths.size();
    EXPECT_EQ(lefts, c.lefts) << c.widths.size();
  }
}

TEST(ReportLayout, OnlyVisiblePrintableFieldsBecomeColumns) {
  PeopleTable people;
  // Without a grid the alignment follows the field's type: numbers to the right, text to the left,
  // booleans centred.
  ReportLayout fromDataSet = RptLayoutDataSet(people.table, "", kA4);
  std::vector<std::string> fields;
  for (const auto& column : fromDataSet.columns) fields.push_back(column.field);
  // NOTE is a memo, SECRET is invisible.
  EXPECT_EQ(fields, (std::vector<std::string>{"ID", "NAME", "KANA", "OK"}));
  EXPECT_EQ(fromDataSet.columns[0].alignment, Qt::AlignRight);
  EXPECT_EQ(fromDataSet.columns[1].alignment, Qt::AlignLeft);
  EXPECT_EQ(fromDataSet.columns[3].alignment, Qt::AlignHCenter);
  // A 16-character field is wider than a 10-character one.
  EXPECT_GT(fromDataSet.columns[1].width, fromDataSet.columns[0].width);

  // Four of the six are left out, each for another reason: hidden, zero width, a memo field, and a
  // field the data set does not have.
  std::vector<ReportGridColumn> grid = {
      {"NAME", "a", 80, true, Qt::AlignLeft, QFont()},   {"KANA", "hidden", 80, false, Qt::AlignLeft, QFont()},
      {"OK", "zero", 0, true, Qt::AlignLeft, QFont()},   {"NOTE", "memo", 80, true, Qt::AlignLeft, QFont()},
      {"GONE", "no field", 80, true, Qt::AlignLeft, QFont()}, {"ID", "b", 40, true, Qt::AlignRight, QFont("Wingdings")},
  };
  ReportLayout fromGrid = RptLayoutGrid(people.table, grid, "", kA4);
  ASSERT_EQ(fromGrid.columns.size(), 2u);
  EXPECT_EQ(fromGrid.columns[1].field, "ID");
  // Columns left out take no room: ID follows directly on NAME, at 1 + 80 + 5 = 86.
  EXPECT_EQ(fromGrid.columns[1].left, 86);
  // The family name is carried over for a symbol font only; other columns are drawn in the report
  // font, and this stays empty.
  EXPECT_EQ(fromGrid.columns[1].symbolFamily, "Wingdings");
  EXPECT_EQ(fromGrid.columns[0].symbolFamily, "");
}

TEST(ReportPdf, DataSetPrintoutShowsTitleLabelsAndPageNumber) {
  PeopleTable people;
  // Off the first row, so that a report which merely went back to the start would be noticed.
  people.table.Next();
  const int recNo = people.table.RecNo();
  const std::string path = ArtifactPath("report_dataset.pdf");
  RptWritePdf(RptLayoutDataSet(people.table, "Data Printout", kA4), people.table, path);
  EXPECT_EQ(people.table.RecNo(), recNo) << "the report moved the user's row";

  PdfReport pdf(path);
  for (const char* expected : {"Data Printout", "番号", "氏名", "ﾌﾘｶﾞﾅ", "山田太郎", "ｻﾄｳ ｲﾁﾛｳ", "Page: 1"})
    EXPECT_NE(pdf.text.find(expected), std::string::npos) << expected << "\n" << pdf.text;
  // "hidden" is the value of the invisible SECRET, and the text below that of the memo NOTE.
  EXPECT_EQ(pdf.text.find("hidden"), std::string::npos);
  EXPECT_EQ(pdf.text.find("メモ本文"), std::string::npos);
  auto [w, h] = pdf.PageSize();
  EXPECT_LT(w, h) << pdf.info;
  EXPECT_EQ(pdf.Pages(), 1);
  ExpectFontsEmbeddedWithUnicodeMaps(pdf.fonts);

  const std::string png = ArtifactPath("report_dataset");
  // With -singlefile the tool adds ".png" to the name it is given. The size check only shows that
  // a picture of the page came out.
  Shell("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + path + "' '" + png + "'");
  EXPECT_GT(fs::file_size(png + ".png"), 1000u);
}

// A grid as a table view shows it: titles from the header, widths and hidden
// columns from the view.
TEST(ReportPdf, WideGridTurnsLandscapeAndLeavesOutWhatDoesNotFit) {
  PeopleTable people;
  // The model supplies headers and one row for the view; the printed values come from the people
  // table, matched by the field names passed to ReportColumnsOf.
  QStandardItemModel model(1, 5);
  const char16_t* titles[] = {u"氏名", u"隠し", u"ﾌﾘｶﾞﾅ", u"番号", u"済"};
  for (int i = 0; i < 5; ++i) model.setHeaderData(i, Qt::Horizontal, QString::fromUtf16(titles[i]));
  // The column's alignment is expected to come from this cell, in the model's only row.
  model.setData(model.index(0, 3), int(Qt::AlignRight | Qt::AlignVCenter), Qt::TextAlignmentRole);
  QTableView view;
  view.setModel(&model);
  for (int i = 0; i < 5; ++i) view.setColumnWidth(i, 400);
  view.setColumnWidth(3, 60);
  view.setColumnHidden(1, true);
  std::vector<ReportGridColumn> columns = ReportColumnsOf(view, {"NAME", "SECRET", "KANA", "ID", "OK"});
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_FALSE(columns[1].visible);
  EXPECT_EQ(columns[2].title, QString::fromUtf16(u"ﾌﾘｶﾞﾅ"));
  EXPECT_EQ(columns[3].alignment & Qt::AlignHorizontal_Mask, Qt::AlignRight);

  ReportLayout layout = RptLayoutGrid(people.table, columns, ReportTitle(""), kA4);
  ASSERT_EQ(layout.columns.size(), 3u) << "the fifth column passes even a landscape page";
  // The hidden column takes no room, so ID starts after two columns of 400 and their gaps, at 811.
  // The second 400 already ends at 806, past the 718 of portrait; the last would run from 876 to
  // 1276, past the 1048 of landscape.
  EXPECT_EQ(layout.columns[2].left, 1 + 405 + 405);
  const std::string path = ArtifactPath("report_grid.pdf");
  RptWritePdf(layout, people.table, path);
  PdfReport pdf(path);
  auto [w, h] = pdf.PageSize();
  EXPECT_GT(w, h) << pdf.info;
  for (const char* expected : {"Data Printout", "氏名", "ﾌﾘｶﾞﾅ", "番号", "ﾔﾏﾀﾞ ﾀﾛｳ", "Page: 1"})
    EXPECT_NE(pdf.text.find(expected), std::string::npos) << expected << "\n" << pdf.text;
  // The first and third are the titles of the hidden column and of the one that did not fit.
  for (const char* absent : {"隠し", "hidden", "済", "True"})
    EXPECT_EQ(pdf.text.find(absent), std::string::npos) << absent;
  ExpectFontsEmbeddedWithUnicodeMaps(pdf.fonts);
  Shell("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '" + path + "' '" + ArtifactPath("report_grid") + "'");
}

TEST(ReportPdf, LongDataSetRunsOverPagesWithHeadersOnEach) {
  PeopleTable people(150);
  const std::string path = ArtifactPath("report_long.pdf");
  RptWritePdf(RptLayoutDataSet(people.table, Ansi(u"社員一覧"), kA4), people.table, path);
  PdfReport pdf(path);
  ASSERT_GE(pdf.Pages(), 2) << pdf.info;
  const std::string last = "Page: " + std::to_string(pdf.Pages());
  EXPECT_NE(pdf.text.find(last), std::string::npos);
  // The page after the last must not be named, so the printed numbers agree with the count of
  // pages.
  EXPECT_EQ(pdf.text.find("Page: " + std::to_string(pdf.Pages() + 1)), std::string::npos);
  // Every page carries the title and the column header.
  std::size_t titles = 0;
  // Stepping on by one byte is enough to get past the match just counted.
  for (std::size_t at = 0; (at = pdf.text.find("社員一覧", at)) != std::string::npos; ++at) ++titles;
  EXPECT_EQ(titles, static_cast<std::size_t>(pdf.Pages()));
  // The ID of the last row; the title holds no digits.
  EXPECT_NE(pdf.text.find("150"), std::string::npos) << "the last row is printed";
}

// A printer draws at 1200 dpi, the PDF writer at 300: the bands and columns
// land at the same places on the page.
TEST(ReportPdf, PrinterResolutionDoesNotMoveTheBands) {
  PeopleTable people;
  ReportLayout layout = RptLayoutDataSet(people.table, "Data Printout", kA4);
  const std::string viaWriter = ArtifactPath("report_writer.pdf"), viaPrinter = ArtifactPath("report_printer.pdf");
  RptWritePdf(layout, people.table, viaWriter);
  {
    // Lives in its own block so that the printer is gone, and its file finished, before the PDF is
    // read below.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(viaPrinter));
    printer.setPageSize(kA4);
    RptRender(layout, people.table, printer);
  }
  // pdftotext -bbox: <word xMin="..." yMin="..." ...>text</word>
  auto place = [](const std::string& path, const std::string& word) {
    // Finds the word's closing part first and searches backwards for the element it belongs to,
    // whose corner is then read. A word that is not there gives -1, -1. The tool splits text at
    // blanks, so only single words can be looked up.
    std::string html = Shell("pdftotext -bbox '" + path + "' - 2>/dev/null");
    auto at = html.find(">" + word + "</word>");
    if (at == std::string::npos) return std::pair<double, double>{-1, -1};
    auto start = html.rfind("<word", at);
    double x = 0, y = 0;
    std::sscanf(html.c_str() + html.find("xMin=", start), "xMin=\"%lf\" yMin=\"%lf\"", &x, &y);
    return std::pair<double, double>{x, y};
  };
  // One word from each part of the page: the title, the page number, a column label and a row.
  for (std::string word : {"Data", "Page:", "番号", "山田太郎"}) {
    auto [x1, y1] = place(viaWriter, word);
    auto [x2, y2] = place(viaPrinter, word);
    ASSERT_GE(x1, 0) << word;
    // Points, so the two may differ by 1/72 inch at most.
    EXPECT_NEAR(x1, x2, 1.0) << word;
    EXPECT_NEAR(y1, y2, 1.0) << word;
  }
}

TEST(ReportOutput, PrintingWithoutAPrinterIsAnError) {
  // With a printer installed the call below would really print.
  if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "a printer is installed here";
  PeopleTable people;
  try {
    RptPrintDataSet(people.table, "Data Printout", kReportPrint);
    FAIL() << "printing without a printer reported nothing";
  } catch (const classlib::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("No printer"), std::string::npos) << e.what();
  }
  // 7 is neither print nor preview; an unknown mode raises instead of falling back to one of the
  // two.
  EXPECT_THROW(RptPrintDataSet(people.table, "Data Printout", 7), classlib::Exception);
}

TEST(ReportOutput, PreviewShowsTheTitledPrintout) {
  PeopleTable people;
  QString shownTitle;
  // Still -1 afterwards if the timer never found a preview, which tells that apart from a preview
  // without pages.
  int pages = -1;
  // Queued before the call, since RptPrintGrid does not return while the preview is open; the
  // timer runs inside the preview's loop, and reject() ends it.
  QTimer::singleShot(0, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(widget); dialog && dialog->isVisible()) {
        shownTitle = dialog->windowTitle();
        if (auto* view = dialog->findChild<QPrintPreviewWidget*>()) pages = view->pageCount();
        dialog->reject();
      }
  });
  RptPrintGrid(people.table, GridColumns({80, 80}), Ansi(u"一覧"), kReportPreview);
  EXPECT_EQ(shownTitle, QString::fromUtf16(u"一覧"));
  EXPECT_EQ(pages, 1);
}
