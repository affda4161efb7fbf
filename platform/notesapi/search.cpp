// Formula compilation, evaluation on a note, and database searches.
#include <cstring>

#include "platform/notesapi/formula.h"
#include "platform/notesapi/memory.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/ods.h"
#include "platform/notesapi/session.h"
#include "platform/notesapi/timedate.h"

namespace parvane::notesapi {
namespace {

struct Computation {
  Formula formula;
};

// Holds each computation from NSFComputeStart until NSFComputeStop removes it.
HandleTable<Computation>& computations() {
  static HandleTable<Computation> table;
  return table;
}

// How often a search polls the break handler.
constexpr size_t kBreakPollInterval = 64;

// The summary buffer of a note: ITEM_TABLE, one ITEM per summary item, then
// names and values (type word first) packed in the same order. Items that
// would take the buffer past 64 KB are left out.
std::string summaryBuffer(const std::vector<ItemRecord>& items) {
  std::vector<const ItemRecord*> chosen;
  // Starts with the 4 bytes of the table header. Each item adds two length words, its name, a type
  // word and its value: "Form" with a 5-byte value adds 15. An item that does not fit is passed
  // over, and smaller ones after it may still go in. As the total stays within 65535, the casts
  // below lose nothing.
  size_t total = 4;
  for (const ItemRecord& i : items) {
    if (!(i.flags & ITEM_SUMMARY)) continue;
    size_t size = 4 + i.name.size() + 2 + i.value.size();
    if (i.name.size() > 0xFFFF || i.value.size() + 2 > 0xFFFF || total + size > 0xFFFF) continue;
    total += size;
    chosen.push_back(&i);
  }
  std::string out;
  OdsWriter w(out);
  w.word(static_cast<WORD>(total));
  w.word(static_cast<WORD>(chosen.size()));
  for (const ItemRecord* i : chosen) {
    w.word(static_cast<WORD>(i->name.size()));
    // The stated value length includes the type word.
    w.word(static_cast<WORD>(i->value.size() + 2));
  }
  for (const ItemRecord* i : chosen) {
    w.bytes(i->name);
    w.word(i->type);
    w.bytes(i->value);
  }
  return out;
}

}  // namespace
}  // namespace parvane::notesapi

using namespace parvane::notesapi;

