// ctest runs each case as a process of its own; EnterPrivateTempFolder gives
// each a fresh private folder as TMPDIR (and as gtest's TEST_TMPDIR and the
// XDG runtime folder Qt would otherwise make as /tmp/runtime-<user>). Whatever a
// case, a library or a child process it starts writes there is removed when the
// process ends, passed or failed, or is stopped by SIGTERM, SIGINT or SIGHUP (a
// folder left by a process killed outright goes at the next test's start), so
// no run leaves anything in the shared temporary folder and two runs at once
// never see each other's files.
#pragma once

namespace parvane_testing {

// Call once at the start of main, before any case runs.
void EnterPrivateTempFolder();

}  // namespace parvane_testing
