/*
 * Shows the settings form, fills it from the stored settings and, on OK, checks the entries and
 * writes them back. The constructor builds the controls, then FormCreate reads the store and Load
 * fills the controls block by block, applies the enabling rules and test-runs the conversion
 * script. Click handlers run through Guard, which turns an exception into a message. BTN_OKClick
 * runs RunChecks and then Save, which writes the ini and the address-book list as one unit under
 * the folder lock. scriptRunning_ and closeWhenIdle_ tie the script test to closing, because
 * window events are still handled while a script runs.
 */
#include "config/configwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "config/adrsnamegrid.h"
#include "memtable/datafiles.h"
#include "platform/classlib/exception.h"
#include "platform/classlib/stringlist.h"
#include "platform/os/lockfile.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"
#include "script/addressscript.h"
#include "settings/password.h"
#include "settings/settingsfile.h"

namespace parvane::config {

namespace cl = parvane::classlib;
namespace fs = std::filesystem;
using mailtext::TSsEditStyle;
using text::cp932;

namespace {

// Widgets hold UTF-16, while the settings, the script engine and the message boxes take CP932
// bytes. This overload decodes CP932; the next one takes u"" literals as they are, so a Japanese
// caption must carry the u prefix or its bytes are read as CP932.
QString Q(const std::string& cp932Text) { return QString::fromStdU16String(text::cp932ToUtf16(cp932Text)); }
QString Q(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }
// The way back from a widget's text to CP932. File names that come from a dialog go through
// Cp932Name instead, which refuses what CP932 cannot hold.
std::string A(const QString& text) { return text::utf16ToCp932(text.toStdU16String()); }

// The conversion test at creation runs before the user can act; a script
// that loops ends here rather than keeping the window from opening.
constexpr std::uint64_t kCreationStepBound = 1'000'000;
// How long the save waits for a forwarding run to let go of the folder.
constexpr std::chrono::milliseconds kLockWait{3000};

std::string ProgramFolder() { return os::programFolder(); }

// A file name of PARVANE.ini (CP932, Windows style, maybe ".\"-relative) as a
// Linux path.
std::string LinuxPath(const std::string& cp932Name) {
  return os::resolveAnsiPath(settings::AppRelativePath(cp932Name));
}

// An empty file gives an empty string and a file that cannot be opened gives nullopt. RestoreBytes
// depends on the difference: it writes the first back as an empty file and removes the path for
// the second.
std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts saved bytes back through a temporary file and a rename.
void RestoreBytes(const std::string& path, const std::optional<std::string>& bytes) {
  if (!bytes) {
    // The error_code form of remove does not throw on a file error, so the failure that led to the
    // restore stays the one that is reported.
    std::error_code ignored;
    fs::remove(path, ignored);
    return;
  }
  // The temporary lies beside its target, hence on the same file system, where a rename can
  // replace the old file in one step.
  std::string temporary = path + ".restore";
  {
    // The inner block ends the stream's life before the rename, so the buffered bytes have been
    // handed over by the time the file takes its final name.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    if (!out) throw cl::Exception(std::string("cannot restore ") + path);
  }
  fs::rename(temporary, path);
}

// trimmed() strips white space at both ends, so a line of blanks or tabs counts as blank. For
// example "  \n\t" gives false and "\n a" gives true.
bool HasNonBlankLine(const QString& text) {
  for (const QString& line : text.split(u'\n'))
    if (!line.trimmed().isEmpty()) return true;
  return false;
}

// Works byte by byte. The second byte of a CP932 character can fall in a..z and is changed too, so
// the result is fit for comparing with an ASCII word, as BTN_FILEOPENClick does, and not for use
// as a path.
std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A Linux (UTF-8) file name as CP932 for PARVANE.ini; nullopt when a
// character has no CP932 code and the name would not read back.
std::optional<std::string> Cp932Name(const std::string& utf8) {
  std::u16string wide = QString::fromStdString(utf8).toStdU16String();
  for (char16_t c : wide)
    if (!text::cp932CanEncode(c)) return std::nullopt;
  return text::utf16ToCp932(wide);
}

// The form's scroll area asks for the whole form: the window takes that size
// wherever the screen has room for it.
class FormScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  // QScrollArea's own hint is capped at a multiple of the font height, which would open the window
  // smaller than the form. This one returns the form's full hint plus the frame on both sides, and
  // PlaceOnScreen cuts it down where the screen requires.
  QSize sizeHint() const override {
    const int frame = 2 * frameWidth();
    return widget() ? widget()->sizeHint() + QSize(frame, frame) : QScrollArea::sizeHint();
  }
};

// Room a window manager may take for the title bar and the frame.
constexpr int kDecorationHeight = 40;
// PlaceOnScreen takes both values off the free area before it sizes the window: 1920 x 1080 leaves
// 1904 x 1040 for the contents.
constexpr int kDecorationWidth = 16;

// The text a host field must show whole, and a port field's widest value.
constexpr const char* kHostSample = "smtp.example.co.jp.";
constexpr const char* kPortSample = "655350";

// Sets a lower limit only, so the layout may still stretch the field; NarrowTo below pins the
// width instead. Both measure once, in the font the edit has at the call, which is why
// BuildControls sets the window's font before it creates any field.
void WidenFor(QLineEdit* edit, const char* sample) {
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString::fromLatin1(sample)) + 16);
}

void NarrowTo(QLineEdit* edit, const char* sample) {
  edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString::fromLatin1(sample)) + 16);
}

}  // namespace

// Splits the way a string list does: a final line break ends the last line and does not start
// another. "a\r\nb\r\n" becomes "a\nb\n", splits into "a", "b" and "", and the last one is
// dropped, leaving two lines. Empty text gives no lines, while a single "\n" gives one empty line.
std::vector<QString> MemoLines(const QString& text) {
  std::vector<QString> lines;
  if (text.isEmpty()) return lines;
  QString normal = text;
  // The pair has to be replaced before the lone CR; the other way round, "\r\n" would turn into
  // two line breaks and add an empty line.
  normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  for (const QString& line : normal.split(u'\n')) lines.push_back(line);
  if (normal.endsWith(u'\n')) lines.pop_back();
  return lines;
}

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(title, parent) {
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    // Fills row by row. With three items in two columns, items 0 and 1 share row 0 and item 2
    // starts row 1. columns must not be zero.
    layout->addWidget(button, i / columns, i % columns);
    buttons_.push_back(button);
    // clicked does not fire on setChecked, so SetItemIndex never reaches OnClick. OnClick is
    // looked up at the click, which lets the owner assign it after construction.
    connect(button, &QRadioButton::clicked, this, [this] {
      if (OnClick) OnClick();
    });
  }
}

