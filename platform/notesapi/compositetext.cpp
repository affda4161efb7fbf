#include "platform/notesapi/compositetext.h"

#include <algorithm>
#include <vector>

#include "platform/notesapi/compositerecords.h"

namespace parvane::notesapi {
namespace {

// Cell flags of a cell that a span covers.
constexpr BYTE kCoveredBySpan = 0x04 | 0x08;

BYTE byteAt(std::string_view record, size_t offset, BYTE otherwise) {
  return offset < record.size() ? static_cast<BYTE>(record[offset]) : otherwise;
}

class TextLayout {
 public:
  TextLayout(std::string_view delimiter, bool stripTabs)
      : delimiter_(delimiter), separator_(stripTabs ? " " : "\t"), stripTabs_(stripTabs) {}

  void add(WORD signature, std::string_view record) {
    switch (signature) {
      case SIG_CD_TEXT:
        if (record.size() >= 8) text(record.substr(8));
        break;
      case SIG_CD_PARAGRAPH:
        paragraph();
        break;
      case SIG_CD_TABLEBEGIN:
        // A new outermost table: whatever is still open ends first.
        while (!tables_.empty()) endTable();
        tables_.emplace_back();
        break;
      case SIG_CD_NESTEDTABLEBEGIN:
        tables_.emplace_back();
        break;
      case SIG_CD_TABLECELL:
      case SIG_CD_NESTEDTABLECELL:
        cell(record);
        break;
      case SIG_CD_NESTEDTABLEEND:
        if (tables_.size() > 1) endTable();
        break;
      case SIG_CD_TABLEEND:
        while (!tables_.empty()) endTable();
        break;
      default:
        break;
    }
  }

  // The text, with the tables still open at the end of the records laid out.
  std::string finish() {
    while (!tables_.empty()) endTable();
    return std::move(text_);
  }

 private:
  struct Cell {
    BYTE flags = 0;
    std::string text;
  };
  struct Table {
    std::vector<std::vector<Cell>> rows;
    size_t row = 0, column = 0;
    bool hasCell = false;

    Cell& ensure(size_t r, size_t c) {
      if (rows.size() <= r) rows.resize(r + 1);
      if (rows[r].size() <= c) rows[r].resize(c + 1);
      return rows[r][c];
    }
    Cell& current() {
      hasCell = true;
      return ensure(row, column);
    }
  };

  // The current cell of the innermost table (its first cell when none was
  // named yet), or the text outside tables.
  std::string& out() { return tables_.empty() ? text_ : tables_.back().current().text; }

  void text(std::string_view run) {
    tableJustEnded_ = false;
    std::string& to = out();
    for (char ch : run)
      if (!(stripTabs_ && ch == '\t')) to.push_back(ch);
  }

  void paragraph() {
    if (tableJustEnded_) {
      // The table's last row has ended the line already.
      tableJustEnded_ = false;
      return;
    }
    out() += delimiter_;
  }

  // A span is written with its bottom-right cell last; that cell is the one
  // covered, and the text that follows belongs to the top-left cell.
  void cell(std::string_view record) {
    if (tables_.empty() || record.size() < 4) return;
    tableJustEnded_ = false;
    Table& table = tables_.back();
    const size_t row = byteAt(record, 2, 0), column = byteAt(record, 3, 0);
    const BYTE rowSpan = byteAt(record, 14, 1), columnSpan = byteAt(record, 15, 1);
    table.ensure(row, column);
    table.row = row;
    table.column = column;
    if (rowSpan > 1 || columnSpan > 1) {
      const size_t top = row - std::min<size_t>(row, rowSpan - 1);
      const size_t left = column - std::min<size_t>(column, columnSpan - 1);
      const BYTE anchorFlags = table.ensure(top, left).flags;
      table.rows[row][column].flags = anchorFlags;
      table.row = top;
      table.column = left;
    }
    table.current().flags = byteAt(record, 11, 0);
  }

  void endTable() {
    Table table = std::move(tables_.back());
    tables_.pop_back();
    std::string rows = layout(table);
    if (rows.empty()) return;
    std::string& to = out();
    if (!to.empty() && !endsWithBreak(to)) to += delimiter_;
    to += rows;
    tableJustEnded_ = true;
  }

  std::string layout(const Table& table) const {
    std::string out;
    for (const auto& row : table.rows) {
      std::vector<std::string> cells;
      for (const Cell& c : row) {
        if (c.flags & kCoveredBySpan) continue;
        std::string text = c.text;
        while (!delimiter_.empty() && endsWithBreak(text)) text.resize(text.size() - delimiter_.size());
        cells.push_back(std::move(text));
      }
      while (!cells.empty() && cells.back().empty()) cells.pop_back();
      if (cells.empty()) continue;
      for (size_t i = 0; i < cells.size(); ++i) out += (i ? separator_ : std::string()) + cells[i];
      out += delimiter_;
    }
    return out;
  }

  bool endsWithBreak(std::string_view s) const { return s.ends_with(delimiter_); }

  std::string delimiter_, separator_;
  bool stripTabs_;
  std::string text_;
  std::vector<Table> tables_;  // the innermost last
  bool tableJustEnded_ = false;
};

}  // namespace

std::optional<std::string> compositeText(std::string_view records, std::string_view lineDelimiter, bool stripTabs) {
  auto spans = compositeRecords(records);
  if (!spans) return std::nullopt;
  TextLayout layout(lineDelimiter, stripTabs);
  for (const RecordSpan& s : *spans) layout.add(s.signature, records.substr(s.offset, s.length));
  return layout.finish();
}

}  // namespace parvane::notesapi
