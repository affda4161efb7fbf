#pragma once
// Notes names to Internet addresses as the mail text asks for them. The
// engine's converter (cache, personal and public address books, the
// address-conversion script) implements it; tests of the mail text use a fake.
#include <string>
#include <string_view>

namespace parvane::forwarder {

class AddressConversion {
 public:
  virtual ~AddressConversion() = default;
  // A Notes name list ("," or ";" separated), each name converted.
  virtual std::u16string ConvertAddressList(std::u16string_view list) = 0;
  // One name; key "E-MAIL" for addresses, "DOMAIN" for the local domain
  // (name "LocalDomain").
  virtual std::u16string GetPersonalAddr(std::u16string_view name, std::u16string_view key) = 0;
  // The address-conversion script run on a text (CP932 in and out).
  virtual std::string RunAddressScript(std::string_view address) = 0;
  // The abbreviated form of a Notes name (CP932): the cache key.
  virtual std::string AbbreviateNotesName(std::u16string_view name) = 0;
};

}  // namespace parvane::forwarder
