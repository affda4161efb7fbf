/*
 * Gives the in-memory tables one exception type, declared on top of EDatabaseError so that code
 * handling database errors meets it too, and the message texts raised with it. The texts are
 * inline constants, so several sources can include the header without defining them twice.
 */
#pragma once
// The in-memory tables' exception and its fixed texts.
#include "platform/classlib/field.h"

namespace parvane::memtable {

using classlib::EDatabaseError;
PARVANE_DECLARE_EXCEPTION(EMemTableError, EDatabaseError);

inline constexpr const char* kDuplicateIndexValue = "Duplicate index value. Operation aborted.";
// Raised by ApplyChangeToIndexes when an edit changes a key but the old entry cannot be found in
// an index that should hold it; no index entry has been moved by then.
inline constexpr const char* kKeyFieldsChanged = "Could'nt perform operation since key fields changed.";
inline constexpr const char* kNoFields = "There must be at least one field";
inline constexpr const char* kInvalidRecord = "Invalid record ";
inline constexpr const char* kBookmarkCounterOut = "Bookmark counter is out of range. Please close and reopen table.";
// memtable.cpp raises this through DatabaseError, not as an EMemTableError.
inline constexpr const char* kNotInEditMode = "Dataset is not in edit mode.";
inline constexpr const char* kMoreFieldsThanValues = "More fields than values";
inline constexpr const char* kValuesDimension = "Values variant array has invalid dimension count";
inline constexpr const char* kChildrenAttached = "Children are attached to this table.";
inline constexpr const char* kInvalidArgument = "Invalid argument.";
inline constexpr const char* kTableMustBeClosed = "Table must be closed for this operation.";
inline constexpr const char* kAttachToItself = "Cant attach memorytable to it self.";
inline constexpr const char* kAttachToAttachment = "Cant attach to another table which itself is an attachment.";
inline constexpr const char* kTableIsAttached = "Table is attached to another table.";
inline constexpr const char* kSelfReferencingMaster = "Selfreferencing master/detail relations not allowed.";
inline constexpr const char* kNeedsMultiVersion = "Transactioning requires multiversion versioning.";
inline constexpr const char* kDeltaHandlerUnassigned = "Delta handler is not assigned to any memorytables.";

}  // namespace parvane::memtable
