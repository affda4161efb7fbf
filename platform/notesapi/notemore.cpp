// Profiles, copies between databases, signatures, form computation and
// loadable libraries.
#include <dlfcn.h>

#include <cstring>

#include "platform/notesapi/bmpimport.h"
#include "platform/notesapi/extmgr.h"
#include "platform/notesapi/idfile.h"
#include "platform/notesapi/memory.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/objects.h"
#include "platform/notesapi/seal.h"
#include "platform/notesapi/session.h"
#include "platform/notesapi/sha256.h"
#include "platform/notesapi/values.h"
#include "platform/os/paths.h"
#include "platform/text/lmbcs.h"
#include "platform/text/utf.h"

using namespace parvane::notesapi;

namespace {


// Builds operations on whole notes out of the basic note and item calls. Profiles and copies
// prepare a note in memory and leave the writing to NSFNoteUpdate; signing and decrypting change
// only the open note, so the caller has to update it to store the result. Both take their user
// from the session's ID file, which must be unlocked first. The digest made here covers the items
// as they are at that moment, so signing belongs after the last edit. The library calls at the end
// stand apart and share no state with the notes.
std::string signedDigest(const NoteObject& note) {
  std::vector<ItemRecord> items;
  for (DHANDLE h : note.items)
    if (auto v = viewItem(h)) items.push_back(ItemRecord{std::string(v->name), v->flags, v->type, std::string(v->value)});
  return signatureDigest(items);
}

}  // namespace

extern "C" {

// Opens the profile of that name and user, or prepares a new one when there is none, so a missing
// profile is not an error. A null user name means the profile with an empty user, whatever its
// length says.
STATUS NSFProfileOpen(DBHANDLE dbHandle, const char* profileName, WORD nameLength, const char* userName,
                      WORD userLength, BOOL, NOTEHANDLE* retNote) {
  if (retNote == nullptr || profileName == nullptr || nameLength == 0) return ERR_INVALID_PARAMETER;
  *retNote = NULLHANDLE;
  DatabaseFile* db = databaseFile(dbHandle);
  if (db == nullptr) return ERR_INVALID_HANDLE;
  std::string name(profileName, nameLength);
  std::string user(userName == nullptr ? "" : userName, userName == nullptr ? 0 : userLength);
  return guarded([&]() -> STATUS {
    auto note = std::make_unique<NoteObject>();
    note->db = dbHandle;
    if (auto record = db->findProfile(name, user)) {
      note->record = *record;
      for (const ItemRecord& item : db->loadItems(record->id)) note->items.push_back(makeItemBlock(item));
      // The source of the stored objects must be set as for any opened note; otherwise the next
      // update would not recognise them as already in place.
      note->objectsDb = dbHandle;
      note->objectsNoteId = record->id;
    } else {
      // A new profile, stored at its first NSFProfileUpdate (or NSFNoteUpdate).
      note->record.profileName = name;
      note->record.profileUser = user;
    }
    *retNote = notes().add(std::move(note));
    return NOERROR;
  });
}

// Writes the names into the record before saving, so a note opened under one profile name can be
// stored under another. They stay in the open note even if the save then fails.
STATUS NSFProfileUpdate(NOTEHANDLE handle, const char* profileName, WORD nameLength, const char* userName,
                        WORD userLength) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr) return ERR_INVALID_HANDLE;
  if (profileName == nullptr || nameLength == 0) return ERR_INVALID_PARAMETER;
  note->record.profileName = std::string(profileName, nameLength);
  note->record.profileUser = std::string(userName == nullptr ? "" : userName, userName == nullptr ? 0 : userLength);
  return NSFNoteUpdate(handle, 0);
}

