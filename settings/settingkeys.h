#pragma once
// The sections and keys of PARVANE.ini as one table: for every key its type,
// the value it fills, its default in the settings window (PARVANECONFIG) and,
// where it differs, in the forwarding program (PARVANEMAIN), and which program
// reads and writes it. The settings window writes its keys in table order.
//
// Texts are CP932 bytes.
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parvane::settings {

// The settings both programs keep, one member a key. The names follow the
// window controls that hold them.
struct ParvaneSettings {
  // [設定]
  bool MailDbSelect = false;     // MAILDBSELECT: the user's standard mail database
  std::string MailDbPath1;       // MAILDBPATH1: server of the mail database
  std::string MailDbPath2;       // MAILDBPATH2: file of the mail database
  bool MailBox = false;          // MAILBOX: store forwarded mails as files
  int Format = 0;                // FORMAT: 0 eml, 1 mbox, 2 custom separator
  std::string CustomSep;         // CUSTOM_SEP
  std::string MailBoxPath;       // MAILBOXPATH: storage folder
  std::string Extension;         // 保存時拡張子
  bool Smtp = false;             // SMTP
  std::string SmtpHost;          // SMTPHOST
  std::string SmtpPort;          // SMTPPORT (decimal text)
  std::string MailFrom;          // MAILFROM (or the legacy RCPTTO, see the readers)
  std::vector<std::string> RcptTo;  // RCPTTOS: one address a line
  std::string RcptTo2;           // タイトルのみRCPTTO: receives a short notice only
  bool Pop3 = false;             // POP3: POP before SMTP
  std::string Pop3Host;          // POP3HOST
  std::string Pop3Port;          // POP3PORT
  std::string Pop3User;          // POP3USER
  std::string Pop3Pass;          // POP3PASS (stored scrambled)
  bool Auth = false;             // AUTH: SMTP AUTH LOGIN
  std::string AuthUser;          // AUTHUSER
  std::string AuthPass;          // AUTHPASS (stored scrambled)
  std::string NotesPath;         // Notes PATH: Notes program folder
  std::string Pass;              // PASS: Notes password (stored scrambled)
  std::string QuoteLineLength;   // 本文折返し桁位置 (written as a number)
  bool BodyOnly = false;         // BODYのみ
  bool BodyRtf = false;          // BODYリッチテキスト添付
  bool BodyHtml = false;         // BODYHTML添付
  bool BodyEncode = false;       // BODY変換
  int EncodeType = 0;            // ENCODETYPE: 0 iso-2022-jp, 1 utf-8(base64)
  bool MimeEncode = false;       // ヘッダMIME変換
  bool AdrEdit = false;          // アドレス整形
  bool HdrEdit = false;          // ヘッダ整形
  bool RcptReport = false;       // 受信確認返信
  bool DispNotif = false;        // 受信確認ヘッダ付加
  bool UseResent = false;        // RESENTヘッダ付加
  bool FileError = false;        // 添付ファイルエラー無視
  bool FileList = false;         // 添付ファイル名リスト付加
  bool RcvdId = false;           // 転送済み文書を記憶して再転送しない
  bool MarkAllRead = false;      // 転送済み文書を既読にする
  bool InternetAdrs = false;     // 公開アドレス帳参照
  std::string AddrServer;        // ADDRSERVER
  bool AdrsName = false;         // アドレス変換で名称を取得
  std::string Ppa;               // PPA変換ルーチンファイル名
  std::string TestMailAdrs;      // TESTMAILADRS (settings window only)
  std::string PpaAfter;          // PPA後処理ルーチンファイル名
  // [送信設定]
  bool Signed = false;           // 送信メールに署名
  std::string SendMailFont;      // 送信メールフォント
  std::string SendMailFontSize;  // 送信メールフォントサイズ
  bool SaveSendMail = false;     // 送信メールを保存する
  bool ReadSendMail = false;     // 送信文書を既読にする
  std::string Mailer;            // MAILER
  // [DEBUG]
  bool Send = false;             // 送信する
  bool Log = false;              // LOG
  bool Sj2jMode = false;         // CB_SJ2J_MODE (forwarding program only; never written)

  bool operator==(const ParvaneSettings&) const = default;
};

// The last abnormal end that was reported ([ABENDLOG]).
struct AbendLog {
  std::string Step;  // step code
  std::string Date;  // "yyyymmdd"
  bool operator==(const AbendLog&) const = default;
};

enum class SettingsSection { Settei, SendSettei, Debug, AbendLog };

enum class SettingType {
  Boolean,
  Integer,
  String,
  List,
  Scrambled,            // a string holding the password scrambled with the key's width
  WrittenIntegerReadString,  // the wrap column: written as a number, read as text
};

enum SettingPrograms : unsigned { kNoProgram = 0, kMainProgram = 1, kConfigProgram = 2, kBothPrograms = 3 };

using SettingField = std::variant<std::monostate, bool ParvaneSettings::*, int ParvaneSettings::*,
                                  std::string ParvaneSettings::*, std::vector<std::string> ParvaneSettings::*>;
// std::monostate as the forwarding program's default: the same as the window's.
using SettingDefault = std::variant<std::monostate, bool, int, std::u16string_view>;

struct SettingKey {
  SettingsSection section;
  std::u16string_view name;
  SettingType type;
  SettingField field;  // std::monostate: a key with no member (RCPTTO, [ABENDLOG])
  SettingDefault configDefault;
  SettingDefault mainDefault;
  unsigned readBy;
  unsigned writtenBy;
  int width = 0;  // of a scrambled key
};

// Every key of 設定, 送信設定 and DEBUG in the order the settings window writes
// them, then ABENDLOG.
std::span<const SettingKey> SettingKeys();

// The section's name as stored.
std::string SectionName(SettingsSection section);
// The key's name as stored.
std::string KeyName(const SettingKey& key);

// The values before anything is read: the initial state of the settings window,
// and of the forwarding program's hidden window.
ParvaneSettings ConfigDefaults();
ParvaneSettings MainDefaults();

}  // namespace parvane::settings
