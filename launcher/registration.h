#pragma once
// The mail-file type (*.PvxEml, any case) registered with the desktop for the
// user, so that opening such a file starts the launcher with its path:
//   1. a desktop entry whose Exec is the launcher's real file with %f,
//      started through env when that path holds "%",
//   2. `xdg-mime default` makes it the type's default application,
//   3. `update-desktop-database` when installed,
//   4. a shared-mime-info package with the glob *.pvxeml, written last, since
//      its presence is what marks the registration as done,
//   5. `update-mime-database` when installed.
// A registration is never updated: when any installed package or MIME database
// already claims *.pvxeml, nothing is written.
#include <string>
#include <string_view>
#include <vector>

namespace parvane::launcher {

inline constexpr const char* kSendEmlMimeType = "application/x-parvane-sendeml";
inline constexpr const char* kSendEmlDesktopId = "parvane-sendeml.desktop";
inline constexpr const char* kSendEmlPackageName = "parvane-sendeml.xml";
inline constexpr const char* kSendEmlGlob = "*.pvxeml";

// The user's XDG folders as the desktop finds them.
struct XdgPlaces {
  std::string dataHome;               // $XDG_DATA_HOME, else ~/.local/share; empty without a home
  std::vector<std::string> dataDirs;  // $XDG_DATA_DIRS, else /usr/local/share and /usr/share

  // Relative entries are ignored, as the XDG rules say.
  static XdgPlaces FromEnvironment();
};

// One argument of a desktop entry's Exec line: quoted by the Exec rules ('"',
// '`', '$' and '\' escaped inside double quotes; '%' doubled), then escaped as
// a string value ('\' doubled). Throws std::invalid_argument for a text with
// control characters, which an Exec line cannot carry.
std::string DesktopExecArgument(std::string_view argument);

std::string SendEmlDesktopEntry(const std::string& executable);
std::string SendEmlMimePackage();

// True when a shared-mime-info package or a compiled glob list in any of the
// places claims `glob` (compared ignoring case).
bool GlobClaimed(const XdgPlaces& places, std::string_view glob);

// Registers the type for `executable`. False when it was registered already
// (nothing written). Throws std::exception when a step fails; what was
// written before stays, but without the glob the next run tries again.
bool RegisterSendEmlFileType(const std::string& executable, const XdgPlaces& places);

}  // namespace parvane::launcher