// Opens the source note, points it at the target and saves it. All changes are made to the open
// copy, so the source database is only read. The note is not decrypted on the way, so a sealed one
// travels sealed.
STATUS NSFDbCopyNote(DBHANDLE source, const void*, const TIMEDATE*, NOTEID id, DBHANDLE target, const void*,
                     const TIMEDATE*, NOTEID* retNewId, WORD* retClass) {
  if (databaseFile(source) == nullptr || databaseFile(target) == nullptr) return ERR_INVALID_HANDLE;
  NOTEHANDLE note = NULLHANDLE;
  if (STATUS s = NSFNoteOpen(source, id, 0, &note)) return s;
  NoteObject* n = notes().find(note);
  // The copy keeps its UNID unless the target has that UNID already.
  UNID unid{n->record.oid.File, n->record.oid.Note};
  STATUS s = guarded([&]() -> STATUS {
    if (databaseFile(target)->findNoteByUnid(unid)) {
      ORIGINATORID fresh{};
      if (STATUS g = NSFDbGenerateOID(target, &fresh)) return g;
      n->record.oid = fresh;
    }
    n->record.oid.Sequence = 0;
    return NOERROR;
  });
  NOTEID none = 0;
  // Only the destination changes. The note still remembers the source as the place of its objects,
  // and that difference makes NSFNoteUpdate read them from there and add them to the target.
  NSFNoteSetInfo(note, _NOTE_DB, &target);
  // With an ID of 0 the note counts as not stored yet; the source's ID could belong to a different
  // note in the target.
  NSFNoteSetInfo(note, _NOTE_ID, &none);
  if (s == NOERROR) s = NSFNoteUpdate(note, 0);
  if (s == NOERROR) {
    // Read after the update, because the note takes on its new ID only once it is saved.
    if (retNewId != nullptr) NSFNoteGetInfo(note, _NOTE_ID, retNewId);
    if (retClass != nullptr) NSFNoteGetInfo(note, _NOTE_CLASS, retClass);
  }
  // Reached on success and failure alike, so the open note is released and the first error is
  // still the one returned.
  NSFNoteClose(note);
  return s;
}

STATUS NSFNoteSign(NOTEHANDLE handle) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr) return ERR_INVALID_HANDLE;
  if (STATUS s = unlockSessionId()) return s;
  auto id = loadIdFile(sessionIdFilePath());
  if (!id) return ERR_NO_ID_FILE;
  // "$Signature": the signer (LMBCS), NUL, the SHA-256 of the signed items.
  std::string value = id->userName + std::string(1, '\0') + signedDigest(*note);
  // Removes an earlier signature so that the note carries just one. The status is ignored because
  // an unsigned note has none to delete.
  NSFItemDelete(handle, kSignatureItem, sizeof kSignatureItem - 1);
  return NSFItemAppend(handle, 0, kSignatureItem, sizeof kSignatureItem - 1, TYPE_SIGNATURE, value.data(),
                       static_cast<DWORD>(value.size()));
}

// Signed means that a signature item is present; its digest is not compared with the items here.
// An invalid handle answers no to both questions.
BOOL NSFNoteIsSignedOrSealed(NOTEHANDLE handle, BOOL* retSigned, BOOL* retSealed) {
  NoteObject* note = notes().find(handle);
  bool isSigned = false, isSealed = false;
  if (note != nullptr) {
    isSealed = note->record.sealed;
    for (DHANDLE h : note->items) {
      auto v = viewItem(h);
      if (v && v->type == TYPE_SIGNATURE && itemNameEquals(v->name, kSignatureItem)) isSigned = true;
    }
  }
  if (retSigned != nullptr) *retSigned = isSigned;
  if (retSealed != nullptr) *retSealed = isSealed;
  return isSigned || isSealed;
}

// Puts plain items into the open note while the stored one stays sealed. Items get new blocks, so
// BLOCKIDs taken before the first successful call no longer belong to the note.
STATUS NSFNoteDecrypt(NOTEHANDLE handle, WORD, ENCRYPTION_KEY* retKey) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr) return ERR_INVALID_HANDLE;
  if (!note->record.sealed) return ERR_NOTE_NOT_SEALED;
  std::optional<SealHeader> seal;
  for (DHANDLE h : note->items) {
    auto v = viewItem(h);
    if (v && v->type == TYPE_SEAL && itemNameEquals(v->name, kSealItem)) seal = decodeSeal(v->value);
  }
  if (!seal) return ERR_BAD_VALUE;
  // A second call must not run the cipher again, as that would encipher the plain values. It goes
  // straight on to hand out the key.
  if (!note->decrypted) {
    if (STATUS s = unlockSessionId()) return s;
    auto id = loadIdFile(sessionIdFilePath());
    if (!id) return ERR_NO_ID_FILE;
    // The check value in the seal is compared before any item is touched, so a key that does not
    // fit leaves the note as it was.
    if (id->sealKey.empty() || sealCheck(id->sealKey, seal->nonce) != seal->check) return ERR_NOT_SEALED_FOR_YOU;
    std::vector<ItemRecord> items;
    for (DHANDLE h : note->items) {
      auto v = viewItem(h);
      if (!v) return ERR_INVALID_HANDLE;
      items.push_back(ItemRecord{std::string(v->name), v->flags, v->type, std::string(v->value)});
    }
    // NSFNoteUpdate seals with this same call, so running it with the same key and nonce turns the
    // values one way or the other. It works on copies, and the old blocks are freed only after all
    // of them could be read.
    cipherItems(id->sealKey, seal->nonce, items);
    for (DHANDLE h : note->items) OSMemFree(h);
    note->items.clear();
    for (const ItemRecord& item : items) note->items.push_back(makeItemBlock(item));
    note->decrypted = true;
    // Key and nonce are kept for NSFNoteUpdate, which needs both to seal the items and new objects
    // again.
    note->sealKey = id->sealKey;
    note->sealNonce = seal->nonce;
  }
  if (retKey != nullptr) {
    // The caller gets the leading bytes of a hash over key and nonce, not the seal key itself, so
    // the result is specific to this note's seal.
    auto digest = sha256("key\n" + note->sealKey + note->sealNonce);
    std::memcpy(retKey->Key, digest.data(), sizeof retKey->Key);
  }
  return NOERROR;
}

