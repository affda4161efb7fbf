/*
 * Describes each stored setting as a row of one constant table and builds complete sets of default
 * values from it. A row ties a section and key name to a member of ParvaneSettings through a
 * member pointer, so code that walks the table can fill or store a setting without naming it. The
 * default builders visit each row, choose between its two defaults and assign the chosen one
 * through that pointer. Names and text defaults are UTF-16 in the table and become CP932 on the
 * way out.
 */
#include "settings/settingkeys.h"

#include <array>

#include "platform/text/cp932.h"

namespace parvane::settings {
namespace {

using S = ParvaneSettings;
using T = SettingType;
constexpr auto Settei = SettingsSection::Settei;
constexpr auto SendSettei = SettingsSection::SendSettei;
constexpr auto Debug = SettingsSection::Debug;
constexpr auto Abend = SettingsSection::AbendLog;
// As the forwarding program's default: take the window's default. It is a typed constant so that a
// row can initialise the variant with it directly.
constexpr std::monostate same{};
// The same empty alternative in two other columns: as the field, a key without a member; as the
// window's default, a list, which starts empty.
constexpr std::monostate none{};
// The program columns are bit masks, 1 for the forwarding program and 2 for the settings window,
// so both is 3; test them with &, not ==.
constexpr unsigned both = kBothPrograms;

// The Notes address on which the settings window tests the address-conversion
// script until the user gives another.
constexpr std::u16string_view kSampleNotesName = u"CN=Taro Yamada/OU=Sales/O=Example/C=JP";

// Columns: section, key, type, member, window default, forwarding default, readers, writers and,
// for scrambled keys, the width in bytes. The row order is the order in which the window writes,
// so moving a row changes the written file. A default must have the kind its member needs: false
// for a bool, 0 for an int, a u"" literal for text. A scrambled key needs its width, since an
// omitted one is 0 and leaves no room for a password. Changing a width also changes the longest
// password accepted.
const std::array kKeys = {
    // Section 設定
    SettingKey{Settei, u"MAILDBSELECT", T::Boolean, &S::MailDbSelect, true, same, both, kConfigProgram},
    SettingKey{Settei, u"MAILDBPATH1", T::String, &S::MailDbPath1, u"", same, both, kConfigProgram},
    SettingKey{Settei, u"MAILDBPATH2", T::String, &S::MailDbPath2, u"", same, both, kConfigProgram},
    SettingKey{Settei, u"MAILBOX", T::Boolean, &S::MailBox, false, same, both, kConfigProgram},
    SettingKey{Settei, u"FORMAT", T::Integer, &S::Format, 0, same, both, kConfigProgram},
    SettingKey{Settei, u"CUSTOM_SEP", T::String, &S::CustomSep, u".", same, both, kConfigProgram},
    SettingKey{Settei, u"MAILBOXPATH", T::String, &S::MailBoxPath, u"", same, both, kConfigProgram},
    SettingKey{Settei, u"保存時拡張子", T::String, &S::Extension, u"eml", u"", both, kConfigProgram},
    SettingKey{Settei, u"SMTP", T::Boolean, &S::Smtp, false, true, both, kConfigProgram},
    SettingKey{Settei, u"SMTPHOST", T::String, &S::SmtpHost, u"", same, both, kConfigProgram},
    SettingKey{Settei, u"SMTPPORT", T::String, &S::SmtpPort, u"25", same, both, kConfigProgram},
    SettingKey{Settei, u"MAILFROM", T::String, &S::MailFrom, u"", same, both, kConfigProgram},
    // The legacy single address: read when MAILFROM is empty, always written empty.
    SettingKey{Settei, u"RCPTTO", T::String, none, u"", same, both, kConfigProgram},
    SettingKey{Settei, u"RCPTTOS", T::List, &S::RcptTo, none, same, both, kConfigProgram},
    SettingKey{Settei, u"タイトルのみRCPTTO", T::String, &S::RcptTo2, u"", same, both, kConfigProgram},
    SettingKey{Settei, u"POP3", T::Boolean, &S::Pop3, false, same, both, kConfigProgram},
    SettingKey{Settei, u"POP3HOST", T::String, &S::Pop3Host, u"", same, both, kConfigProgram},
    SettingKey{Settei, u"POP3PORT", T::String, &S::Pop3Port, u"110", same, both, kConfigProgram},
    SettingKey{Settei, u"POP3USER", T::String, &S::Pop3User, u"", same, both, kConfigProgram},
    SettingKey{Settei, u"POP3PASS", T::Scrambled, &S::Pop3Pass, u"", same, both, kConfigProgram, 20},
    SettingKey{Settei, u"AUTH", T::Boolean, &S::Auth, false, same, both, kConfigProgram},
    SettingKey{Settei, u"AUTHUSER", T::String, &S::AuthUser, u"", same, both, kConfigProgram},
    SettingKey{Settei, u"AUTHPASS", T::Scrambled, &S::AuthPass, u"", same, both, kConfigProgram, 20},
    SettingKey{Settei, u"Notes PATH", T::String, &S::NotesPath, u"Notes.exe", same, both, kConfigProgram},
    SettingKey{Settei, u"PASS", T::Scrambled, &S::Pass, u"", same, both, kConfigProgram, 30},
    SettingKey{Settei, u"本文折返し桁位置", T::WrittenIntegerReadString, &S::QuoteLineLength, u"", u"0", both,
               kConfigProgram},
    SettingKey{Settei, u"BODYのみ", T::Boolean, &S::BodyOnly, false, same, both, kConfigProgram},
    SettingKey{Settei, u"BODYリッチテキスト添付", T::Boolean, &S::BodyRtf, false, same, both, kConfigProgram},
    SettingKey{Settei, u"BODYHTML添付", T::Boolean, &S::BodyHtml, true, same, both, kConfigProgram},
    SettingKey{Settei, u"BODY変換", T::Boolean, &S::BodyEncode, false, same, both, kConfigProgram},
    SettingKey{Settei, u"ENCODETYPE", T::Integer, &S::EncodeType, 1, 0, both, kConfigProgram},
    SettingKey{Settei, u"ヘッダMIME変換", T::Boolean, &S::MimeEncode, true, same, both, kConfigProgram},
    SettingKey{Settei, u"アドレス整形", T::Boolean, &S::AdrEdit, false, same, both, kConfigProgram},
    SettingKey{Settei, u"ヘッダ整形", T::Boolean, &S::HdrEdit, false, same, both, kConfigProgram},
    SettingKey{Settei, u"受信確認返信", T::Boolean, &S::RcptReport, false, same, both, kConfigProgram},
    SettingKey{Settei, u"受信確認ヘッダ付加", T::Boolean, &S::DispNotif, false, same, both, kConfigProgram},
    SettingKey{Settei, u"RESENTヘッダ付加", T::Boolean, &S::UseResent, true, same, both, kConfigProgram},
    SettingKey{Settei, u"添付ファイルエラー無視", T::Boolean, &S::FileError, true, same, both, kConfigProgram},
    SettingKey{Settei, u"添付ファイル名リスト付加", T::Boolean, &S::FileList, true, same, both, kConfigProgram},
    SettingKey{Settei, u"転送済み文書を記憶して再転送しない", T::Boolean, &S::RcvdId, false, same, both,
               kConfigProgram},
    SettingKey{Settei, u"転送済み文書を既読にする", T::Boolean, &S::MarkAllRead, true, same, both, kConfigProgram},
    SettingKey{Settei, u"公開アドレス帳参照", T::Boolean, &S::InternetAdrs, false, same, both, kConfigProgram},
    SettingKey{Settei, u"ADDRSERVER", T::String, &S::AddrServer, u"", same, both, kConfigProgram},
    SettingKey{Settei, u"アドレス変換で名称を取得", T::Boolean, &S::AdrsName, false, same, both, kConfigProgram},
    SettingKey{Settei, u"PPA変換ルーチンファイル名", T::String, &S::Ppa, u"PPAADRS.txt", same, both, kConfigProgram},
    SettingKey{Settei, u"TESTMAILADRS", T::String, &S::TestMailAdrs, kSampleNotesName, u"", kConfigProgram,
               kConfigProgram},
    SettingKey{Settei, u"PPA後処理ルーチンファイル名", T::String, &S::PpaAfter, u"PPAAfter.txt", same, both,
               kConfigProgram},
    // Section 送信設定: sending a mail file into Notes
    SettingKey{SendSettei, u"送信メールに署名", T::Boolean, &S::Signed, false, same, both, kConfigProgram},
    SettingKey{SendSettei, u"送信メールフォント", T::String, &S::SendMailFont, u"", same, both, kConfigProgram},
    SettingKey{SendSettei, u"送信メールフォントサイズ", T::String, &S::SendMailFontSize, u"10", same, both,
               kConfigProgram},
    SettingKey{SendSettei, u"送信メールを保存する", T::Boolean, &S::SaveSendMail, true, same, both, kConfigProgram},
    SettingKey{SendSettei, u"送信文書を既読にする", T::Boolean, &S::ReadSendMail, false, same, both, kConfigProgram},
    SettingKey{SendSettei, u"MAILER", T::String, &S::Mailer, u"", same, both, kConfigProgram},
    // Section DEBUG
    SettingKey{Debug, u"送信する", T::Boolean, &S::Send, true, same, both, kConfigProgram},
    SettingKey{Debug, u"LOG", T::Boolean, &S::Log, false, same, both, kConfigProgram},
    SettingKey{Debug, u"CB_SJ2J_MODE", T::Boolean, &S::Sj2jMode, false, same, kMainProgram, kNoProgram},
    // Section ABENDLOG: the forwarding program's own record of its last abnormal end
    SettingKey{Abend, u"STEP", T::String, none, u"", same, kMainProgram, kMainProgram},
    SettingKey{Abend, u"DATE", T::String, none, u"", same, kMainProgram, kMainProgram},
};

// Puts the default into the member it belongs to.
void applyDefault(ParvaneSettings& s, const SettingKey& key, const SettingDefault& def) {
  // The visitor is instantiated once for each kind of member pointer. A key without a member, such
  // as RCPTTO or STEP, matches no branch and is skipped.
  std::visit(
      [&](auto member) {
        using M = decltype(member);
        // The choice must be made at compile time, because an assignment meant for one member type
        // would not compile for the others.
        if constexpr (std::is_same_v<M, bool ParvaneSettings::*>) {
          // std::get throws std::bad_variant_access when the default's kind differs from the
          // member's, so a mismatched row fails as soon as defaults are built.
          s.*member = std::get<bool>(def);
        } else if constexpr (std::is_same_v<M, int ParvaneSettings::*>) {
          s.*member = std::get<int>(def);
        } else if constexpr (std::is_same_v<M, std::string ParvaneSettings::*>) {
          // Members hold CP932 bytes, so the table's UTF-16 text is converted here. The list
          // branch below never looks at the default, which is why RCPTTOS can do without one.
          s.*member = text::cp932(std::get<std::u16string_view>(def));
        } else if constexpr (std::is_same_v<M, std::vector<std::string> ParvaneSettings::*>) {
          (s.*member).clear();
        }
      },
      key.field);
}

// Builds a full set for one program. The read and write masks are not consulted, so members the
// program never reads get a value too. A member that no row points to would keep its initialiser
// from the struct.
ParvaneSettings defaults(bool forMain) {
  ParvaneSettings s;
  for (const SettingKey& key : kKeys) {
    // Only std::monostate means no default of its own; false, 0 and the empty text are real
    // values. SMTP therefore starts false in the window and true in the forwarding program, and
    // 保存時拡張子 starts as "eml" in the window but empty in the forwarding program.
    const bool ownDefault = forMain && !std::holds_alternative<std::monostate>(key.mainDefault);
    applyDefault(s, key, ownDefault ? key.mainDefault : key.configDefault);
  }
  return s;
}

}  // namespace

// The span views the constant table itself, so it stays valid while the program runs and the
// caller owns nothing.
std::span<const SettingKey> SettingKeys() { return kKeys; }

std::string SectionName(SettingsSection section) {
  switch (section) {
    // Stored section names are CP932 bytes, so the Japanese ones are converted; the ASCII ones
    // below have the same bytes in both forms.
    case SettingsSection::Settei: return text::cp932(u"設定");
    case SettingsSection::SendSettei: return text::cp932(u"送信設定");
    case SettingsSection::Debug: return "DEBUG";
    case SettingsSection::AbendLog: return "ABENDLOG";
  }
  // Reached only by a value outside the enumerators, which gives an empty name.
  return {};
}

// Converts on each call and returns a new string; key.name itself is UTF-16 and cannot be passed
// to the store as it is.
std::string KeyName(const SettingKey& key) { return text::cp932(key.name); }

ParvaneSettings ConfigDefaults() { return defaults(false); }

ParvaneSettings MainDefaults() { return defaults(true); }

}  // namespace parvane::settings
