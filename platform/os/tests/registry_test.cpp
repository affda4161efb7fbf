/*
 * Checks the registry that is kept in an INI file: each test opens a Registry on a path, writes
 * keys and typed values, and reads them back with names spelled differently. Key paths are matched
 * without regard to case or surplus backslashes, and a key exists as soon as something lies below
 * it. Some tests go through the profile functions to the same file, either to look at its encoding
 * or to plant values the registry would not write itself.
 */
#include "platform/os/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/os/profile.h"
#include "platform/os/tempfiles.h"

using namespace parvane::os;
namespace fs = std::filesystem;

namespace {

// Every Registry here is given a path inside the test's own folder, so the user's registry file is
// not written.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = createTempFolder("pvreg"); }
  void TearDown() override { fs::remove_all(folder_); }
  std::string folder_;
};

TEST_F(RegistryTest, FileComesFromTheEnvironment) {
  const char* old = std::getenv("PARVANE_REGISTRY");
  // Copied because the pointer from getenv may no longer be valid after the setenv below.
  std::string saved = old ? old : "";
  ::setenv("PARVANE_REGISTRY", (folder_ + "/r.ini").c_str(), 1);
  EXPECT_EQ(registryFilePath(), folder_ + "/r.ini");
  ::unsetenv("PARVANE_REGISTRY");
  const char* home = std::getenv("HOME");
  if (home) {
    EXPECT_EQ(registryFilePath(), std::string(home) + "/.config/parvane/registry.ini");
  }
  // If the variable was not set at the start, the unsetenv above has already restored that state.
  if (old) ::setenv("PARVANE_REGISTRY", saved.c_str(), 1);
}

TEST_F(RegistryTest, TypedValuesRoundTripIgnoringCase) {
  Registry reg(folder_ + "/sub/dir/registry.ini");  // folders are made on the first write
  // Picked to strain the text form: quotes, a line break and a surrogate pair inside a string, the
  // largest 32-bit and 64-bit numbers, and binary data whose zero byte requires an explicit
  // length.
  const RegValue values[] = {
      RegValue::string(u"C:\\Program Files\\x"),
      RegValue::string(u"  spaces, \"quotes\", line\r\nbreak, 🙂 and 表  "),
      RegValue::dword(4294967295u),
      {RegType::ExpandString, u"%PATH%;x", 0, {}},
      {RegType::QWord, {}, 18446744073709551615ull, {}},
      {RegType::Binary, {}, 0, std::string("\x00\xff\x10", 3)},
      RegValue::string(u""),
  };
  int i = 0;
  for (const RegValue& v : values) {
    // Gives v0 to v6; a single digit is enough for the seven values.
    std::u16string name = u"v" + std::u16string(1, u'0' + i++);
    ASSERT_TRUE(reg.writeValue(RegRoot::CurrentUser, u"Software\\Parvane\\Grid", name, v));
    // Reads under another case and with a trailing backslash, which must lead to the same key and
    // value.
    EXPECT_EQ(reg.readValue(RegRoot::CurrentUser, u"SOFTWARE\\parvane\\grid\\", u"V" + name.substr(1)), v);
  }
  ASSERT_TRUE(reg.writeValue(RegRoot::CurrentUser, u"Software\\Parvane\\Grid", u"", RegValue::string(u"default")));
  // The empty name is the key's default value. Leading and doubled backslashes in the path are
  // ignored.
  EXPECT_EQ(reg.readValue(RegRoot::CurrentUser, u"\\Software\\\\Parvane\\Grid", u"")->text, u"default");
  EXPECT_EQ(reg.valueNames(RegRoot::CurrentUser, u"Software\\Parvane\\Grid").back(), u"");
  // Other roots are other keys.
  EXPECT_FALSE(reg.readValue(RegRoot::LocalMachine, u"Software\\Parvane\\Grid", u"v0"));
  // A new file is UTF-16LE so that any text survives.
  EXPECT_EQ(ProfileFile::load(reg.file()).encoding(), ProfileEncoding::Utf16Le);
}

