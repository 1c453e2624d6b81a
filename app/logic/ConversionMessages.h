// What the user is told about one file: the reason a conversion failed, in
// the same words from the command line and from the window.
#pragma once

#include <string>

#include "KVPdf/ExportWord.h"

// The message of a driver outcome for the file input converted towards
// destination ("'x.pdf' is damaged beyond repair", "wrote 'x.pptx'").
std::string outcomeMessage(int outcome, const ExportStatus& status, const std::string& input,
                           const std::string& destination);

// Said of a file encrypted with AES, which the engine does not decrypt.
extern const char* const kAesReason;
