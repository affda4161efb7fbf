// Distinguished names, network paths, the user name and address books.
#include <cstring>

#include "platform/notesapi/memory.h"
#include "platform/text/cp932.h"
#include "platform/text/lmbcs.h"
#include "tests/api_fixture.h"

namespace {

// Checks how names are converted between labelled and short forms and split into components, how
// network paths are built, and how the user name and address books are found. The two helpers turn
// an error status into a string such as "<error N>", so a table of cases can compare plain strings
// for success and failure alike. The later tests use a data folder and fill it with an ID file,
// databases and settings before they ask for the result.
std::string canonical(const char* name, const char* templ = nullptr) {
  char out[MAXUSERNAME];
  WORD length = 0;
  STATUS s = DNCanonicalize(0, templ, name, out, sizeof out, &length);
  if (s != NOERROR) return "<error " + std::to_string(s) + ">";
  EXPECT_EQ(length, std::strlen(out));
  return out;
}

// Follows the same error convention as canonical(), but passes null for the length, which the call
// accepts.
std::string abbreviated(const char* name) {
  char out[MAXUSERNAME];
  STATUS s = DNAbbreviate(0, nullptr, name, out, sizeof out, nullptr);
  return s == NOERROR ? std::string(out) : "<error " + std::to_string(s) + ">";
}

}  // namespace

TEST(Names, CanonicalAndAbbreviatedForms) {
  // Bare parts get CN first, O last and OU in between, while the trailing JP of the five-part name
  // becomes C. Canonicalizing trims spaces and writes labels in capitals; abbreviating only
  // removes labels, so a name without any comes back untouched, spaces included.
  struct Case {
    const char* input;
    const char* canonical;
    const char* abbreviated;
  } cases[] = {
      {"Taro Yamada/Acme", "CN=Taro Yamada/O=Acme", "Taro Yamada/Acme"},
      {"Taro Yamada/Sales/Tokyo/Acme/JP", "CN=Taro Yamada/OU=Sales/OU=Tokyo/O=Acme/C=JP",
       "Taro Yamada/Sales/Tokyo/Acme/JP"},
      {"Taro/Sales/JP", "CN=Taro/OU=Sales/O=JP", "Taro/Sales/JP"},  // too few parts for a country
      {" Taro Yamada / Acme ", "CN=Taro Yamada/O=Acme", " Taro Yamada / Acme "},
      {"cn=Taro Yamada/ou=Sales/o=Acme", "CN=Taro Yamada/OU=Sales/O=Acme", "Taro Yamada/Sales/Acme"},
      {"Taro", "Taro", "Taro"},  // a flat name
      {"Mail01/Acme", "CN=Mail01/O=Acme", "Mail01/Acme"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonical(c.input), c.canonical) << c.input;
    EXPECT_EQ(abbreviated(c.input), c.abbreviated) << c.input;
  }
  EXPECT_EQ(abbreviated(canonical("Taro Yamada/Sales/Acme/JP").c_str()), "Taro Yamada/Sales/Acme/JP");
  // A flat name takes its missing parts from the template, whose own CN is not used.
  EXPECT_EQ(canonical("Taro", "CN=Admin/OU=Sales/O=Acme"), "CN=Taro/OU=Sales/O=Acme");
  // Japanese names pass through byte for byte (LMBCS).
  std::string kanji = parvane::text::utf16ToLmbcs(u"山田 太郎/Acme").bytes();
  EXPECT_EQ(canonical(kanji.c_str()), "CN=" + kanji.substr(0, kanji.find('/')) + "/O=Acme");
}