TEST_F(RegistryTest, ReadingNeverCreates) {
  Registry reg(folder_ + "/none/registry.ini");
  EXPECT_FALSE(reg.keyExists(RegRoot::CurrentUser, u"Software"));
  EXPECT_FALSE(reg.readValue(RegRoot::CurrentUser, u"Software", u"x"));
  EXPECT_TRUE(reg.subKeyNames(RegRoot::CurrentUser, u"Software").empty());
  EXPECT_FALSE(reg.deleteKey(RegRoot::CurrentUser, u"Software"));
  EXPECT_FALSE(reg.deleteValue(RegRoot::CurrentUser, u"Software", u"x"));
  // Not even the folder may appear, so the failed deletes above must not save anything either.
  EXPECT_FALSE(fs::exists(folder_ + "/none"));
}

TEST_F(RegistryTest, KeysSubkeysAndDeletion) {
  Registry reg(folder_ + "/registry.ini");
  ASSERT_TRUE(reg.createKey(RegRoot::ClassesRoot, u".PvxEml"));
  ASSERT_TRUE(reg.writeValue(RegRoot::ClassesRoot, u"PvxEml\\shell\\open\\command", u"", RegValue::string(u"cmd")));
  ASSERT_TRUE(reg.writeValue(RegRoot::ClassesRoot, u"PvxEml\\DefaultIcon", u"", RegValue::string(u"icon")));
  // Shares its first letters with PvxEml, so that deleting by plain text prefix instead of by
  // whole path parts would be noticed.
  ASSERT_TRUE(reg.writeValue(RegRoot::ClassesRoot, u"PvxEmlOther", u"x", RegValue::dword(1)));
  EXPECT_TRUE(reg.keyExists(RegRoot::ClassesRoot, u".pvxeml"));
  EXPECT_TRUE(reg.keyExists(RegRoot::ClassesRoot, u"pvxeml\\SHELL"));  // exists through its subkey
  // Neither name was created as a key with that exact path alone: "shell" comes from
  // shell\open\command. Only the next level is listed, in the order of writing.
  EXPECT_EQ(reg.subKeyNames(RegRoot::ClassesRoot, u"PvxEml"),
            (std::vector<std::u16string>{u"shell", u"DefaultIcon"}));
  // Deleting a key takes everything below it along.
  ASSERT_TRUE(reg.deleteKey(RegRoot::ClassesRoot, u"PVXEML"));
  EXPECT_FALSE(reg.keyExists(RegRoot::ClassesRoot, u"PvxEml\\shell\\open\\command"));
  EXPECT_TRUE(reg.keyExists(RegRoot::ClassesRoot, u"PvxEmlOther"));
  EXPECT_TRUE(reg.keyExists(RegRoot::ClassesRoot, u".PvxEml"));
  ASSERT_TRUE(reg.deleteValue(RegRoot::ClassesRoot, u"PvxEmlOther", u"X"));
  EXPECT_TRUE(reg.valueNames(RegRoot::ClassesRoot, u"PvxEmlOther").empty());
  // In the file the name stands before "=", so a name containing one could not be read back.
  EXPECT_FALSE(reg.writeValue(RegRoot::ClassesRoot, u"k", u"a=b", RegValue::dword(1)));
}

TEST_F(RegistryTest, HandWrittenAndDamagedValues) {
  const std::string file = folder_ + "/registry.ini";
  // The file receives sz:"C:\\Notes\\", where each doubled backslash stands for one, so the value
  // reads as C:\Notes\.
  ASSERT_TRUE(writePrivateProfileString("HKEY_LOCAL_MACHINE\\Software\\Lotus\\Notes", "Path",
                                        "sz:\"C:\\\\Notes\\\\\"", file));
  ASSERT_TRUE(writePrivateProfileString("HKEY_LOCAL_MACHINE\\Software\\Lotus\\Notes", "Bad", "dword:12x", file));
  // One more than the largest 32-bit number, 4294967295; it has to be refused, not wrapped to 0.
  ASSERT_TRUE(writePrivateProfileString("HKEY_LOCAL_MACHINE\\Software\\Lotus\\Notes", "Big", "dword:4294967296",
                                        file));
  Registry reg(file);
  EXPECT_EQ(reg.readValue(RegRoot::LocalMachine, u"software\\lotus\\notes", u"PATH"),
            RegValue::string(u"C:\\Notes\\"));
  EXPECT_FALSE(reg.readValue(RegRoot::LocalMachine, u"software\\lotus\\notes", u"Bad"));
  EXPECT_FALSE(reg.readValue(RegRoot::LocalMachine, u"software\\lotus\\notes", u"Big"));
}

}  // namespace