// The index is the button's position in the item list. -1 means nothing is chosen; Collect turns
// that into 0 before saving.
int TRadioGroup::ItemIndex() const {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

// An index outside the list is ignored and the present choice stays. Checking one button clears
// its siblings, because radio buttons under one parent exclude each other.
void TRadioGroup::SetItemIndex(int index) {
  if (index >= 0 && index < static_cast<int>(buttons_.size())) buttons_[index]->setChecked(true);
}

// Gives the script engine its first source. It remains the source until LoadScriptSource replaces
// it, and EditScript writes whatever source is held into a new file when the named one does not
// exist. The lines are kept as UTF-16 and handed out in CP932.
std::vector<std::string> TFRM_PARVANE_CONFIG::SampleScript() {
  const char16_t* lines[] = {
      u"// アドレス変換ルーチン: NotesAddress を変換して result に返します",
      u"var",
      u"  i: integer;",
      u"  S, WK_DOMAIN, WK_DOMAIN2: string;",
      u"begin",
      u"  S := NotesAddress;",
      u"  WK_DOMAIN := 'example.co.jp';   // 自社のインターネットドメイン",
      u"  WK_DOMAIN2 := 'DOMAIN';          // 自社のNotesドメイン",
      u"  S := StringReplace(S, '@LocalDomain', '@' + WK_DOMAIN, rfReplaceAll);",
      u"  if Pos('Taro Yamada', S) > 0 then",
      u"  begin",
      u"    // この人のアドレスは変換しない",
      u"  end",
      u"  else",
      u"  begin",
      u"    // S := StringReplace(S, 'CN=', '', rfReplaceAll);",
      u"    // S := StringReplace(S, 'CU=', '', rfReplaceAll);",
      u"    // S := StringReplace(S, '@' + WK_DOMAIN2, '@' + WK_DOMAIN, rfReplaceAll);",
      u"    // S := StringReplace(S, '/O=', '.', rfReplaceAll);  組織をサブドメインに",
      u"    // S := StringReplace(S, ' ', '_', rfReplaceAll);",
      u"    // if Pos('@' + WK_DOMAIN, S) = 0 then S := S + '@' + WK_DOMAIN;",
      u"    // S := StringReplace(S, '.@', '.', rfReplaceAll);",
      u"  end;",
      u"  if (Pos('@', S) = 0) or (Pos('@' + WK_DOMAIN2, S) > 0) then",
      u"    S := GetEMailAddress(S);",
      u"  result := S;",
      u"end;",
  };
  std::vector<std::string> out;
  for (const char16_t* line : lines) out.push_back(cp932(line));
  return out;
}

TFRM_PARVANE_CONFIG::TFRM_PARVANE_CONFIG(ui::UiServices& ui, QWidget* parent)
    : QWidget(parent),
      ui_(ui),
      adrsName_(std::make_unique<memtable::TjexMemTable>()),
      poorPascal_(std::make_unique<script::TPoorPascal>()) {
  setObjectName("TFRM_PARVANE_CONFIG");
  // The store must be configured and the engine must have its services and source before
  // FormCreate, which reads the settings and runs the conversion test. BuildControls comes before
  // it too, since Load writes straight into the controls.
  settings::ConfigureSettingsStore(store_);
  poorPascal_->SetUiServices(ui_);
  for (const std::string& line : SampleScript()) poorPascal_->Source().Add(line);
  BuildControls();
  FormCreate();
}

TFRM_PARVANE_CONFIG::~TFRM_PARVANE_CONFIG() {
  // The edits lose the focus while Qt destroys the children: they must
  // neither check nor report into this half-destroyed window then.
  for (TSsEdit* edit : edits_) {
    edit->OnError = nullptr;
    edit->Core().Loading = true;
  }
  // The grid's model observes the table; it goes first.
  if (DBG_ADRSNAME) DBG_ADRSNAME->setModel(nullptr);
  adrsModel_.reset();
}

// Registers the new field in edits_ as well as creating it. FormCreate uses that list to hold the
// fields in their loading state, and the destructor uses it to silence them, so a TSsEdit made
// without this helper has to be added by hand.
TSsEdit* TFRM_PARVANE_CONFIG::Edit(const char* name, QWidget* parent, bool enterMovesOn) {
  auto* edit = new TSsEdit(parent);
  edit->setObjectName(name);
  edit->GoNextOnEnterKey = enterMovesOn;
  edit->OnError = [this](const std::exception& e) { ui_.ShowException(e); };
  edits_.push_back(edit);
  return edit;
}

// Puts groups 1 to 5 in the left column, 6 to 9 in the right one and the bar below the scroll
// area. The click handlers are connected at the end, when the controls they touch exist.
void TFRM_PARVANE_CONFIG::BuildControls() {
  setWindowTitle(Q(u"Parvane 環境設定"));
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  QFont font;
  // The window's own font first; the free Japanese gothics where it is missing.
  font.setFamilies({Q(u"ＭＳ Ｐゴシック"), "IPAPGothic", "IPAGothic", "Noto Sans CJK JP", "Noto Sans JP"});
  font.setPointSize(9);
  setFont(font);

  // The groups sit in a form that scrolls when the screen is too small for
  // it; the bottom bar stays below it, on the screen.
  auto* outer = new QVBoxLayout(this);
  auto* form = new QWidget;
  form->setObjectName("PNL_FORM");
  auto* root = new QHBoxLayout(form);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  root->addLayout(left);
  root->addLayout(right);
  auto check = [this](const char* name, std::u16string_view caption, QWidget* parent) {
    auto* box = new QCheckBox(Q(caption), parent);
    box->setObjectName(name);
    return box;
  };
  auto label = [](std::u16string_view caption, QWidget* parent) { return new QLabel(Q(caption), parent); };
  auto button = [](const char* name, std::u16string_view caption, QWidget* parent) {
    auto* b = new QPushButton(Q(caption), parent);
    b->setObjectName(name);
    return b;
  };
  // The limits are passed as text. The two fields that pass false for zeroDisplay, wrap column and
  // font size, accept 0 as their minimum, and Collect stores their empty text as "0"; the two
  // ports start at 1.
  auto numeric = [](TSsEdit* edit, int digits, const char* min, const char* max, Qt::Alignment align,
                    bool zeroDisplay) {
    edit->Core().EditOption.EditStyle = TSsEditStyle::esNumeric;
    edit->Core().EditOption.Length.MaxLength = digits;
    edit->Core().MinValue = min;
    edit->Core().MaxValue = max;
    edit->Core().ZeroDisplay = zeroDisplay;
    edit->setAlignment(align);
  };

  // 1. Mail database.
  auto* mailDb = new QGroupBox(this);
  auto* g = new QGridLayout(mailDb);
  CB_MAILDBSELECT = check("CB_MAILDBSELECT", u"標準のメールボックス(ノーツロケーションの設定)を使用", mailDb);
  g->addWidget(CB_MAILDBSELECT, 0, 0, 1, 4);
  g->addWidget(label(u"メールDB", mailDb), 1, 0);
  g->addWidget(label(u"サーバー", mailDb), 1, 1);
  EDT_MAILDBPATH1 = Edit("EDT_MAILDBPATH1", mailDb, true);
  WidenFor(EDT_MAILDBPATH1, kHostSample);
  g->addWidget(EDT_MAILDBPATH1, 1, 2);
  g->addWidget(label(u"ファイル名", mailDb), 2, 1);
  EDT_MAILDBPATH2 = Edit("EDT_MAILDBPATH2", mailDb, true);
  g->addWidget(EDT_MAILDBPATH2, 2, 2);
  left->addWidget(mailDb);

  // 2. Storage.
  auto* storage = new QGroupBox(this);
  g = new QGridLayout(storage);
  CB_MAILBOX = check("CB_MAILBOX", u"ファイル保管", storage);
  g->addWidget(CB_MAILBOX, 0, 0);
  // The item order is part of the stored data: the index is saved as Format, and ApplyFormatRule
  // takes index 2 for the custom format. New items belong at the end.
  RG_FORMAT = new TRadioGroup(Q(u"形式"), {Q(u"eml形式(1ﾒｰﾙ1ﾌｧｲﾙ)"), Q(u"mbox形式"), Q(u"カスタム")}, 2, storage);
  RG_FORMAT->setObjectName("RG_FORMAT");
  g->addWidget(RG_FORMAT, 1, 0, 1, 2);
  PNL_CUSTOM = new QWidget(storage);
  PNL_CUSTOM->setObjectName("PNL_CUSTOM");
  auto* customRow = new QHBoxLayout(PNL_CUSTOM);
  customRow->setContentsMargins(0, 0, 0, 0);
  customRow->addWidget(label(u"区切り文字列 : ", PNL_CUSTOM));
  EDT_CUSTOM_SEP = new TSs2Edit(PNL_CUSTOM);
  EDT_CUSTOM_SEP->setObjectName("EDT_CUSTOM_SEP");
  EDT_CUSTOM_SEP->OnError = [this](const std::exception& e) { ui_.ShowException(e); };
  // This field is of another class than Edit() creates, so its error handler and its place in
  // edits_ are set here.
  edits_.push_back(EDT_CUSTOM_SEP);
  customRow->addWidget(EDT_CUSTOM_SEP);
  g->addWidget(PNL_CUSTOM, 2, 0, 1, 2);
  g->addWidget(label(u"保管先", storage), 3, 0);
  EDT_MAILBOXPATH = Edit("EDT_MAILBOXPATH", storage, true);
  g->addWidget(EDT_MAILBOXPATH, 3, 1);
  g->addWidget(label(u"拡張子", storage), 4, 0);
  EDT_KAKUCYOUSI = Edit("EDT_KAKUCYOUSI", storage, true);
  EDT_KAKUCYOUSI->Core().EditOption.Length.MaxLength = 3;
  g->addWidget(EDT_KAKUCYOUSI, 4, 1);
  left->addWidget(storage);

  // 3. SMTP.
  auto* smtp = new QGroupBox(this);
  g = new QGridLayout(smtp);
  CB_SMTP = check("CB_SMTP", u"SMTPサーバへの送信", smtp);
  g->addWidget(CB_SMTP, 0, 0, 1, 2);
  g->addWidget(label(u"SMTPサーバ", smtp), 1, 0);
  EDT_SMTPHOST = Edit("EDT_SMTPHOST", smtp, true);
  g->addWidget(EDT_SMTPHOST, 1, 1);
  g->addWidget(label(u"ポート", smtp), 1, 2);
  EDT_SMTPPORT = Edit("EDT_SMTPPORT", smtp);
  numeric(EDT_SMTPPORT, 5, "1", "65535", Qt::AlignRight, true);
  WidenFor(EDT_SMTPHOST, kHostSample);
  NarrowTo(EDT_SMTPPORT, kPortSample);
  g->addWidget(EDT_SMTPPORT, 1, 3);
  g->addWidget(label(u"MAIL FROM", smtp), 2, 0);
  EDT_MAILFROM = Edit("EDT_MAILFROM", smtp, true);
  g->addWidget(EDT_MAILFROM, 2, 1, 1, 3);
  g->addWidget(label(u"RCPT TO", smtp), 3, 0);
  MEMO_RCPTTO = new QPlainTextEdit(smtp);
  MEMO_RCPTTO->setObjectName("MEMO_RCPTTO");
  MEMO_RCPTTO->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MEMO_RCPTTO->setFixedHeight(48);
  g->addWidget(MEMO_RCPTTO, 3, 1, 1, 3);
  g->addWidget(label(u"ﾀｲﾄﾙのみ送付先", smtp), 4, 0);
  EDT_RCPTTO2 = Edit("EDT_RCPTTO2", smtp, true);
  g->addWidget(EDT_RCPTTO2, 4, 1, 1, 3);
  left->addWidget(smtp);

  // 4. POP before SMTP and 5. SMTP AUTH.
  auto* pop = new QGroupBox(this);
  g = new QGridLayout(pop);
  CB_POP3 = check("CB_POP3", u"POP before SMTP", pop);
  g->addWidget(CB_POP3, 0, 0, 1, 2);
  g->addWidget(label(u"POPサーバ", pop), 1, 0);
  EDT_POP3HOST = Edit("EDT_POP3HOST", pop);
  g->addWidget(EDT_POP3HOST, 1, 1);
  g->addWidget(label(u"ポート", pop), 1, 2);
  EDT_POP3PORT = Edit("EDT_POP3PORT", pop);
  numeric(EDT_POP3PORT, 5, "1", "65535", Qt::AlignRight, true);
  WidenFor(EDT_POP3HOST, kHostSample);
  NarrowTo(EDT_POP3PORT, kPortSample);
  g->addWidget(EDT_POP3PORT, 1, 3);
  g->addWidget(label(u"ユーザID", pop), 2, 0);
  EDT_POP3USER = Edit("EDT_POP3USER", pop);
  g->addWidget(EDT_POP3USER, 2, 1);
  g->addWidget(label(u"パスワード", pop), 2, 2);
  EDT_POP3PASS = Edit("EDT_POP3PASS", pop);
  EDT_POP3PASS->Core().EditOption.Length.MaxLength = 20;
  EDT_POP3PASS->setEchoMode(QLineEdit::Password);
  g->addWidget(EDT_POP3PASS, 2, 3);
  CB_AUTH = check("CB_AUTH", u"SMTP AUTH", pop);
  g->addWidget(CB_AUTH, 3, 0, 1, 2);
  g->addWidget(label(u"ユーザID", pop), 4, 0);
  EDT_AUTHUSER = Edit("EDT_AUTHUSER", pop);
  g->addWidget(EDT_AUTHUSER, 4, 1);
  g->addWidget(label(u"パスワード", pop), 4, 2);
  EDT_AUTHPASS = Edit("EDT_AUTHPASS", pop);
  EDT_AUTHPASS->Core().EditOption.Length.MaxLength = 20;
  EDT_AUTHPASS->setEchoMode(QLineEdit::Password);
  g->addWidget(EDT_AUTHPASS, 4, 3);
  left->addWidget(pop);

  // 6. Basic settings.
  auto* basic = new QGroupBox(Q(u"基本設定"), this);
  g = new QGridLayout(basic);
  g->addWidget(label(u"Notes導入ﾌｫﾙﾀﾞ", basic), 0, 0);
  EDT_NOTES_PATH = Edit("EDT_NOTES_PATH", basic, true);
  g->addWidget(EDT_NOTES_PATH, 0, 1, 1, 2);
  BTN_FILEOPEN = button("BTN_FILEOPEN", u"参照", basic);
  g->addWidget(BTN_FILEOPEN, 0, 3);
  g->addWidget(label(u"Notesﾊﾟｽﾜｰﾄﾞ", basic), 1, 0);
  EDT_PASS = Edit("EDT_PASS", basic, true);
  EDT_PASS->Core().EditOption.Length.MaxLength = 30;
  EDT_PASS->setEchoMode(QLineEdit::Password);
  g->addWidget(EDT_PASS, 1, 1);
  g->addWidget(label(u"本文折返し桁位置", basic), 2, 0);
  EDT_QuoteLineLength = Edit("EDT_QuoteLineLength", basic);
  numeric(EDT_QuoteLineLength, 4, "0", "9999", Qt::AlignCenter, false);
  g->addWidget(EDT_QuoteLineLength, 2, 1);
  g->addWidget(label(u"（空白時は折り返し無し）", basic), 2, 2, 1, 2);
  // Each entry points at the member to fill, so one loop can create the boxes and place them in
  // table order.
  struct BoxSpec {
    QCheckBox** box;
    const char* name;
    const char16_t* caption;
  };
  const BoxSpec boxes[] = {
      {&CB_BODYONLY, "CB_BODYONLY", u"本文のみ転送する(添付ファイルは転送しない)"},
      {&CB_BODYHTML, "CB_BODYHTML", u"本文をHTMLで添付する"},
      {&CB_BODYRTF, "CB_BODYRTF", u"本文をリッチテキストで添付する"},
      {&CB_BODYENCODE, "CB_BODYENCODE", u"本文のJIS Encodeを行う(半角カナは全角カナになる)(iso-2022-jp時のみ)"},
      {&CB_MIMEENCODE, "CB_MIMEENCODE", u"ヘッダのMIME Encodeを行う"},
      {&CB_ADR_EDIT, "CB_ADR_EDIT", u"ヘッダ部アドレスを1アドレス1行に編集する"},
      {&CB_HDR_EDIT, "CB_HDR_EDIT", u"ヘッダ部件名を1行76桁に編集する"},
      {&CB_RCPTREPORT, "CB_RCPTREPORT", u"受信確認を返信する"},
      {&CB_DispNotif, "CB_DispNotif", u"Disposition-Notification-Toヘッダを付加する"},
      {&CB_USERESENT, "CB_USERESENT", u"Resent-XXXヘッダを付加する"},
      {&CB_FILEERROR, "CB_FILEERROR", u"添付ファイルの扱いのエラーは無視する"},
      {&CB_FILELIST, "CB_FILELIST", u"添付ファイルのファイル名リストを付加する"},
      {&CB_RCVD_ID, "CB_RCVD_ID", u"転送済み文書を記憶して再転送しない"},
      {&CB_MarkAllRead, "CB_MarkAllRead", u"転送済み文書を既読にする"},
  };
  // Rows 0 to 2 hold the folder, password and wrap column. The fourteen boxes take rows 3 to 16,
  // and row is then 17, where the encoding group goes; another table entry moves that group down
  // by itself.
  int row = 3;
  for (const BoxSpec& spec : boxes) {
    *spec.box = check(spec.name, spec.caption, basic);
    g->addWidget(*spec.box, row++, 0, 1, 4);
  }
  // The index is what gets stored as EncodeType: 0 for iso-2022-jp, 1 for utf-8. Reordering the
  // items would change the meaning of saved settings.
  RG_ENCODETYPE = new TRadioGroup(Q(u"転送メールのエンコード"), {"iso-2022-jp", "utf-8(base64)"}, 2, basic);
  RG_ENCODETYPE->setObjectName("RG_ENCODETYPE");
  g->addWidget(RG_ENCODETYPE, row, 0, 1, 4);
  right->addWidget(basic);

  // 7. Address conversion.
  auto* conversion = new QGroupBox(Q(u"アドレス変換設定"), this);
  g = new QGridLayout(conversion);
  CB_INTERNETADRS = check("CB_INTERNETADRS", u"公開アドレス帳のインターネットアドレスを参照する", conversion);
  g->addWidget(CB_INTERNETADRS, 0, 0, 1, 4);
  g->addWidget(label(u"アドレス帳サーバー", conversion), 1, 0);
  EDT_ADDRSERVER = Edit("EDT_ADDRSERVER", conversion, true);
  WidenFor(EDT_ADDRSERVER, kHostSample);
  EDT_ADDRSERVER->setToolTip(Q(u"空白ならメールボックスと同じサーバとなります"));
  g->addWidget(EDT_ADDRSERVER, 1, 1, 1, 3);
  LBL_ADRSNAME = label(u"公開ｱﾄﾞﾚｽ帳対象ﾌｧｲﾙ名", conversion);
  LBL_ADRSNAME->setObjectName("LBL_ADRSNAME");
  g->addWidget(LBL_ADRSNAME, 2, 0);
  auto* grid = new TEnhGridView(conversion);
  grid->setObjectName("DBG_ADRSNAME");
  grid->setFixedHeight(64);
  // Load casts this pointer back to TEnhGridView, so the object stored here must be of that class.
  // The grid has no model until Load has read the list file.
  DBG_ADRSNAME = grid;
  g->addWidget(DBG_ADRSNAME, 2, 1, 1, 3);
  CB_ADRS_NAME = check("CB_ADRS_NAME", u"アドレス変換でアドレス帳から名称を取得する", conversion);
  g->addWidget(CB_ADRS_NAME, 3, 0, 1, 4);
  g->addWidget(label(u"PPA変換ﾙｰﾁﾝ", conversion), 4, 0);
  EDT_PPA = new QLineEdit("PPAADRS.txt", conversion);
  EDT_PPA->setObjectName("EDT_PPA");
  g->addWidget(EDT_PPA, 4, 1);
  BTN_PPAEDIT = button("BTN_PPAEDIT", u"編集", conversion);
  g->addWidget(BTN_PPAEDIT, 4, 2);
  BTN_PPAOPEN = button("BTN_PPAOPEN", u"参照", conversion);
  g->addWidget(BTN_PPAOPEN, 4, 3);
  g->addWidget(label(u"変換前", conversion), 5, 0);
  EDT_MAILADRS_B = new QLineEdit("CN=Taro Yamada/O=Example", conversion);
  EDT_MAILADRS_B->setObjectName("EDT_MAILADRS_B");
  g->addWidget(EDT_MAILADRS_B, 5, 1, 1, 2);
  BTN_TESTPPA = button("BTN_TESTPPA", u"変換ﾃｽﾄ", conversion);
  g->addWidget(BTN_TESTPPA, 5, 3);
  g->addWidget(label(u"変換後", conversion), 6, 0);
  // Output only: RunConversionTest writes the converted address here, and Collect does not read
  // it.
  EDT_MAILADRS_A = new QLineEdit(conversion);
  EDT_MAILADRS_A->setObjectName("EDT_MAILADRS_A");
  EDT_MAILADRS_A->setReadOnly(true);
  EDT_MAILADRS_A->setFrame(false);
  EDT_MAILADRS_A->setFocusPolicy(Qt::NoFocus);
  g->addWidget(EDT_MAILADRS_A, 6, 1, 1, 3);
  right->addWidget(conversion);

  // 8. After-processing.
  auto* after = new QGroupBox(Q(u"転送後処理"), this);
  g = new QGridLayout(after);
  g->addWidget(label(u"PPA後処理ﾙｰﾁﾝ", after), 0, 0);
  EDT_PPAAfter = new QLineEdit("PPAAfter.txt", after);
  EDT_PPAAfter->setObjectName("EDT_PPAAfter");
  g->addWidget(EDT_PPAAfter, 0, 1);
  BTN_PPAAfterEDIT = button("BTN_PPAAfterEDIT", u"編集", after);
  g->addWidget(BTN_PPAAfterEDIT, 0, 2);
  BTN_PPAAfterOPEN = button("BTN_PPAAfterOPEN", u"参照", after);
  g->addWidget(BTN_PPAAfterOPEN, 0, 3);
  right->addWidget(after);

  // 9. Sending into Notes.
  auto* send = new QGroupBox(this);
  g = new QGridLayout(send);
  CB_SIGNED = check("CB_SIGNED", u"送信メールに署名", send);
  g->addWidget(CB_SIGNED, 0, 0);
  g->addWidget(label(u"送信メールフォント", send), 1, 0);
  EDT_SENDMAILFONT = new QLineEdit(send);
  EDT_SENDMAILFONT->setObjectName("EDT_SENDMAILFONT");
  g->addWidget(EDT_SENDMAILFONT, 1, 1);
  g->addWidget(label(u"サイズ", send), 1, 2);
  EDT_SENDMAILFONTSIZE = Edit("EDT_SENDMAILFONTSIZE", send);
  numeric(EDT_SENDMAILFONTSIZE, 5, "0", "72", Qt::AlignRight, false);
  g->addWidget(EDT_SENDMAILFONTSIZE, 1, 3);
  CB_SAVESENDMAIL = check("CB_SAVESENDMAIL", u"送信メールを保存する", send);
  g->addWidget(CB_SAVESENDMAIL, 2, 0);
  CB_READSENDMAIL = check("CB_READSENDMAIL", u"送信文書を既読にする", send);
  g->addWidget(CB_READSENDMAIL, 2, 1);
  CB_SEND = check("CB_SEND", u"送信する", send);
  g->addWidget(CB_SEND, 2, 2);
  g->addWidget(label(u"$Mailer", send), 3, 0);
  EDT_MAILER = Edit("EDT_MAILER", send);
  EDT_MAILER->setToolTip(Q(u"空白時はParvaneのバージョン。入力時は、固定で、Lotus Notes Release 7.0　等"));
  g->addWidget(EDT_MAILER, 3, 1, 1, 3);
  right->addWidget(send);

  // Tight rows: the whole form fits a 1080-line screen.
  for (QGroupBox* box : form->findChildren<QGroupBox*>()) {
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
      grid->setVerticalSpacing(2);
      grid->setContentsMargins(6, 4, 6, 4);
    }
  }
  root->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(4);
  right->setSpacing(4);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->setSpacing(4);
  auto* area = new FormScrollArea(this);
  area->setObjectName("SCB_FORM");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  // With no horizontal bar, a vertical bar would cover part of the form's width; PlaceOnScreen
  // widens the window by the bar's width to make up for it.
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(form);
  formArea_ = area;
  outer->addWidget(area);

  // 10. Bottom bar.
  auto* bar = new QHBoxLayout;
  CB_DEBUG = check("CB_DEBUG", u"デバッグログの作成", this);
  bar->addWidget(CB_DEBUG);
  BTN_OK = button("BTN_OK", u"設定", this);
  bar->addWidget(BTN_OK);
  BTN_DELETEADRS = button("BTN_DELETEADRS", u"内部アドレス変換テーブルのクリア", this);
  bar->addWidget(BTN_DELETEADRS);
  bar->addStretch();
  outer->addLayout(bar);
  left->addStretch();
  right->addStretch();

  // Wiring: every handler runs guarded.
  auto on = [this](QAbstractButton* b, void (TFRM_PARVANE_CONFIG::*handler)()) {
    connect(b, &QAbstractButton::clicked, this, [this, handler] { Guard([&] { (this->*handler)(); }); });
  };
  on(CB_MAILDBSELECT, &TFRM_PARVANE_CONFIG::ApplyMailDbRule);
  on(CB_MAILBOX, &TFRM_PARVANE_CONFIG::ApplyStorageRule);
  RG_FORMAT->OnClick = [this] { Guard([&] { ApplyFormatRule(); }); };
  on(CB_SMTP, &TFRM_PARVANE_CONFIG::ApplySmtpRule);
  on(CB_POP3, &TFRM_PARVANE_CONFIG::ApplyPop3Rule);
  on(CB_AUTH, &TFRM_PARVANE_CONFIG::ApplyAuthRule);
  on(BTN_OK, &TFRM_PARVANE_CONFIG::BTN_OKClick);
  on(BTN_FILEOPEN, &TFRM_PARVANE_CONFIG::BTN_FILEOPENClick);
  on(BTN_PPAEDIT, &TFRM_PARVANE_CONFIG::BTN_PPAEDITClick);
  on(BTN_PPAAfterEDIT, &TFRM_PARVANE_CONFIG::BTN_PPAAfterEDITClick);
  on(BTN_PPAOPEN, &TFRM_PARVANE_CONFIG::BTN_PPAOPENClick);
  on(BTN_PPAAfterOPEN, &TFRM_PARVANE_CONFIG::BTN_PPAAfterOPENClick);
  on(BTN_TESTPPA, &TFRM_PARVANE_CONFIG::BTN_TESTPPAClick);
  on(BTN_DELETEADRS, &TFRM_PARVANE_CONFIG::BTN_DELETEADRSClick);
}

