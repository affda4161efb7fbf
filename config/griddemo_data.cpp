/*
 * Builds the demo's data and grid, then attaches the tools. MakeGridDemo fills the table, lays a
 * model over it and gives that to the grid; InstallGridDemoTools must come after, since the tools
 * need the model in place.
 */
#include "config/griddemo_data.h"

#include "config/enhgridtools.h"
#include "config/griddialogs/enhdatetimepicker.h"
#include "config/griddialogs/enhgridctls.h"
#include "config/griddialogs/gridhooks.h"
#include "platform/classlib/field.h"
#include "platform/text/cp932.h"

namespace parvane::config {

namespace cl = parvane::classlib;

void FillDemoTable(memtable::TjexMemTable& table) {
  table.FieldDefs().Add("ID", cl::TFieldType::ftInteger);
  table.FieldDefs().Add("NAME", cl::TFieldType::ftString, 40);
  table.FieldDefs().Add("KANA", cl::TFieldType::ftString, 20);
  table.FieldDefs().Add("ACTIVE", cl::TFieldType::ftBoolean);
  table.FieldDefs().Add("LEVEL", cl::TFieldType::ftInteger);
  table.FieldDefs().Add("NOTE", cl::TFieldType::ftMemo);
  table.Open();
  // Labels and text values are passed as code page 932 bytes, so the UTF-16 literals are converted
  // first.
  table.FieldByName("NAME")->SetDisplayLabel(text::cp932(u"氏名"));
  table.FieldByName("KANA")->SetDisplayLabel(text::cp932(u"ﾌﾘｶﾞﾅ"));
  struct Person {
    int id;
    const char16_t* name;
    const char16_t* kana;
    int active;  // -1: null
    int level;
    const char* note;
  };
  static const Person kPeople[] = {
      {1, u"山田 太郎", u"ﾔﾏﾀﾞ ﾀﾛｳ", 1, 3, "Likes long walks along the river in the evening"},
      {2, u"佐藤 花子", u"ｻﾄｳ ﾊﾅｺ", 0, 1, "Short"},
      {3, u"Abbot Wilhelmina", u"ｱﾎﾞｯﾄ", 1, 0, ""},
      {4, u"abel", u"ｱﾍﾞﾙ", 0, 2, "Second line\nof a note"},
      {5, u"鈴木 一郎", u"ｽｽﾞｷ ｲﾁﾛｳ", 1, 5, "x"},
      {6, u"Zed", u"ｾﾞｯﾄﾞ", -1, 4, "no flag"},
  };
  for (const Person& p : kPeople) {
    table.Append();
    table.FieldByName("ID")->SetAsInteger(p.id);
    table.FieldByName("NAME")->SetAsString(text::cp932(p.name));
    table.FieldByName("KANA")->SetAsString(text::cp932(p.kana));
    // A negative value skips the assignment, which leaves ACTIVE null in the appended row; Zed's
    // row shows this.
    if (p.active >= 0) table.FieldByName("ACTIVE")->SetAsBoolean(p.active == 1);
    table.FieldByName("LEVEL")->SetAsInteger(p.level);
    table.FieldByName("NOTE")->SetAsString(p.note);
    table.Post();
  }
  // Appending leaves the cursor at the end, so it goes back to the first row.
  table.First();
}

std::unique_ptr<GridDemo> MakeGridDemo(bool editable) {
  auto demo = std::make_unique<GridDemo>();
  FillDemoTable(demo->table);
  // TEnhGridTools links its editors to a TEnhGridEditModel and to no other model class.
  if (editable)
    demo->model = std::make_unique<TEnhGridEditModel>(demo->table);
  else
    demo->model = std::make_unique<TEnhGridModel>(demo->table);
  // One width per field, in the order FillDemoTable defines them. A field added there needs a
  // width here, or the loop reads past the array.
  const int widths[] = {36, 130, 100, 56, 50, 150};
  for (std::size_t i = 0; i < demo->model->ColumnsForEdit().size(); ++i) demo->model->ColumnsForEdit()[i].width = widths[i];
  demo->grid = std::make_unique<TEnhDBGrid>();
  demo->grid->TitleCheck = true;
  demo->grid->SetGridModel(demo->model.get());
  demo->grid->resize(560, 220);
  return demo;
}

void InstallGridDemoTools(GridDemo& demo, ui::UiServices& ui, os::Registry& registry) {
  InstallGridDialogs(*demo.grid, ui);
  // The grid is the parent and deletes the tools, so no pointer is kept.
  auto* tools = new TEnhGridTools(*demo.grid, ui, registry);
  // The callback holds references, so demo and ui must outlive its use.
  tools->EditorHooks().ShowFieldViewer = [&demo, &ui](cl::TField& field, const std::string& caption) {
    TEnhGridCtlsForm(caption, &field, &demo.table, ui).Execute();
  };
  tools->Editors().MakeDatePicker = [](QWidget* parent) { return new TEnhDateTimePicker(parent); };
}

}  // namespace parvane::config