TEST(Names, UnreadableNamesAndSmallBuffers) {
  // In order: an unknown label, labelled and bare parts mixed, an empty CN, an empty part, and two
  // names that would need five OU levels.
  for (const char* bad : {"XX=Taro/O=Acme", "CN=Taro/Acme", "CN=/O=Acme", "Taro//Acme", "A/B/C/D/E/F/G",
                          "CN=A/OU=1/OU=2/OU=3/OU=4/OU=5/O=X"})
    EXPECT_EQ(canonical(bad), "<error " + std::to_string(ERR_BAD_NAME) + ">") << bad;
  char small[8];
  // The result "CN=Taro Yamada/O=Acme" needs 22 bytes with its terminator. It is refused and not
  // cut, since a shortened name could be another valid one.
  EXPECT_EQ(DNCanonicalize(0, nullptr, "Taro Yamada/Acme", small, sizeof small, nullptr), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(DNAbbreviate(0, nullptr, nullptr, small, sizeof small, nullptr), ERR_INVALID_PARAMETER);
}

TEST(Names, ParseGivesEachComponent) {
  const char* name = "CN=Taro Yamada/OU=Sales/OU=Tokyo/O=Acme/C=JP";
  DN_COMPONENTS dn{};
  ASSERT_EQ(DNParse(0, nullptr, name, &dn, sizeof dn), NOERROR);
  // The components are offsets and lengths into the parsed string and not copies, so that string
  // must outlive dn. An absent component has length 0, as index 8 shows.
  auto component = [&](int i) { return std::string(name + dn.Offset[i], dn.Length[i]); };
  EXPECT_EQ(component(0), "Taro Yamada");
  EXPECT_EQ(component(5), "JP");
  EXPECT_EQ(component(6), "Sales");
  EXPECT_EQ(component(7), "Tokyo");
  EXPECT_EQ(component(8), "");
  EXPECT_EQ(component(12), "Acme");
  const char* flat = "Taro";
  ASSERT_EQ(DNParse(0, nullptr, flat, &dn, sizeof dn), NOERROR);
  EXPECT_EQ(std::string(flat + dn.Offset[0], dn.Length[0]), "Taro");
  // The caller states the size of its structure, and 40 is refused although the name and pointer
  // are the same as before.
  EXPECT_EQ(DNParse(0, nullptr, name, &dn, 40), ERR_INVALID_PARAMETER);
}

TEST(Names, NetPaths) {
  char path[MAXPATH];
  ASSERT_EQ(OSPathNetConstruct(nullptr, "Mail01/Acme", "mail\\taro.nsf", path), NOERROR);
  EXPECT_STREQ(path, "Mail01/Acme!!mail\\taro.nsf");
  // An empty server means a local file, so no "!!" is put in front.
  ASSERT_EQ(OSPathNetConstruct(nullptr, "", "names.nsf", path), NOERROR);
  EXPECT_STREQ(path, "names.nsf");
  EXPECT_EQ(OSPathNetConstruct(nullptr, "S", std::string(300, 'x').c_str(), path), ERR_BUFFER_TOO_SMALL);
}

namespace {

class UserTest : public DataFolderTest {};

// Returns the strings in the order the buffer holds them. They lie back to back, each with a NUL,
// so "names.nsf" moves p on by 9 + 1 bytes until length is used up. count is the number of books,
// not strings: with titles each book gives two, a path and its title. The buffer is the caller's
// to free.
std::vector<std::string> books(const char* server, WORD options) {
  WORD count = 0, length = 0;
  DHANDLE buffer = NULLHANDLE;
  EXPECT_EQ(NAMEGetAddressBooks(server, options, &count, &length, &buffer), NOERROR);
  std::vector<std::string> out;
  const char* p = static_cast<const char*>(OSLockObject(buffer));
  const char* end = p + length;
  while (p < end) {
    out.emplace_back(p);
    p += out.back().size() + 1;
  }
  OSUnlockObject(buffer);
  OSMemFree(buffer);
  EXPECT_EQ(out.size(), count * ((options & NAME_GET_AB_TITLES) ? 2u : 1u));
  return out;
}

}  // namespace

TEST_F(UserTest, UserNameComesFromTheIdFile) {
  char name[MAXUSERNAME];
  EXPECT_EQ(SECKFMGetUserName(name), ERR_NO_ID_FILE);
  data().setUser(u"CN=山田 太郎/O=Acme");
  ASSERT_EQ(SECKFMGetUserName(name), NOERROR);
  EXPECT_EQ(std::string(name), parvane::text::utf16ToLmbcs(u"CN=山田 太郎/O=Acme").bytes());
}

TEST_F(UserTest, AddressBooksLocalAndOnAServer) {
  data().createDatabase("names.nsf", u"Taro's Address Book");
  EXPECT_EQ(books(nullptr, 0), std::vector<std::string>{"names.nsf"});
  data().createDatabase("Extra.nsf", u"Extra");
  // Entries are trimmed and keep the spelling of the setting, so "extra.nsf" finds Extra.nsf but
  // is listed in lower case. The missing file is left out without an error.
  data().setIni("NAMES", " names.nsf , extra.nsf,missing.nsf");
  EXPECT_EQ(books("", NAME_GET_AB_TITLES),
            (std::vector<std::string>{"names.nsf", "Taro's Address Book", "extra.nsf", "Extra"}));

  // The class text after the title marks a database as an address book. It is not part of the
  // title that is returned, and mail.box, which lacks it, is not listed.
  data().createDatabase("Mail01/Acme!!names.nsf", u"Acme Directory\n\n" ADDRESS_BOOK_CLASS);
  data().createDatabase("Mail01/Acme!!Sales.nsf", u"Sales Directory\n\n" ADDRESS_BOOK_CLASS);
  data().createDatabase("Mail01/Acme!!mail.box", u"Router");
  // The server is given in its labelled form here and still leads to the databases created under
  // "Mail01/Acme".
  EXPECT_EQ(books("CN=Mail01/O=Acme", NAME_GET_AB_TITLES | NAME_DEFAULT_TITLES),
            (std::vector<std::string>{"names.nsf", "Acme Directory", "Sales.nsf", "Sales Directory"}));
  WORD count = 0;
  DHANDLE buffer = NULLHANDLE;
  EXPECT_EQ(NAMEGetAddressBooks("Down/Acme", 0, &count, nullptr, &buffer), ERR_SERVER_NOT_RESPONDING);
  // After a failure the handle is null, so the caller has nothing to free.
  EXPECT_EQ(buffer, NULLHANDLE);
}