// Takes the form's full size where it fits, otherwise cuts the height and lets the form scroll.
// With 1024 lines free there is room for 984: a hint of 1000 is cut to 984, or to the window's
// minimum height if that is larger, and the width grows by the scroll bar.
void TFRM_PARVANE_CONFIG::PlaceOnScreen(const QRect& available) {
  // Style and layout must be settled first, or sizeHint could answer for fonts and spacings not
  // yet applied.
  ensurePolished();
  layout()->activate();
  QSize size = sizeHint();
  const int roomHeight = available.height() - kDecorationHeight;
  if (size.height() > roomHeight) {
    size.setHeight(std::max(roomHeight, minimumSizeHint().height()));
    size.rwidth() += formArea_->verticalScrollBar()->sizeHint().width();
  }
  size.setWidth(std::min(size.width(), available.width() - kDecorationWidth));
  setFixedSize(size);
  // Centred, but never with its title or its bottom bar off the free area.
  QPoint topLeft = available.center() - QPoint(size.width() / 2, (size.height() + kDecorationHeight) / 2);
  topLeft.setX(std::max(available.left(), topLeft.x()));
  topLeft.setY(std::max(available.top(), topLeft.y()));
  move(topLeft);
}

// An exception ends the action at the point where it was thrown and control returns to the caller
// as usual, so code after a Guard call cannot assume that the action finished. Only types derived
// from std::exception are caught.
void TFRM_PARVANE_CONFIG::Guard(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    ui_.ShowException(error);
  }
}

