#pragma once
// Open-document mode: PARVANEMAIN started with a universal ID, a database
// file and a server shows that document. There is no Notes client to hand it
// to on Linux, so the document is looked up in the Notes stand-in and shown
// read-only through UiServices (headless: on stderr and in the log).
#include <chrono>
#include <functional>
#include <string_view>

#include "forwarder/runparts.h"
#include "platform/notesapi/types.h"
#include "platform/ui/uiservices.h"

namespace parvane::forwarder {

// Exactly 32 hexadecimal digits (File high, low, Note high, low), as the
// document's universal ID is written; anything else raises.
UNID ParseUniversalId(std::string_view text);

// Arguments 1 to 3: universal ID, database file, server. Starts the Notes
// program of the settings when it is there and executable, then shows the
// document. Raises when the database or document cannot be opened.
void ShowDocumentByUniversalId(RunContext& run, ui::UiServices& ui,
                               const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace parvane::forwarder
