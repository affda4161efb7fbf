#pragma once
// The trace log: one CSV line per call, appended to a text file in CP932 with
// CR LF line ends. Every write opens, appends and closes, so another process can
// read the file between writes; a failed attempt is retried 10 times 10 ms apart.
//
// File naming: an empty FileName is the program's path with ".log" in place of
// its extension; a name holding a folder separator ("\" or "/") is used as it is,
// except that one starting with "." is taken relative to the program folder; a
// bare name lies in the program folder. With daily files on, the day of the
// month ("01".."31") goes before the first "." of the file's name, and the first
// write of a log object removes day files not written for about a month.
#include <functional>
#include <string>
#include <string_view>

namespace parvane::mailtext {

class TWriteLog {
 public:
  TWriteLog();
  virtual ~TWriteLog() = default;

  bool Enabled = true;            // False: Write does nothing and reports success
  std::string FileName;           // CP932, "\" or "/" as separators; resolved at every write
  std::string ProcName;           // the third field of every line
  bool MakeHIBETU_Flg = true;     // daily files
  bool OutputMiliSec_Flg = false;  // the time field carries milliseconds

  // Appends one entry. True when the line was written (or logging is off); False
  // when all 10 attempts failed, with ErrorText telling the last failure. Throws
  // classlib::EInOutError when a folder of the log's path cannot be created.
  bool Write(std::string_view event, std::string_view detail);
  const std::string& ErrorText() const { return errorText_; }

  // The Linux path the next write goes to (resolved now, nothing created).
  std::string ResolvedFileName() const;

  // Replaces the 10 ms pause between attempts (tests).
  void SetRetryPause(std::function<void()> pause) { pause_ = std::move(pause); }

 private:
  // Resolves the name for this write, clears old day files on the first write,
  // creates the folders and the file with its header. Empty on failure (ErrorText set).
  std::string LogFileName();
  // The resolved name before the day is put in.
  std::string UndatedFileName() const;
  void RemoveOldDayFiles(const std::string& undatedName) const;

  std::string errorText_;
  bool firstWrite_ = true;
  std::function<void()> pause_;
};

// The log under the name the main window holds it by; adds nothing.
class TLOG : public TWriteLog {};

// Creates every missing folder along `path` (a Linux path). Throws
// classlib::EInOutError when one cannot be created.
void ForceDirectories(const std::string& path);

}  // namespace parvane::mailtext