// Each step of the creation is guarded on its own: a value refused, a damaged
// list or a failing script shows its error and the remaining keys and the
// lock still follow, so a later save never writes defaults over keys that
// were not read.
void TFRM_PARVANE_CONFIG::FormCreate() {
  ui_.SetTitle(A(windowTitle()));
  settings::ParvaneSettings s = settings::ConfigDefaults();
  // If the read throws, the assignment does not take place and Load shows the defaults.
  Guard([&] { s = settings::ReadConfigSettings(store_); });
  // Raised around the whole of Load, so that stored values are put in without the checks meant for
  // typed input. Load guards its own blocks, so a refused value does not keep the flag from being
  // lowered again.
  for (TSsEdit* edit : edits_) edit->Core().Loading = true;
  Load(s);
  for (TSsEdit* edit : edits_) edit->Core().Loading = false;
}

// Within a block, a failure skips the controls after it in that block only; the grouping therefore
// decides how much is lost. Rules are called by hand after the values are in, because setChecked
// fires no click handler.
void TFRM_PARVANE_CONFIG::Load(const settings::ParvaneSettings& s) {
  auto put = [](TSsEdit* edit, const std::string& value) { edit->SetTextCp932(value); };
  Guard([&] {
    CB_MAILDBSELECT->setChecked(s.MailDbSelect);
    put(EDT_MAILDBPATH1, s.MailDbPath1);
    put(EDT_MAILDBPATH2, s.MailDbPath2);
    ApplyMailDbRule();
  });
  Guard([&] {
    CB_MAILBOX->setChecked(s.MailBox);
    RG_FORMAT->SetItemIndex(s.Format);
    put(EDT_CUSTOM_SEP, s.CustomSep);
    put(EDT_MAILBOXPATH, s.MailBoxPath);
    put(EDT_KAKUCYOUSI, s.Extension);
    ApplyStorageRule();
  });
  Guard([&] {
    CB_SMTP->setChecked(s.Smtp);
    put(EDT_SMTPHOST, s.SmtpHost);
    put(EDT_SMTPPORT, s.SmtpPort);
    put(EDT_MAILFROM, s.MailFrom);
    QStringList lines;
    for (const std::string& line : s.RcptTo) lines << Q(line);
    MEMO_RCPTTO->setPlainText(lines.join('\n'));
    put(EDT_RCPTTO2, s.RcptTo2);
  });
  Guard([&] {
    CB_POP3->setChecked(s.Pop3);
    put(EDT_POP3HOST, s.Pop3Host);
    put(EDT_POP3PORT, s.Pop3Port);
    put(EDT_POP3USER, s.Pop3User);
    put(EDT_POP3PASS, s.Pop3Pass);
    // Runs only once CB_POP3 holds its stored value, because with SMTP off the rule unchecks that
    // box. ApplyPop3Rule then sets the fields from the state that results.
    ApplySmtpRule();
    ApplyPop3Rule();
  });
  Guard([&] {
    CB_AUTH->setChecked(s.Auth);
    put(EDT_AUTHUSER, s.AuthUser);
    put(EDT_AUTHPASS, s.AuthPass);
    ApplyAuthRule();
  });
  Guard([&] {
    put(EDT_NOTES_PATH, s.NotesPath);
    put(EDT_PASS, s.Pass);
    put(EDT_QuoteLineLength, s.QuoteLineLength);
    CB_BODYONLY->setChecked(s.BodyOnly);
    CB_BODYRTF->setChecked(s.BodyRtf);
    CB_BODYHTML->setChecked(s.BodyHtml);
    CB_BODYENCODE->setChecked(s.BodyEncode);
    RG_ENCODETYPE->SetItemIndex(s.EncodeType);
    CB_MIMEENCODE->setChecked(s.MimeEncode);
    CB_ADR_EDIT->setChecked(s.AdrEdit);
    CB_HDR_EDIT->setChecked(s.HdrEdit);
    CB_RCPTREPORT->setChecked(s.RcptReport);
    CB_DispNotif->setChecked(s.DispNotif);
    CB_USERESENT->setChecked(s.UseResent);
    CB_FILEERROR->setChecked(s.FileError);
    CB_FILELIST->setChecked(s.FileList);
    CB_RCVD_ID->setChecked(s.RcvdId);
    CB_MarkAllRead->setChecked(s.MarkAllRead);
    CB_INTERNETADRS->setChecked(s.InternetAdrs);
    put(EDT_ADDRSERVER, s.AddrServer);
  });
  Guard([&] {
    std::string da1 = os::resolvePath(os::joinPath(ProgramFolder(), memtable::kAdrsNameFile));
    if (os::fileExists(da1)) {
      memtable::SetupAdrsNameTable(*adrsName_, memtable::AdrsNameUse::Settings);
      adrsName_->LoadCsvFile(da1);
      adrsName_->First();
      // Set only after the file has loaded. Save writes the list only when this is true, so a list
      // that failed to load is not overwritten with an empty or partial table.
      adrsNameOpen_ = true;
      std::vector<GridColumn> columns = {
          {"CHK", Q(u"対象"), 32, Qt::AlignCenter},
          {"PATH", Q(u"ﾌｧｲﾙ名"), 114},
          {"TITLE", Q(u"ﾀｲﾄﾙ"), 116},
      };
      // The model loads its rows in its constructor, so the table has to be filled first.
      // adrsModel_ keeps the ownership and the view only borrows the model, which is why the
      // destructor detaches it.
      adrsModel_ = std::make_unique<AdrsNameModel>(*adrsName_, std::move(columns), "CHK");
      static_cast<TEnhGridView*>(DBG_ADRSNAME)->SetGridModel(adrsModel_.get());
    } else {
      LBL_ADRSNAME->setEnabled(false);
    }
  });
  Guard([&] {
    CB_ADRS_NAME->setChecked(s.AdrsName);
    EDT_PPA->setText(Q(s.Ppa));
    EDT_MAILADRS_B->setText(Q(s.TestMailAdrs));
  });
  Guard([&] {
    std::string path = settings::AppRelativePath(A(EDT_PPA->text()));
    if (os::fileExists(os::resolveAnsiPath(path))) LoadScriptSource(path);
  });
  // Needs the two blocks before it: the test takes the script name from EDT_PPA and the address
  // from EDT_MAILADRS_B.
  Guard([&] { RunConversionTest(kCreationStepBound); });
  Guard([&] {
    EDT_PPAAfter->setText(Q(s.PpaAfter));
    CB_SIGNED->setChecked(s.Signed);
    EDT_SENDMAILFONT->setText(Q(s.SendMailFont));
    put(EDT_SENDMAILFONTSIZE, s.SendMailFontSize);
    CB_SAVESENDMAIL->setChecked(s.SaveSendMail);
    CB_READSENDMAIL->setChecked(s.ReadSendMail);
    put(EDT_MAILER, s.Mailer);
    CB_SEND->setChecked(s.Send);
    CB_DEBUG->setChecked(s.Log);
  });
}

