#pragma once
// Command-line parameters, cut from one command-line text as the programs
// always have done: blanks separate parameters, double quotes group blanks.
#include <string>
#include <string_view>

namespace parvane::widestr {

// Keeps the process's arguments for WideCommandLineParam; main() calls it first.
// Without it the arguments are read from /proc/self/cmdline. Arguments are UTF-8.
void WideCommandLineInit(int argc, const char* const* argv);

// The process's command line: the arguments joined by blanks, an argument that is
// empty or holds a character 32 or below written between double quotes. The syntax
// has no escape for a double quote, so quotes inside an argument are left out.
std::u16string WideCommandLine();

// Parameter n of a command-line text (0 is the program as written); the empty text
// when the line has fewer, or when an empty parameter comes before n.
std::u16string WideCommandLineParamOf(std::u16string_view commandLine, int n);

// n = 0: the program's full path (ModuleFileNameWide); n >= 1: parameter n of WideCommandLine().
std::u16string WideCommandLineParam(int n);

}  // namespace parvane::widestr