extern "C" {

// On success the result is a handle to a block with the encoded formula. On a syntax error the
// handle stays NULLHANDLE, and the position is given both as an offset and as a column counted
// from 1, so offset 4 is column 5. A null formula is compiled as empty text.
STATUS NSFFormulaCompile(const char*, WORD, const char* formula, WORD formulaLength, FORMULAHANDLE* retFormula,
                         WORD* retFormulaLength, STATUS* retCompileError, WORD* retLine, WORD* retColumn,
                         WORD* retOffset, WORD* retLength) {
  if (retFormula == nullptr) return ERR_INVALID_PARAMETER;
  *retFormula = NULLHANDLE;
  std::string_view text(formula == nullptr ? "" : formula, formula == nullptr ? 0 : formulaLength);
  auto compiled = compileFormula(text);
  if (auto* error = std::get_if<FormulaError>(&compiled)) {
    if (retCompileError != nullptr) *retCompileError = error->code;
    if (retLine != nullptr) *retLine = 1;
    if (retColumn != nullptr) *retColumn = static_cast<WORD>(error->offset + 1);
    if (retOffset != nullptr) *retOffset = error->offset;
    if (retLength != nullptr) *retLength = error->length;
    return error->code;
  }
  if (retCompileError != nullptr) *retCompileError = NOERROR;
  std::string bytes = encodeFormula(std::get<Formula>(compiled));
  *retFormula = allocBlock(bytes);
  if (retFormulaLength != nullptr) *retFormulaLength = static_cast<WORD>(bytes.size());
  return NOERROR;
}

STATUS NSFComputeStart(WORD, const void* formula, HCOMPUTE* retCompute) {
  if (retCompute == nullptr) return ERR_INVALID_PARAMETER;
  *retCompute = NULLHANDLE;
  // The handle is filled in only once the formula has been decoded, so a caller that gets an error
  // has nothing to stop.
  auto f = decodeFormula(formula);
  if (!f) return ERR_FORMULA_SYNTAX;
  *retCompute = computations().add(std::make_unique<Computation>(Computation{*f}));
  return NOERROR;
}

STATUS NSFComputeEvaluate(HCOMPUTE compute, NOTEHANDLE note, DHANDLE* retResult, WORD* retResultLength,
                          BOOL* retNoteMatches, BOOL* retNoteShouldBeDeleted, BOOL* retNoteModified) {
  Computation* c = computations().find(compute);
  NoteObject* n = notes().find(note);
  if (c == nullptr || n == nullptr) return ERR_INVALID_HANDLE;
  std::string result = evaluateFormula(c->formula, *n);
  // The note matches when the number after the result's type word is not zero. A result too short
  // to hold one leaves this 0, which means no match.
  double value = 0;
  OdsReader r(result);
  r.skip(2);
  r.number(value);
  if (retNoteMatches != nullptr) *retNoteMatches = value != 0;
  if (retNoteShouldBeDeleted != nullptr) *retNoteShouldBeDeleted = 0;
  if (retNoteModified != nullptr) *retNoteModified = 0;
  if (retResultLength != nullptr) *retResultLength = static_cast<WORD>(result.size());
  if (retResult != nullptr) *retResult = allocBlock(result);
  return NOERROR;
}

STATUS NSFComputeStop(HCOMPUTE compute) {
  return computations().remove(compute) ? NOERROR : STATUS{ERR_INVALID_HANDLE};
}

// Collects the candidate records first and then calls back for each, so notes the callback changes
// do not alter the list being walked. An error from the callback or the break check ends the
// search, is returned as it stands, and leaves retUntil unwritten.
STATUS NSFSearch(DBHANDLE dbHandle, FORMULAHANDLE formulaHandle, const char*, WORD searchFlags, WORD noteClassMask,
                 const TIMEDATE* since, NSFSEARCHPROC callback, void* context, TIMEDATE* retUntil) {
  DatabaseFile* db = databaseFile(dbHandle);
  if (db == nullptr) return ERR_INVALID_HANDLE;
  if (callback == nullptr) return ERR_INVALID_PARAMETER;
  Formula formula;  // no formula: every note
  if (formulaHandle != NULLHANDLE) {
    auto bytes = blockBytes(formulaHandle);
    if (!bytes) return ERR_INVALID_HANDLE;
    auto f = bytes->size() >= 4 ? decodeFormula(bytes->data()) : std::nullopt;
    if (!f) return ERR_FORMULA_SYNTAX;
    formula = *f;
  }
  // Taken before the notes are read, so that a later search given this time as its start can pick
  // up notes changed while this one runs.
  TIMEDATE until = currentTimeDate();
  // Without a start time the key is -1, which lies below hundredth 0. The comparison is strict: a
  // note modified in the very hundredth of since is left out.
  long long sinceKey = since == nullptr ? -1 : hundredthsSinceEpoch(*since);
  return guarded([&]() -> STATUS {
    std::vector<NoteRecord> candidates;
    if (formula.kind == Formula::Kind::ItemEquals) {
      // An index lookup, not a scan.
      for (NOTEID id : db->findByText(formula.item, formula.literal)) {
        // The index gives only ids, so class, time, deletion and profile notes have to be tested
        // here.
        auto record = db->findNote(id);
        if (record && !record->deleted && !record->profileName && (record->noteClass & noteClassMask) &&
            hundredthsSinceEpoch(record->modified) > sinceKey)
          candidates.push_back(*record);
      }
    } else {
      // For other formulas, the class mask and the time are the only filters.
      candidates = db->notesSince(noteClassMask, sinceKey);
    }
    size_t visited = 0;
    for (const NoteRecord& record : candidates) {
      // Polls at notes 1, 65, 129 and so on, so a break already pending stops the search before
      // the first callback.
      if (++visited % kBreakPollInterval == 1) {
        if (STATUS s = checkBreak()) return s;
      }
      SEARCH_MATCH match{};
      match.NoteID = record.id;
      match.OriginatorID = record.oid;
      match.NoteClass = record.noteClass;
      match.SERetFlags = SE_FMATCH;
      std::string summary;
      if (searchFlags & SEARCH_SUMMARY) {
        // Even a note without summary items yields the 4-byte table header, so the callback gets a
        // null summary only when none was asked for.
        summary = summaryBuffer(db->loadItems(record.id));
        match.SummaryLength = static_cast<WORD>(summary.size());
      }
      // The match and the summary live only for this pass of the loop; a callback that wants to
      // keep them must copy them.
      STATUS s = callback(context, &match, summary.empty() ? nullptr : summary.data());
      if (s != NOERROR) return s;
    }
    if (retUntil != nullptr) *retUntil = until;
    return NOERROR;
  });
}

}  // extern "C"