// Asks for the password the form was loaded with and returns whether the window may be used. An
// empty stored password lets the user in without a question; cancelling gives false silently, a
// wrong answer gives false after a message. The field is read as it stands, so call this before it
// can be edited.
bool TFRM_PARVANE_CONFIG::Unlock() {
  std::string pass = EDT_PASS->TextCp932();
  if (pass.empty()) return true;
  std::string answer;
  if (!ui_.PasswordQuery(A(windowTitle()), cp932(u"現在のパスワードを入力して下さい"), answer)) return false;
  if (answer != pass) {
    ui_.MessageBox(cp932(u"パスワードが間違っています"), cp932(u"ｴﾗｰ"), ui::MB_OK);
    return false;
  }
  return true;
}

// Choosing the standard mailbox switches both manual fields off. Their text stays in place and is
// still saved.
void TFRM_PARVANE_CONFIG::ApplyMailDbRule() {
  bool on = !CB_MAILDBSELECT->isChecked();
  EDT_MAILDBPATH1->setEnabled(on);
  EDT_MAILDBPATH2->setEnabled(on);
}

void TFRM_PARVANE_CONFIG::ApplyStorageRule() {
  bool on = CB_MAILBOX->isChecked();
  RG_FORMAT->setEnabled(on);
  EDT_MAILBOXPATH->setEnabled(on);
  EDT_KAKUCYOUSI->setEnabled(on);
  // The separator field depends on this check box as well as on the format, so its rule has to be
  // run again here.
  ApplyFormatRule();
}

