#pragma once
// One run of the launcher: put the Notes program folder in front of PATH,
// choose PARVANEMAIN (the Notes client library is found) or PARVANECONFIG
// (it is not), register the mail-file type, start the program in the program
// folder with the first three arguments, wait for it and pass on its status.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/uiservices.h"

namespace parvane::launcher {

// The status when no program could be run (as a shell reports a command it cannot start).
inline constexpr int kNotStartedStatus = 127;

// `ui` gives the services for a message box; it is called only when a box is
// shown, so a run that shows none never starts a window system.
int LauncherMain(const std::function<ui::UiServices&()>& ui, const std::vector<std::string>& arguments);

// The arguments handed on: the first three, by position; only trailing empty
// ones are dropped, so an empty first argument keeps the second in its place.
std::vector<std::string> ArgumentsToPassOn(const std::vector<std::string>& arguments);

}  // namespace parvane::launcher
