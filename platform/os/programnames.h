#pragma once
// The file names of the system's programs in the program folder. On Linux they
// carry no ".exe"; the build puts all of them into one folder (build/bin).
namespace parvane::os {

inline constexpr const char* kMainProgramName = "PARVANEMAIN";      // the forwarder
inline constexpr const char* kConfigProgramName = "PARVANECONFIG";  // the settings window
inline constexpr const char* kLauncherProgramName = "PARVANE";      // the launcher
inline constexpr const char* kPasswordAddinName = "MIRETO.DLL";     // the Notes password add-in

}  // namespace parvane::os