void TFRM_PARVANE_CONFIG::ApplyFormatRule() {
  // Both conditions count: with storage off, the separator stays disabled even when the custom
  // format is chosen.
  EDT_CUSTOM_SEP->setEnabled(CB_MAILBOX->isChecked() && RG_FORMAT->ItemIndex() == 2);
}

// POP before SMTP and SMTP AUTH make sense only with SMTP, so switching it off also unticks them.
// Switching it on again enables the boxes but does not bring the ticks back.
void TFRM_PARVANE_CONFIG::ApplySmtpRule() {
  bool on = CB_SMTP->isChecked();
  EDT_SMTPHOST->setEnabled(on);
  CB_POP3->setEnabled(on);
  CB_AUTH->setEnabled(on);
  if (!on) {
    CB_POP3->setChecked(false);
    CB_AUTH->setChecked(false);
    // setChecked above does not run the click handlers, so without these calls the user and
    // password fields would stay enabled under an unticked box.
    ApplyPop3Rule();
    ApplyAuthRule();
  }
  bool host = EDT_SMTPHOST->isEnabled();
  EDT_SMTPPORT->setEnabled(host);
  EDT_MAILFROM->setEnabled(host);
  MEMO_RCPTTO->setEnabled(host);
  EDT_RCPTTO2->setEnabled(host);
}

// The host field leads and the other three copy its isEnabled, which is also false while a parent
// widget is disabled.
void TFRM_PARVANE_CONFIG::ApplyPop3Rule() {
  EDT_POP3HOST->setEnabled(CB_POP3->isChecked());
  bool host = EDT_POP3HOST->isEnabled();
  EDT_POP3PORT->setEnabled(host);
  EDT_POP3USER->setEnabled(host);
  EDT_POP3PASS->setEnabled(host);
}

void TFRM_PARVANE_CONFIG::ApplyAuthRule() {
  EDT_AUTHUSER->setEnabled(CB_AUTH->isChecked());
  EDT_AUTHPASS->setEnabled(EDT_AUTHUSER->isEnabled());
}

// Shows the message first and moves the focus afterwards, so that the user returns to the field in
// question. A null focus leaves it where it was.
void TFRM_PARVANE_CONFIG::Fail(const std::u16string& message, QWidget* focus) {
  ui_.MessageBox(cp932(message), cp932(u"エラー"), ui::MB_OK | ui::MB_ICONERROR);
  if (focus) focus->setFocus();
}

// Stops at the first failure, so the user sees one message at a time, and writes nothing. Fail
// returns no value; the comma expression after it makes the function return false. Fields of a
// feature that is switched off are not required.
bool TFRM_PARVANE_CONFIG::RunChecks() {
  auto empty = [](TSsEdit* edit) { return edit->TextCp932().empty(); };
  // Only the file name is required here; an empty server name passes.
  if (!CB_MAILDBSELECT->isChecked() && empty(EDT_MAILDBPATH2))
    return Fail(u"メールDBファイル名を指定して下さい", EDT_MAILDBPATH2), false;
  if (!CB_MAILBOX->isChecked() && !CB_SMTP->isChecked())
    return Fail(u"保管かSMTPのどちらかは指定して下さい", CB_MAILBOX), false;
  if (CB_MAILBOX->isChecked() && empty(EDT_MAILBOXPATH)) return Fail(u"保管先を指定して下さい", EDT_MAILBOXPATH), false;
  if (CB_SMTP->isChecked() && empty(EDT_SMTPHOST)) return Fail(u"SMTPサーバを指定して下さい", EDT_SMTPHOST), false;
  if (CB_SMTP->isChecked() && empty(EDT_MAILFROM)) return Fail(u"MAIL FROMを指定して下さい", EDT_MAILFROM), false;
  // A memo of blank lines names no recipient, so it counts as empty.
  if (CB_SMTP->isChecked() && !HasNonBlankLine(MEMO_RCPTTO->toPlainText()) && empty(EDT_RCPTTO2))
    return Fail(u"RCPT TO、タイトルのみ送付先のどちらかまたは両方を指定して下さい", MEMO_RCPTTO), false;
  if (CB_POP3->isChecked() && empty(EDT_POP3HOST)) return Fail(u"POPサーバを指定して下さい", EDT_POP3HOST), false;
  if (CB_POP3->isChecked() && empty(EDT_POP3USER)) return Fail(u"ユーザIDを指定して下さい", EDT_POP3USER), false;
  if (CB_AUTH->isChecked() && empty(EDT_AUTHUSER)) return Fail(u"ユーザIDを指定して下さい", EDT_AUTHUSER), false;
  if (empty(EDT_NOTES_PATH)) return Fail(u"Notes導入フォルダを指定して下さい", EDT_NOTES_PATH), false;
  // resolveAnsiPath matches every component in any case.
  std::string notesExe = LinuxPath(EDT_NOTES_PATH->TextCp932() + "\\Notes.exe");
  if (!os::fileExists(notesExe))
    return Fail(u"Notes導入フォルダにNotes.exeが見つかりません", EDT_NOTES_PATH), false;
  if (empty(EDT_PASS)) return Fail(u"Notesパスワードを指定して下さい", EDT_PASS), false;
  // A password the store cannot hold is refused here, before anything is written.
  const std::pair<TSsEdit*, int> passwords[] = {{EDT_POP3PASS, 20}, {EDT_AUTHPASS, 20}, {EDT_PASS, 30}};
  for (const auto& [edit, width] : passwords) {
    try {
      // The encoded result is dropped; the call is made only to see whether it throws. Other
      // exceptions go on to Guard.
      settings::EncodePassword(edit->TextCp932(), width);
    } catch (const settings::EPasswordTooLong& e) {
      ui_.MessageBox(e.message(), cp932(u"エラー"), ui::MB_OK | ui::MB_ICONERROR);
      edit->setFocus();
      return false;
    }
  }
  return true;
}

