#pragma once
// Notes names to Internet addresses for the forwarding pass. Each name goes
// through four sources, a later one asked only when the earlier ones gave
// nothing: the cache MT_ADRS (.da2), the personal address book, the public
// address books of the address-book server (when enabled; their list
// JEX_ADRSNAME, .da1, is filled at the first look-up when empty) and the
// address-conversion script. A converted name is added to the cache.
//
// The routine names are the event names of the log entries, as the settings
// window and support staff know them from the trace log.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forwarder/addressconversion.h"
#include "forwarder/runlog.h"
#include "memtable/memtable.h"
#include "script/addressscript.h"
#include "settings/settingkeys.h"

namespace parvane::notes {
class TNotesDatabase;
}

namespace parvane::forwarder {

inline constexpr std::string_view kPersonalAddrEvent = "L_GET_PERSONALADDR";
inline constexpr std::string_view kEMailAddrEvent = "L_GET_EMAILADDR";

// Where an entry of the server's address-book list lives, as (server, file):
// "CN=server!!file" names its own server (the text after "CN=" up to "!!");
// any other entry is a file on the address-book server.
std::pair<std::string, std::string> AddressBookLocation(std::string_view entry, std::string_view addressServer);

class AddressConverter : public AddressConversion {
 public:
  // The tables are set up with memtable/datafiles.h and opened; `addressServer`
  // is the address-book server (CP932), empty when none is set. Everything
  // given outlives the converter.
  AddressConverter(const settings::ParvaneSettings& settings, RunLog& log, memtable::TjexMemTable& mtAdrs,
                   memtable::TjexMemTable& jexAdrsName, std::string addressServer, script::TPoorPascal& interpreter);

  // Pass set-up: the server of the mail database stands in for an empty one.
  void SetAddressServer(std::string server) { addressServer_ = std::move(server); }
  const std::string& AddressServer() const { return addressServer_; }

  // Pass set-up: the address-conversion script file (the settings' file name
  // against the program folder) replaces the interpreter's Source when it
  // exists; a missing file keeps the Source. An unreadable one raises
  // "PPAアドレス変換ルーチンファイル(%s)の読み込みに失敗しました".
  void LoadScriptFile();

  // L_GET_PERSONALADDR: one name; key "E-MAIL" for addresses, "DOMAIN" for
  // the local domain (name "LocalDomain"). A name that converts to nothing is
  // remembered for the rest of the run and not looked up again.
  std::u16string GetPersonalAddr(std::u16string_view name, std::u16string_view key) override;
  // L_GET_EMAILADDR: the public address books; also the script's GetEMailAddress.
  std::u16string GetEMailAddr(std::u16string_view name);
  // The names of a "," or ";" separated list, joined by ",".
  std::u16string ConvertAddressList(std::u16string_view list) override;
  std::string RunAddressScript(std::string_view address) override;
  // The steps a script run may take (tests lower it).
  void SetStepBound(std::uint64_t steps) { stepBound_ = steps; }
  std::string AbbreviateNotesName(std::u16string_view name) override;
  // Removes a pair of double quotes unless "@" follows the closing one.
  static std::u16string StripDisplayQuotes(std::u16string_view address);

 private:
  bool findCached(const std::string& key, std::u16string& result);
  void addToCache(std::u16string_view name, std::u16string_view result);
  // `cacheable` turns false when the script's result is not CP932 text.
  std::u16string fromPersonalBook(std::u16string_view name, std::u16string_view key, bool scriptAllowed,
                                  bool& cacheable);
  void fillBookList(const std::vector<std::string>& entries);
  void openBook(notes::TNotesDatabase& book, const std::string& entry, bool logServer);
  bool bookSearched(const std::string& entry);
  void logDetail(std::string_view event, std::string_view detail);

  const settings::ParvaneSettings& settings_;
  RunLog& log_;
  memtable::TjexMemTable& mtAdrs_;
  memtable::TjexMemTable& jexAdrsName_;
  std::string addressServer_;
  script::AddressScriptHost script_;
  // (key, name) pairs that converted to nothing in this run.
  std::set<std::pair<std::u16string, std::u16string>> misses_;
  std::uint64_t stepBound_ = script::kUserScriptStepBound;
};

}  // namespace parvane::forwarder
