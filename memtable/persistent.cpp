// The persistent file and the data kept with the form.
#include <sys/stat.h>

#include "memtable/filesave.h"
#include "memtable/memerror.h"
#include "memtable/memtable.h"

namespace parvane::memtable {

namespace {

// The path with its extension (after the last "." of the file name) replaced.
std::string ChangeFileExt(const std::string& path, std::string ext) {
  // The dot is optional in `ext`: "bak" and ".bak" both turn "data/t.dat" into "data/t.bak". An
  // empty `ext` stays empty and strips the extension.
  if (!ext.empty() && ext.front() != '.') ext.insert(0, ".");
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, so "a.b/file" counts as having no
  // extension and the new one is appended.
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? path.substr(0, dot) : path) + ext;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

constexpr TjexMemTableSaveFlags kFormDataFlags =
    SaveFlag(mtfSaveData) | SaveFlag(mtfSaveNonVisible) | SaveFlag(mtfSaveBlobs) | SaveFlag(mtfSaveDef) |
    SaveFlag(mtfSaveFiltered) | SaveFlag(mtfSaveIgnoreRange) | SaveFlag(mtfSaveIgnoreMasterDetail);

}  // namespace

void TjexCustomMemTable::PersistentSave() {
  // A blocked file is one that failed to load or loaded only in part; saving then would replace it
  // with less than it holds.
  if (!persistent_ || persistentFile_.empty() || persistentSaved_ || persistentBlocked_ || !Active()) return;
  // The table is written to memory first, so an exception while it is being serialized leaves the
  // existing file untouched.
  classlib::TMemoryStream bytes;
  if (persistentFormat_ == TjexMemTablePersistentSaveFormat::mtsfCSV) {
    SaveCsvStream(bytes, persistentOptions_);
  } else {
    SaveBinaryStream(bytes, persistentOptions_);
  }
  FileSaveOptions options;
  options.tempPath = ChangeFileExt(persistentFile_, ".$$$");
  if (persistentBackup_) options.backupPath = ChangeFileExt(persistentFile_, persistentBackupExt_);
  SaveFileReplacing(persistentFile_, bytes.View(), options);
  // Reached only when the replacement did not throw, so a failed save can be tried again.
  persistentSaved_ = true;
}

void TjexCustomMemTable::PersistentLoad() {
  persistentSaved_ = false;
  persistentBlocked_ = false;
  if (!persistent_ || persistentFile_.empty() || !FileExists(persistentFile_)) return;
  try {
    if (persistentFormat_ == TjexMemTablePersistentSaveFormat::mtsfCSV) {
      LoadCsvFile(persistentFile_);
    } else {
      LoadBinaryFile(persistentFile_);
    }
  } catch (...) {
    persistentBlocked_ = true;
    throw;
  }
  if (!loadedCompletely_) persistentBlocked_ = true;
  First();
}

void TjexCustomMemTable::LoadKeptData() {
  // Moving the value out leaves `formData_` engaged with a moved-from string, hence the reset
  // before loading. The data is thus used up even if the load throws.
  if (std::optional<std::string> data = std::move(formData_); data && storeDataOnForm_) {
    formData_.reset();
    classlib::TMemoryStream in;
    in.WriteBuffer(*data);
    // Writing moved the position to the end; the load has to read from the start.
    in.SetPosition(0);
    LoadBinaryStream(in);
  }
  formData_.reset();
  try {
    PersistentLoad();
  } catch (...) {
    // Opened with a file it could not read, the table would show part of it
    // and could lose the rest: it stays closed.
    Close();
    throw;
  }
}

std::string TjexCustomMemTable::WriteFormData() {
  if (!Active()) return {};
  classlib::TMemoryStream bytes;
  SaveBinaryStream(bytes, kFormDataFlags);
  return std::string(bytes.View());
}

}  // namespace parvane::memtable
