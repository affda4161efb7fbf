// The address-conversion script host: its routines, its variables living
// only for a run, the step bound, and script files in any character set.
#include "script/addressscript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/classlib/exception.h"
#include "platform/os/tempfiles.h"
#include "platform/text/cp932.h"

namespace parvane::script {
namespace {

using classlib::Exception;
using text::cp932;

class AddressScriptTest : public ::testing::Test {
 protected:
  // Sources and addresses are written here as UTF-8 and run as CP932.
  std::string run(std::string_view source, std::string_view address) {
    pp.Source().SetText(text::utf8ToCp932(source));
    return text::cp932ToUtf8(host.Run(text::utf8ToCp932(address)));
  }
  std::string failure(std::string_view source, std::string_view address = "x") {
    try {
      run(source, address);
    } catch (const Exception& e) {
      return e.what();
    }
    return "(no error)";
  }

  TPoorPascal pp;
  std::vector<std::string> lookups;
  AddressScriptHost host{pp, [this](const std::string& address) {
                           lookups.push_back(address);
                           return address == "Taro Yamada/Acme" ? std::string("taro@acme.example") : address;
                         }};
};

TEST_F(AddressScriptTest, RoutinesAndVariables) {
  struct Case {
    const char* source;
    const char* address;
    const char* result;
  };
  const Case cases[] = {
      // result starts as the address; a script that does nothing leaves it.
      {"begin end.", "CN=Taro/O=Acme", "CN=Taro/O=Acme"},
      {"result := NotesAddress + '@example.com'", "taro", "taro@example.com"},
      {"result := StringReplace(NotesAddress, '/', '.', rfNone)", "a/b/c", "a.b/c"},
      {"result := StringReplace(NotesAddress, '/', '.', rfReplaceAll)", "a/b/c", "a.b.c"},
      {"result := StringReplace(NotesAddress, '/', '.', 'rfreplaceall')", "a/b/c", "a.b/c"},  // exact flag only
      {"result := StringReplace(NotesAddress, 'ACME', 'x', rfReplaceAll)", "acme/Acme", "acme/Acme"},
      // Replacing "\" on characters: the CP932 byte 0x5C inside 表 and ソ is no "\".
      {"result := StringReplace(NotesAddress, '\\', '/', rfReplaceAll)", "表\\ソ\\x", "表/ソ/x"},
      {"result := StringReplace(NotesAddress, '表', '票', rfNone)", "表表", "票表"},
      {"result := GetEMailAddress(NotesAddress)", "Taro Yamada/Acme", "taro@acme.example"},
      {"result := rfReplaceAll + '|' + rfNone + '|'", "x", "rfReplaceAll||"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.source, c.address), c.result) << c.source;
  EXPECT_EQ(lookups, std::vector<std::string>{"Taro Yamada/Acme"});
  EXPECT_EQ(failure("NotesAddress := 'y'"), "読取専用オブジェクトには代入できません[NotesAddress]");
}

TEST_F(AddressScriptTest, VariablesAreGoneAfterEveryRun) {
  const char* names[] = {"rfReplaceAll", "rfNone", "NotesAddress", "result"};
  run("result := 'ok'", "a");
  for (const char* name : names) EXPECT_EQ(pp.FindVariable(name), nullptr) << name;
  EXPECT_EQ(failure("result := 1"), "文法エラーです[1]");
  for (const char* name : names) EXPECT_EQ(pp.FindVariable(name), nullptr) << name;
  // And the next run declares them afresh.
  EXPECT_EQ(run("result := result + '!'", "b"), "b!");
}

TEST_F(AddressScriptTest, EndlessScriptStopsAtTheBound) {
  // The programs' bound is ten million steps (the converter's tests run into
  // it); a smaller one keeps this test quick under sanitizers.
  pp.Source().SetText("while 1 = 1 do result := StringReplace(result, 'a', 'b', rfNone)");
  try {
    host.Run("x", 100'000);
    FAIL() << "an endless script returned";
  } catch (const Exception& e) {
    EXPECT_EQ(e.wideMessage(), u"スクリプトの実行ステップ数が上限(100000)に達したため中断しました");
  }
  EXPECT_EQ(pp.FindVariable("result"), nullptr);

  // A run that ends below the bound is no failure, nor is a script's own EXIT.
  EXPECT_EQ(run("result := 'a'; exit; result := 'b'", "x"), "a");
  pp.Source().SetText("result := 'c'");
  EXPECT_EQ(host.Run("x", 1000), "c");
}

TEST(ScriptFile, EveryCharacterSetReadsAsCp932Lines) {
  const std::string folder = os::createTempFolder("ppa");
  const std::u16string text = u"result := '表ソ';\r\nresult := result + 'ｱ'";
  struct Encoded {
    const char* name;
    std::string bytes;
  };
  std::string utf16;
  utf16 += "\xFF\xFE";
  for (char16_t c : text) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  const Encoded files[] = {
      {"ansi.txt", cp932(text)},
      {"utf8.txt", "\xEF\xBB\xBF" + text::cp932ToUtf8(cp932(text))},
      {"utf8-nobom.txt", text::cp932ToUtf8(cp932(text))},
      {"utf16.txt", utf16},
  };
  for (const Encoded& f : files) {
    const std::string path = folder + "/" + f.name;
    std::ofstream(path, std::ios::binary) << f.bytes;
    classlib::TStringList lines;
    ReadScriptFile(path, lines);
    ASSERT_EQ(lines.Count(), 2) << f.name;
    EXPECT_EQ(lines[0], cp932(u"result := '表ソ';")) << f.name;
    EXPECT_EQ(lines[1], cp932(u"result := result + 'ｱ'")) << f.name;
  }
  classlib::TStringList lines;
  EXPECT_ANY_THROW(ReadScriptFile(folder + "/missing.txt", lines));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace parvane::script
