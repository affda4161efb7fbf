/*
 * Loads and saves the settings by walking the table from SettingKeys(), whose entries give the
 * section, the stored type, the member to fill and the programs that read or write it. Both
 * readers start from their own defaults, let readKey overwrite members from the store and then
 * apply the legacy recipient rule. Saving runs over the table twice, first converting passwords
 * and the wrap column, then writing inside one FileScope. The abend log shares the store but has
 * its own functions, outside the settings struct.
 */
#include "settings/settingsfile.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/classlib/numbers.h"
#include "platform/classlib/stringlist.h"
#include "settings/password.h"

namespace parvane::settings {
namespace {

// Selects the defaults, the readBy bit to test and whether an over-long password is blanked.
enum class Reader { Main, Config };

// The name must match exactly, case included, and the first match wins. A miss means a wrong
// literal in the calling code rather than a bad file, hence logic_error.
const SettingKey& keyNamed(std::u16string_view name) {
  for (const SettingKey& key : SettingKeys()) {
    if (key.name == name) return key;
  }
  throw std::logic_error("no such settings key");
}

std::string readKeyString(const TIniGT& store, const SettingKey& key, std::string_view def) {
  return store.ReadString(SectionName(key.section), KeyName(key), def);
}

// "<" + address + ">" unless it is empty or already enclosed.
std::string enclosedAddress(const std::string& address) {
  // The empty test comes first because front() and back() need at least one character.
  if (address.empty() || (address.front() == '<' && address.back() == '>')) return address;
  return "<" + address + ">";
}

// The member's present value is passed as the default, so s must already hold the program's
// defaults. An entry without a member matches no branch and is skipped.
void readKey(const TIniGT& store, const SettingKey& key, ParvaneSettings& s, Reader reader) {
  const std::string section = SectionName(key.section);
  const std::string name = KeyName(key);
  std::visit(
      [&](auto member) {
        using M = decltype(member);
        if constexpr (std::is_same_v<M, bool ParvaneSettings::*>) {
          s.*member = store.ReadBool(section, name, s.*member);
        } else if constexpr (std::is_same_v<M, int ParvaneSettings::*>) {
          s.*member = store.ReadInteger(section, name, s.*member);
        } else if constexpr (std::is_same_v<M, std::string ParvaneSettings::*>) {
          // The wrap column also comes this way: it is written as an integer but read as text.
          if (key.type != SettingType::Scrambled) {
            s.*member = store.ReadString(section, name, s.*member);
            return;
          }
          // An absent key is the empty password.
          std::string plain = DecodePassword(store.ReadString(section, name, ""));
          // A 31-byte password under a width of 30 is blanked here, since EncodePassword would
          // refuse it at the window's next save; 30 bytes still pass.
          if (reader == Reader::Config && plain.size() > static_cast<size_t>(key.width)) plain.clear();
          s.*member = std::move(plain);
        } else if constexpr (std::is_same_v<M, std::vector<std::string> ParvaneSettings::*>) {
          // This list starts empty, so without a stored count the member ends up empty too,
          // whatever it held before.
          classlib::TStringList list;
          store.ReadStrings(section, name, list);
          (s.*member).clear();
          for (int i = 0; i < list.Count(); ++i) (s.*member).push_back(list[i]);
        }
      },
      key.field);
}

ParvaneSettings readSettings(const TIniGT& store, Reader reader) {
  TIniReg::FileScope scope(store.BackEnd());
  ParvaneSettings s = reader == Reader::Main ? MainDefaults() : ConfigDefaults();
  const unsigned program = reader == Reader::Main ? kMainProgram : kConfigProgram;
  for (const SettingKey& key : SettingKeys()) {
    if (key.section != SettingsSection::AbendLog && (key.readBy & program)) readKey(store, key, s, reader);
  }
  // The legacy single address stands in for an empty sender and is a recipient too.
  if (s.MailFrom.empty()) {
    // This must follow the loop, because readKey clears RcptTo before filling it and would drop a
    // line added earlier.
    s.MailFrom = readKeyString(store, keyNamed(u"RCPTTO"), "");
    if (!s.MailFrom.empty()) s.RcptTo.push_back(s.MailFrom);
  }
  return s;
}

// The numeric value of the wrap-column edit; an empty edit is 0.
int wrapColumn(const std::string& text) { return text.empty() ? 0 : classlib::StrToInt(text); }

}  // namespace

void ConfigureSettingsStore(TIniGT& store) {
  store.SetDefaultDir(ddApplication);
  store.SetFence(fnDoubleQuote);
  store.SetMode(igmIni);
  store.SetFileName(u"PARVANE.ini");
}

ParvaneSettings ReadMainSettings(const TIniGT& store) {
  ParvaneSettings s = readSettings(store, Reader::Main);
  // Enclosing comes after the legacy rule, so an address taken from RCPTTO is enclosed both as
  // sender and as list line.
  s.MailFrom = enclosedAddress(s.MailFrom);
  for (std::string& line : s.RcptTo) line = enclosedAddress(line);
  s.RcptTo2 = enclosedAddress(s.RcptTo2);
  return s;
}

ParvaneSettings ReadConfigSettings(const TIniGT& store) { return readSettings(store, Reader::Config); }

void WriteConfigSettings(TIniGT& store, const ParvaneSettings& s) {
  // Everything that can fail on the values is done before the first write.
  struct Prepared {
    const SettingKey* key;
    std::string text;  // scrambled passwords
    int number = 0;    // the wrap column
  };
  std::vector<Prepared> keys;
  for (const SettingKey& key : SettingKeys()) {
    if (!(key.writtenBy & kConfigProgram)) continue;
    Prepared p{&key, {}, 0};
    if (key.type == SettingType::Scrambled) {
      p.text = EncodePassword(s.*std::get<std::string ParvaneSettings::*>(key.field), key.width);
    } else if (key.type == SettingType::WrittenIntegerReadString) {
      // An empty edit becomes 0 and text such as "7x" throws here, while the file is still
      // untouched.
      p.number = wrapColumn(s.*std::get<std::string ParvaneSettings::*>(key.field));
    }
    keys.push_back(std::move(p));
  }

  // One rewrite of the file: a failure on the way leaves it as it was.
  TIniReg::FileScope scope(store.BackEnd());
  for (const Prepared& p : keys) {
    const SettingKey& key = *p.key;
    const std::string section = SectionName(key.section);
    const std::string name = KeyName(key);
    switch (key.type) {
      case SettingType::Boolean:
        store.WriteBool(section, name, s.*std::get<bool ParvaneSettings::*>(key.field));
        break;
      case SettingType::Integer:
        store.WriteInteger(section, name, s.*std::get<int ParvaneSettings::*>(key.field));
        break;
      case SettingType::String:
        // RCPTTO has no member: the recipients live in RCPTTOS.
        store.WriteString(section, name,
                          std::holds_alternative<std::monostate>(key.field)
                              ? std::string()
                              : s.*std::get<std::string ParvaneSettings::*>(key.field));
        break;
      case SettingType::List: {
        classlib::TStringList list;
        for (const std::string& line : s.*std::get<std::vector<std::string> ParvaneSettings::*>(key.field)) {
          list.Add(line);
        }
        store.WriteStrings(section, name, list);
        break;
      }
      case SettingType::Scrambled:
        store.WriteString(section, name, p.text);
        break;
      case SettingType::WrittenIntegerReadString:
        store.WriteInteger(section, name, p.number);
        break;
    }
  }
  // Reached only when every write succeeded; a string with a lone line feed, for instance, throws
  // EIniFileException before this point.
  scope.Commit();
}

AbendLog ReadAbendLog(const TIniGT& store) {
  // Absent keys give empty strings, so an erased log reads the same as AbendLog{}.
  return {readKeyString(store, keyNamed(u"STEP"), ""), readKeyString(store, keyNamed(u"DATE"), "")};
}

void WriteAbendLog(TIniGT& store, const AbendLog& abend) {
  const std::string section = SectionName(SettingsSection::AbendLog);
  store.WriteString(section, KeyName(keyNamed(u"STEP")), abend.Step);
  store.WriteString(section, KeyName(keyNamed(u"DATE")), abend.Date);
}

void EraseAbendLog(TIniGT& store) { store.EraseSection(SectionName(SettingsSection::AbendLog)); }

}  // namespace parvane::settings
