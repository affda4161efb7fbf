#pragma once
// The exceptions of the Notes access layer and the one place where a failing
// STATUS becomes one of them.
#include <cstdint>
#include <string>

#include "platform/classlib/exception.h"
#include "platform/notesapi/types.h"

namespace parvane::notes {

// A Notes failure. ErrorCode is the Notes error number (STATUS & 0x3FFF) for a
// status, -1 for a failure the layer detects itself, 0 for a plain message.
class ELotusNotes : public classlib::Exception {
 public:
  // message: CP932 bytes.
  ELotusNotes(std::int32_t errorCode, std::string message);
  explicit ELotusNotes(std::string message) : ELotusNotes(0, std::move(message)) {}
  std::int32_t ErrorCode() const { return errorCode_; }

 private:
  std::int32_t errorCode_;
};

// Nobody answered the password prompt (or the database came back without a handle).
class ELnUserCancel : public ELotusNotes {
 public:
  ELnUserCancel();
};

inline constexpr const char* kUserCancelledText = "User cancelled Notes session";

// A formula that does not compile: the message names the compile error's text
// and where in the formula it was found.
class ELnFormulaCompile : public ELotusNotes {
 public:
  ELnFormulaCompile(std::int32_t errorCode, const std::string& message, std::uint32_t compileError, WORD offset,
                    WORD length);
  std::uint32_t CompileError() const { return compileError_; }
  const std::string& CompileErrorText() const { return compileErrorText_; }
  WORD CompileErrorOffset() const { return offset_; }
  WORD CompileErrorLength() const { return length_; }

 private:
  std::uint32_t compileError_;
  std::string compileErrorText_;
  WORD offset_;
  WORD length_;
};

// A document that cannot be read because it could not be decrypted (sealed
// for someone else, or nobody gave the ID's password): raised where a caller
// asks for its items, never from the document's constructor.
class ELnNotReadable : public ELotusNotes {
 public:
  using ELotusNotes::ELotusNotes;
};

// Returns when the low 16 bits are 0; otherwise raises ELotusNotes with the
// error number and NotesStatusMessage(status).
void CheckNotesStatus(std::uint32_t status);

// "Error $hhhh:" followed by the Notes text of the error number ("General
// Notes Error" when Notes has none); CP932.
std::string NotesStatusMessage(std::uint32_t status);

// The native (CP932) text of an error number, empty when Notes has none.
std::string NotesErrorText(STATUS code);

}  // namespace parvane::notes
