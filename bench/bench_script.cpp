// The script interpreter against Lua 5.4 on the same three loops, in one run:
// a 10^5-iteration WHILE loop of five integer statements, 10^4 calls of a host
// routine, and a string grown to 100 KB. Each side parses its script on every
// iteration (ours in Execute, Lua in luaL_loadstring) and both must compute
// the same values before the times are compared.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "script/poorpascal.h"

namespace {

using parvane::script::TPoorPascal;

// No variable gets a start value, so the script counts on the interpreter starting integers at
// zero. The sum a ends at 4,999,950,000, beyond 32 bits, so both sides need wider integers. No
// operand turns negative, which matters because Pascal's mod and Lua's % differ there.
const char* const kLoopOurs =
    "var i, a, b, c, d: integer;\n"
    "begin\n"
    "  while i < 100000 do begin\n"
    "    a := a + i;\n"
    "    b := b xor a;\n"
    "    c := (a + b) mod 7;\n"
    "    d := d + c * 2;\n"
    "    i := i + 1;\n"
    "  end;\n"
    "  result := d;\n"
    "end.";
const char* const kLoopLua =
    "local i, a, b, c, d = 0, 0, 0, 0, 0\n"
    "while i < 100000 do\n"
    "  a = a + i\n"
    "  b = b ~ a\n"
    "  c = (a + b) % 7\n"
    "  d = d + c * 2\n"
    "  i = i + 1\n"
    "end\n"
    "return d";

// Sums 1 to 10000 through the host, giving 50,005,000, provided result starts at 0.
const char* const kCallsOurs =
    "var i: integer;\n"
    "begin for i := 1 to 10000 do result := Add(result, i); end.";
const char* const kCallsLua =
    "local x = 0\n"
    "for i = 1, 10000 do x = add(x, i) end\n"
    "return x";

// Ten characters a step reach exactly 102400 after 10240 steps, so both sides return 102400.
const char* const kGrowOurs =
    "var s: string;\n"
    "begin while Length(s) < 102400 do s := s + 'abcdefghij'; result := Length(s); end.";
const char* const kGrowLua =
    "local s = ''\n"
    "while #s < 102400 do s = s .. 'abcdefghij' end\n"
    "return #s";

// One interpreter with the host side of the call loop.
class Ours {
 public:
  Ours() {
    pp_.AddIntVariable("result", false, 0);
    pp_.DeclarePrototype().Add("function Add(A, B: integer): integer; Index 1;");
    // Name and index are ignored because Add is the only function declared; a second one would
    // need a test here. The arguments arrive as value cells in the object slots of the list, and
    // the casts are unchecked.
    pp_.IntFuncParam = [](const std::string&, int, const parvane::classlib::TStrings& args, int&,
                          std::int64_t& value) {
      value = static_cast<parvane::script::TPPAValueCell*>(args.Objects(0))->IntegerValue +
              static_cast<parvane::script::TPPAValueCell*>(args.Objects(1))->IntegerValue;
    };
  }
  // The result variable is deleted and added anew so that no value survives from the previous run.
  // Otherwise a second call loop would start at 50,005,000 and end at twice that.
  std::int64_t run(const char* source) {
    pp_.DeleteVariable("result");
    pp_.AddIntVariable("result", false, 0);
    pp_.Source().SetText(source);
    pp_.Execute();
    return pp_.FindVariable("result")->IntegerValue;
  }

 private:
  TPoorPascal pp_;
};

// Lua calling convention: arguments sit at stack positions 1 and 2, and the return value 1 is the
// number of results pushed. A non-integer argument raises a Lua error, which lua_pcall catches.
int luaAdd(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) + luaL_checkinteger(L, 2));
  return 1;
}

// Owns the Lua state. Copying is deleted because two owners would close the same state twice.
class Lua {
 public:
  Lua() : L_(luaL_newstate()) {
    luaL_openlibs(L_);
    lua_register(L_, "add", luaAdd);
  }
  ~Lua() { lua_close(L_); }
  Lua(const Lua&) = delete;
  Lua& operator=(const Lua&) = delete;
  std::int64_t run(const char* source) {
    // luaL_loadstring leaves either the compiled chunk or an error message on the stack, and
    // lua_pcall replaces the chunk with one result or a message. Either way the top entry is what
    // the next lines read.
    if (luaL_loadstring(L_, source) != LUA_OK || lua_pcall(L_, 0, 1, 0) != LUA_OK) {
      throw std::runtime_error(lua_tostring(L_, -1));
    }
    const std::int64_t value = lua_tointeger(L_, -1);
    // Without this pop each benchmark iteration would leave one more value on the Lua stack.
    lua_pop(L_, 1);
    return value;
  }

 private:
  lua_State* L_;
};

// The interpreter is built once outside the timed loop, so only parsing and running the script are
// measured.
template <typename Side>
void runLoop(benchmark::State& state, const char* source) {
  Side side;
  for (auto _ : state) benchmark::DoNotOptimize(side.run(source));
}

void BM_WhileLoop_Ours(benchmark::State& s) { runLoop<Ours>(s, kLoopOurs); }
void BM_WhileLoop_Lua(benchmark::State& s) { runLoop<Lua>(s, kLoopLua); }
void BM_HostCalls_Ours(benchmark::State& s) { runLoop<Ours>(s, kCallsOurs); }
void BM_HostCalls_Lua(benchmark::State& s) { runLoop<Lua>(s, kCallsLua); }
void BM_StringGrowth_Ours(benchmark::State& s) { runLoop<Ours>(s, kGrowOurs); }
void BM_StringGrowth_Lua(benchmark::State& s) { runLoop<Lua>(s, kGrowLua); }

// Both benchmarks of a pair must use the same unit, since the reporter divides their times without
// converting them.
BENCHMARK(BM_WhileLoop_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhileLoop_Lua)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostCalls_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostCalls_Lua)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringGrowth_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringGrowth_Lua)->Unit(benchmark::kMicrosecond);

// Prints our time / Lua's time for each loop after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.benchmark_name();
      // The last underscore separates loop and side: "BM_WhileLoop_Ours" gives "BM_WhileLoop" and
      // "Ours". A later run of the same name overwrites the earlier time.
      const std::size_t cut = name.rfind('_');
      times_[name.substr(0, cut)][name.substr(cut + 1)] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [loop, sides] : times_) {
      const auto ours = sides.find("Ours");
      const auto lua = sides.find("Lua");
      // Skips a loop with one side missing, as after a filter, and keeps the division away from
      // zero.
      if (ours == sides.end() || lua == sides.end() || lua->second <= 0) continue;
      // Adding 3 skips the "BM_" prefix in the printed name.
      std::printf("%s: ours takes %.1fx the time of Lua 5.4\n", loop.c_str() + 3, ours->second / lua->second);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  Ours ours;
  Lua lua;
  const std::pair<const char*, const char*> loops[] = {
      {kLoopOurs, kLoopLua}, {kCallsOurs, kCallsLua}, {kGrowOurs, kGrowLua}};
  // Runs each pair once, untimed, before any benchmark; differing results end the program with
  // status 1, so no ratio is printed for unequal work.
  for (const auto& [mine, theirs] : loops) {
    const std::int64_t a = ours.run(mine);
    const std::int64_t b = lua.run(theirs);
    if (a != b) {
      std::fprintf(stderr, "results differ: ours %lld, Lua %lld\n", static_cast<long long>(a),
                   static_cast<long long>(b));
      return 1;
    }
  }
  std::printf("both sides compute the same results\n");
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
