#pragma once
// Session state for the other parts of the stand-in.
#include <optional>
#include <string>
#include <string_view>

#include "platform/notesapi/types.h"

namespace parvane::notesapi {

bool sessionStarted();
// The data folder and notes.ini as Linux paths; empty before NotesInitExtended.
std::string dataFolder();
std::string iniPath();
// The notes.ini that NotesInitExtended looks for with these arguments (the
// rule is there), so that a failing start can name it.
std::string iniPathFor(int argc, char** argv);
// notes.ini [Notes] values in CP932, read through a cache that notices changes
// to the file. Nothing before NotesInitExtended.
std::optional<std::string> iniValue(std::string_view cp932Name);
// Writes the value into notes.ini at once; false when it could not be written.
bool setIniValue(std::string_view cp932Name, std::string_view cp932Value);
// Polls the break handler; ERR_BREAK (or the handler's status) means stop.
STATUS checkBreak();

}  // namespace parvane::notesapi