// The counterpart of Load: a new setting needs a line in both, or saving will replace the stored
// value with the default. Disabled fields are read too, so switching a feature off does not lose
// its host or user name.
settings::ParvaneSettings TFRM_PARVANE_CONFIG::Collect() const {
  settings::ParvaneSettings s = settings::ConfigDefaults();
  auto t = [](const TSsEdit* e) { return e->TextCp932(); };
  s.MailDbSelect = CB_MAILDBSELECT->isChecked();
  s.MailDbPath1 = t(EDT_MAILDBPATH1);
  s.MailDbPath2 = t(EDT_MAILDBPATH2);
  s.MailBox = CB_MAILBOX->isChecked();
  // With no button chosen ItemIndex is -1, which is stored as 0, the first format.
  s.Format = std::max(0, RG_FORMAT->ItemIndex());
  s.CustomSep = t(EDT_CUSTOM_SEP);
  s.MailBoxPath = t(EDT_MAILBOXPATH);
  s.Extension = t(EDT_KAKUCYOUSI);
  s.Smtp = CB_SMTP->isChecked();
  s.SmtpHost = t(EDT_SMTPHOST);
  s.SmtpPort = t(EDT_SMTPPORT);
  s.MailFrom = t(EDT_MAILFROM);
  // The defaults may already hold recipients, and the loop below appends, so the list is emptied
  // first.
  s.RcptTo.clear();
  for (const QString& line : MemoLines(MEMO_RCPTTO->toPlainText())) s.RcptTo.push_back(A(line));
  s.RcptTo2 = t(EDT_RCPTTO2);
  s.Pop3 = CB_POP3->isChecked();
  s.Pop3Host = t(EDT_POP3HOST);
  s.Pop3Port = t(EDT_POP3PORT);
  s.Pop3User = t(EDT_POP3USER);
  s.Pop3Pass = t(EDT_POP3PASS);
  s.Auth = CB_AUTH->isChecked();
  s.AuthUser = t(EDT_AUTHUSER);
  s.AuthPass = t(EDT_AUTHPASS);
  s.NotesPath = t(EDT_NOTES_PATH);
  s.Pass = t(EDT_PASS);
  // The wrap column is written as a number: an empty field is 0.
  s.QuoteLineLength = t(EDT_QuoteLineLength).empty() ? "0" : t(EDT_QuoteLineLength);
  s.BodyOnly = CB_BODYONLY->isChecked();
  s.BodyRtf = CB_BODYRTF->isChecked();
  s.BodyHtml = CB_BODYHTML->isChecked();
  s.BodyEncode = CB_BODYENCODE->isChecked();
  s.EncodeType = std::max(0, RG_ENCODETYPE->ItemIndex());
  s.MimeEncode = CB_MIMEENCODE->isChecked();
  s.AdrEdit = CB_ADR_EDIT->isChecked();
  s.HdrEdit = CB_HDR_EDIT->isChecked();
  s.RcptReport = CB_RCPTREPORT->isChecked();
  s.DispNotif = CB_DispNotif->isChecked();
  s.UseResent = CB_USERESENT->isChecked();
  s.FileError = CB_FILEERROR->isChecked();
  s.FileList = CB_FILELIST->isChecked();
  s.RcvdId = CB_RCVD_ID->isChecked();
  s.MarkAllRead = CB_MarkAllRead->isChecked();
  s.InternetAdrs = CB_INTERNETADRS->isChecked();
  s.AddrServer = t(EDT_ADDRSERVER);
  s.AdrsName = CB_ADRS_NAME->isChecked();
  s.Ppa = A(EDT_PPA->text());
  s.TestMailAdrs = A(EDT_MAILADRS_B->text());
  s.PpaAfter = A(EDT_PPAAfter->text());
  s.Signed = CB_SIGNED->isChecked();
  s.SendMailFont = A(EDT_SENDMAILFONT->text());
  s.SendMailFontSize = t(EDT_SENDMAILFONTSIZE).empty() ? "0" : t(EDT_SENDMAILFONTSIZE);
  s.SaveSendMail = CB_SAVESENDMAIL->isChecked();
  s.ReadSendMail = CB_READSENDMAIL->isChecked();
  s.Mailer = t(EDT_MAILER);
  s.Send = CB_SEND->isChecked();
  s.Log = CB_DEBUG->isChecked();
  return s;
}

// Save reports failure by throwing. In that case saved_ stays as it was, neither the success
// message nor OnFinished follows, and Guard shows the error with the window still open for another
// try.
void TFRM_PARVANE_CONFIG::BTN_OKClick() {
  if (scriptRunning_) return;
  if (!RunChecks()) return;
  Save();
  saved_ = true;
  ui_.MessageBox(cp932(u"設定しました"), cp932(u"完了"), ui::MB_OK | ui::MB_ICONINFORMATION);
  if (OnFinished) OnFinished();
}

// All or nothing across PARVANE.ini and PARVANE.da1: the ini changes are held
// in one file scope and committed last; when that fails the list file gets
// its old bytes back. The forwarding run's lock keeps a run from reading or
// rewriting either file in between.
void TFRM_PARVANE_CONFIG::Save() {
  settings::ParvaneSettings s = Collect();
  // Waits up to three seconds. Without the lock the function throws before either file has been
  // touched. The lock is declared ahead of the file scope and so is destroyed after it, which
  // keeps the folder held until the scope has ended.
  std::optional<os::FolderLock> lock = os::FolderLock::take(ProgramFolder(), kLockWait);
  if (!lock) throw cl::Exception(u"転送処理の実行中のため設定を書き込めません。しばらくしてから再度実行して下さい");
  std::string da1 = os::resolvePath(os::joinPath(ProgramFolder(), memtable::kAdrsNameFile));
  // Read under the lock, so these are the bytes the file holds right before this save changes it.
  std::optional<std::string> oldDa1 = adrsNameOpen_ ? ReadBytes(da1) : std::nullopt;
  settings::TIniReg::FileScope scope(store_.BackEnd());
  settings::WriteConfigSettings(store_, s);
  if (adrsNameOpen_) {
    // A row still being edited, such as a box just ticked, is not yet part of the stored rows.
    // Posting it first puts the change into the saved list.
    if (adrsName_->State() != cl::TDataSetState::dsBrowse) adrsName_->Post();
    adrsName_->SaveCsvFile(da1, memtable::kDataFileSaveFlags);
  }
  try {
    scope.Commit();
  } catch (...) {
    if (adrsNameOpen_) RestoreBytes(da1, oldDa1);
    // Thrown on after the restore, so that BTN_OKClick does not go on to report success.
    throw;
  }
}

