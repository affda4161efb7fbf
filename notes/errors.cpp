#include "notes/errors.h"

#include <cstdio>

#include "notes/conversions.h"
#include "platform/notesapi/notesapi.h"

namespace parvane::notes {

ELotusNotes::ELotusNotes(std::int32_t errorCode, std::string message)
    : classlib::Exception(std::move(message)), errorCode_(errorCode) {}

ELnUserCancel::ELnUserCancel() : ELotusNotes(-1, kUserCancelledText) {}

namespace {

std::string formulaMessage(const std::string& message, const std::string& text, WORD offset, WORD length) {
  return message + ": " + text + " (at " + std::to_string(offset) + ":" + std::to_string(length) + ")";
}

}  // namespace

ELnFormulaCompile::ELnFormulaCompile(std::int32_t errorCode, const std::string& message, std::uint32_t compileError,
                                     WORD offset, WORD length)
    : ELotusNotes(errorCode, formulaMessage(message, NotesErrorText(static_cast<STATUS>(compileError)), offset,
                                            length)),
      compileError_(compileError),
      compileErrorText_(NotesErrorText(static_cast<STATUS>(compileError))),
      offset_(offset),
      length_(length) {}

std::string NotesErrorText(STATUS code) {
  char buffer[256] = {};
  WORD n = OSLoadString(nullptr, code, buffer, 254);
  if (n > 253) n = 253;
  return LMBCSToNative(text::Lmbcs(std::string(buffer, n)));
}

std::string NotesStatusMessage(std::uint32_t status) {
  STATUS code = static_cast<STATUS>(status & ERR_MASK);
  std::string text = NotesErrorText(code);
  if (text.empty()) text = "General Notes Error";
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(code));
  return std::string("Error $") + digits + ":" + text;
}

void CheckNotesStatus(std::uint32_t status) {
  if ((status & 0xFFFF) == 0) return;
  throw ELotusNotes(static_cast<STATUS>(status & ERR_MASK), NotesStatusMessage(status));
}

}  // namespace parvane::notes
