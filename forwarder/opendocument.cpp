/*
 * Turns the run's first three arguments into one document and shows its main mail items and body
 * in a message box. The client program of the settings is started first when it can be, but
 * showing the document does not depend on it. The ID is parsed after that and before the database
 * opens, so a malformed ID raises without opening a database.
 */
#include "forwarder/opendocument.h"

#include <unistd.h>

#include "notes/database.h"
#include "notes/note.h"
#include "platform/classlib/exception.h"
#include "platform/os/paths.h"
#include "platform/text/cp932.h"

namespace parvane::forwarder {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A missing argument reads as empty, so a run without an ID fails at the length check in
// ParseUniversalId.
std::string Argument(const RunContext& run, std::size_t index) {
  return index < run.arguments.size() ? run.arguments[index] : std::string();
}

}  // namespace

UNID ParseUniversalId(std::string_view text) {
  DWORD words[4] = {};
  bool valid = text.size() == 32;
  for (std::size_t i = 0; valid && i < 32; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) valid = false;
    else words[i / 8] = (words[i / 8] << 4) | static_cast<DWORD>(digit);
  }
  if (!valid) {
    throw classlib::Exception(text::cp932(u"文書のユニバーサルIDが正しくありません(") + std::string(text) + ")");
  }
  UNID unid{};
  unid.File.Innards[1] = words[0];
  unid.File.Innards[0] = words[1];
  unid.Note.Innards[1] = words[2];
  unid.Note.Innards[0] = words[3];
  return unid;
}

void ShowDocumentByUniversalId(RunContext& run, ui::UiServices& ui,
                               const std::function<void(std::chrono::milliseconds)>& sleep) {
  const std::string unidText = Argument(run, 0);
  const std::string file = Argument(run, 1);
  const std::string server = Argument(run, 2);
  run.log->Log("Notes", "OpenDoc, " + unidText + ", " + file + ", " + server);

  const std::string notesProgram = os::joinPath(os::resolveAnsiPath(run.settings.NotesPath), "notes");
  if (!run.settings.NotesPath.empty() && os::fileExists(notesProgram) && ::access(notesProgram.c_str(), X_OK) == 0) {
    ui.StartDetached(notesProgram, {});
  }
  ui.ProcessMessages();
  sleep(std::chrono::milliseconds(200));

  const UNID unid = ParseUniversalId(unidText);
  // Declared before the document, which is created with a pointer to it, so the document is
  // destroyed first.
  notes::TNotesDatabase database;
  database.Open(server, file);
  std::unique_ptr<notes::TNotesDocument> document = notes::TNotesDocument::CreateByUNID(&database, unid);
  document->UnicodeItems = true;
  const auto item = [&](const char* name, WORD number) {
    return std::string(name) + ": " + text::cp932(document->GetMailItem(number)) + "\r\n";
  };
  const std::string headers = item("Subject", MAIL_SUBJECT_ITEM_NUM) + item("From", MAIL_FROM_ITEM_NUM) +
                              item("SendTo", MAIL_SENDTO_ITEM_NUM) + item("CopyTo", MAIL_COPYTO_ITEM_NUM) +
                              item("PostedDate", MAIL_POSTEDDATE_ITEM_NUM);
  const std::string shown = headers + "\r\n" + text::cp932(document->GetMailItem(MAIL_BODY_ITEM_NUM));
  // The log gets the header items only; the body appears just in the message box.
  run.log->Log("Notes", "OpenDoc=" + headers);
  ui.MessageBox(shown, ui.Title(), ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace parvane::forwarder