void TFRM_PARVANE_CONFIG::BTN_FILEOPENClick() {
  std::string folder = EDT_NOTES_PATH->TextCp932();
  // A field holding just "Notes.exe", in any case, is taken as the file itself; anything else is
  // taken as a folder. ".\Notes" becomes ".\Notes\Notes.exe".
  std::string initial = UpperAscii(folder) != "NOTES.EXE" ? folder + "\\Notes.exe" : folder;
  std::string picked = LinuxPath(initial);
  // picked goes in as the suggested file and comes back as the chosen one. The pattern spells out
  // both cases of each letter because file names on Linux are case-sensitive.
  if (!ui_.OpenFileDialog(cp932(u"Notes.exeを選択して下さい"), "Notes.exe|[Nn][Oo][Tt][Ee][Ss].[Ee][Xx][Ee]",
                          fs::path(picked).parent_path().string(), picked))
    return;
  // Only the folder is kept, since RunChecks adds the program name again. The field is left
  // unchanged when the name cannot be written in CP932.
  std::optional<std::string> name = Cp932Name(fs::path(picked).parent_path().string());
  if (!name) {
    Fail(u"選択したファイルの名前には設定ファイルに保存できない文字が含まれています", EDT_NOTES_PATH);
    return;
  }
  EDT_NOTES_PATH->SetTextCp932(*name);
}

// Reads into a local list and hands it over only when the whole file was read, so a failure leaves
// the former source in place. The error is reported here and not passed on; callers then continue
// with that former source.
void TFRM_PARVANE_CONFIG::LoadScriptSource(const std::string& path) {
  try {
    cl::TStringList lines;
    script::ReadScriptFile(path, lines);
    poorPascal_->SetSource(lines);
  } catch (const std::exception&) {
    ui_.MessageBox(cp932(u"PPAアドレス変換ルーチンファイル(") + path + cp932(u")の読み込みに失敗しました"),
                   A(windowTitle()), ui::MB_OK);
  }
}

void TFRM_PARVANE_CONFIG::EditScript(QLineEdit* edit, bool afterProcessing) {
  if (scriptRunning_) return;
  // Changes the current folder of the whole process, not only of this call, and throws if the
  // folder cannot be entered.
  fs::current_path(ProgramFolder());
  std::string path = LinuxPath(A(edit->text()));
  if (!os::fileExists(path)) {
    cl::TStringList lines;
    if (afterProcessing) {
      // The after-processing script's own start; the address-conversion text
      // held for the test stays as it is.
      lines.Add("begin");
      lines.Add("end;");
    } else {
      // The source held now is the sample or the script loaded last, so the new file starts from a
      // full conversion routine. Later edits to the file are picked up because RunConversionTest
      // reads it again on each run.
      lines.Assign(poorPascal_->Source());
    }
    lines.SaveToFile(path);
  }
  ui_.OpenDocument(path);
}

void TFRM_PARVANE_CONFIG::BTN_PPAEDITClick() { EditScript(EDT_PPA, false); }
void TFRM_PARVANE_CONFIG::BTN_PPAAfterEDITClick() { EditScript(EDT_PPAAfter, true); }

void TFRM_PARVANE_CONFIG::PickScript(QLineEdit* edit, bool addressConversion) {
  if (scriptRunning_) return;
  // Serves as input and output: the dialog gets the present file as its suggestion and leaves the
  // choice in the same variable.
  std::string picked = LinuxPath(A(edit->text()));
  if (!ui_.OpenFileDialog(cp932(u"PPAルーチンの入ったファイルを選択して下さい"), "", ProgramFolder(), picked)) return;
  std::optional<std::string> name = Cp932Name(picked);
  if (!name) {
    Fail(u"選択したファイルの名前には設定ファイルに保存できない文字が含まれています", edit);
    return;
  }
  // The field must be set before the test below, which reads the script name from EDT_PPA and not
  // from a parameter.
  edit->setText(Q(*name));
  if (addressConversion) {
    if (os::fileExists(picked)) LoadScriptSource(*name);
    // The user asked for this run, so it gets the step limit for user scripts and not the
    // shorter-lived check's kCreationStepBound.
    RunConversionTest(script::kUserScriptStepBound);
  }
}

void TFRM_PARVANE_CONFIG::BTN_PPAOPENClick() { PickScript(EDT_PPA, true); }
void TFRM_PARVANE_CONFIG::BTN_PPAAfterOPENClick() { PickScript(EDT_PPAAfter, false); }

void TFRM_PARVANE_CONFIG::BTN_TESTPPAClick() { RunConversionTest(script::kUserScriptStepBound); }

// Covers the push buttons only; check boxes and text fields stay usable during a run. A new push
// button has to be added to this list, or it can be clicked while a script is running.
void TFRM_PARVANE_CONFIG::SetButtonsEnabled(bool on) {
  for (QPushButton* b : {BTN_OK, BTN_DELETEADRS, BTN_FILEOPEN, BTN_PPAEDIT, BTN_PPAOPEN, BTN_TESTPPA,
                         BTN_PPAAfterEDIT, BTN_PPAAfterOPEN})
    b->setEnabled(on);
}

// The interpreter processes window events at every statement; while it runs
// the buttons are off and closing waits, so nothing frees it mid-run.
void TFRM_PARVANE_CONFIG::RunConversionTest(std::uint64_t maxSteps) {
  // Since events are handled during a run, a second call could arrive inside the first one; it is
  // dropped here.
  if (scriptRunning_) return;
  std::string path = settings::AppRelativePath(A(EDT_PPA->text()));
  // Read again for each test, so changes saved in an editor take effect. When the file does not
  // exist, the source already held is run.
  if (os::fileExists(os::resolveAnsiPath(path))) LoadScriptSource(path);
  // The callback returns each address unchanged, so the test works without an address book behind
  // it.
  script::AddressScriptHost host(*poorPascal_, [](const std::string& address) { return address; });
  scriptRunning_ = true;
  SetButtonsEnabled(false);
  // Undoes the running state on every way out, by return or by exception; a flag left set would
  // block saving, testing and closing from then on.
  struct Restore {
    TFRM_PARVANE_CONFIG* window;
    ~Restore() {
      window->scriptRunning_ = false;
      window->SetButtonsEnabled(true);
      // Queued, so the close is handled by the event loop after this function has returned and not
      // while the engine and host are still on the stack.
      if (window->closeWhenIdle_) QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    }
  } restore{this};
  std::string result;
  try {
    result = host.Run(A(EDT_MAILADRS_B->text()), maxSteps);
  } catch (...) {
    // A run stopped because the window closes ends quietly.
    if (closeWhenIdle_) return;
    throw;
  }
  // Reached only after a successful run; when the script fails, the field keeps its former text.
  EDT_MAILADRS_A->setText(Q(result));
}

void TFRM_PARVANE_CONFIG::BTN_DELETEADRSClick() {
  std::string da2 = os::resolvePath(os::joinPath(ProgramFolder(), memtable::kAdrsFile));
  // With no table file there is nothing to clear, and the click ends without a message.
  if (!os::fileExists(da2)) return;
  std::error_code ignored;
  fs::remove(da2, ignored);
  ui_.MessageBox(cp932(u"内部アドレス変換テーブルをクリアしました"), cp932(u"情報"), ui::MB_OK | ui::MB_ICONINFORMATION);
}

// A close during a run takes two passes. The first sets closeWhenIdle_, stops the script and
// refuses the event; Restore in RunConversionTest then queues another close, which finds
// scriptRunning_ false and is accepted.
void TFRM_PARVANE_CONFIG::closeEvent(QCloseEvent* event) {
  if (scriptRunning_) {
    // The run ends at its next statement; the window closes after it.
    closeWhenIdle_ = true;
    poorPascal_->Terminate();
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace parvane::config