STATUS NSFNoteExtractOLE2Object(NOTEHANDLE handle, const char* objectName, const char* fileName, void* decryptionKey,
                                int, DWORD) {
  NoteObject* note = notes().find(handle);
  if (note == nullptr) return ERR_INVALID_HANDLE;
  if (objectName == nullptr || fileName == nullptr) return ERR_INVALID_PARAMETER;
  // An OLE object is kept like an attachment: a "$FILE" descriptor of that
  // name (no file hot spot shows it) and the object's bytes.
  for (DHANDLE h : note->items) {
    // Items that are not readable file descriptors are passed over, and the first object of the
    // wanted name is extracted.
    auto v = viewItem(h);
    if (!v || v->type != TYPE_OBJECT || !itemNameEquals(v->name, "$FILE")) continue;
    auto object = decodeFileObject(v->value);
    if (object && itemNameEquals(object->name, objectName))
      return NSFNoteExtractFile(handle, v->itemId, fileName, decryptionKey);
  }
  return ERR_NO_SUCH_OBJECT;
}

STATUS NSFNoteComputeWithForm(NOTEHANDLE handle, NOTEHANDLE, DWORD, void*, void*) {
  // Forms hold no field formulas here: computing with the form changes nothing.
  return notes().find(handle) == nullptr ? STATUS{ERR_INVALID_HANDLE} : NOERROR;
}

STATUS OSLoadLibrary(const char* name, DWORD, HMODULE* retModule, void** retEntryPoint) {
  if (retModule == nullptr || name == nullptr) return ERR_INVALID_PARAMETER;
  *retModule = nullptr;
  if (retEntryPoint != nullptr) *retEntryPoint = nullptr;
  std::string utf8 = parvane::text::utf16ToUtf8(parvane::text::lmbcsToUtf16(parvane::text::Lmbcs(name)));
  // Built-in import libraries are recognised by name before any path is formed, so they need no
  // file on disk.
  if (isBuiltinImportLibrary(utf8)) {
    *retModule = builtinImportModule();
    if (retEntryPoint != nullptr) *retEntryPoint = builtinImportEntryPoint();
    return NOERROR;
  }
  for (char& c : utf8)
    if (c == '\\') c = '/';
  // A relative name is looked up in the data folder and not in the current directory or the
  // system's library path.
  std::string path = parvane::os::isAbsolutePath(utf8) ? parvane::os::resolvePath(utf8)
                                                       : parvane::os::resolvePath(parvane::os::joinPath(dataFolder(), utf8));
  // RTLD_NOW makes a library with unresolved symbols fail here and not at its first call;
  // RTLD_LOCAL keeps its symbols from serving libraries loaded later. Any failure is reported as
  // ERR_NO_SUCH_FILE.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return ERR_NO_SUCH_FILE;
  *retModule = library;
  // A library that does not export this symbol still loads with success and gives a null entry
  // point, so the caller has to test it.
  if (retEntryPoint != nullptr) *retEntryPoint = dlsym(library, "MainEntryPoint");
  return NOERROR;
}

// The built-in module did not come from dlopen and must not reach dlclose. Loaded libraries are
// counted by the system, so each successful load needs one call here.
void OSFreeLibrary(HMODULE module) {
  if (module != nullptr && module != builtinImportModule()) dlclose(module);
}

}  // extern "C"
