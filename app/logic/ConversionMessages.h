// What the user is told about one file: the reason a conversion failed, in
// the same words from the command line and from the window.
#pragma once

#include <string>
#include <vector>

#include "KVPdf/ExportWord.h"

// The message of a driver outcome for the file input converted towards
// destination ("'x.pdf' is damaged beyond repair", "wrote 'x.pptx'").
std::string outcomeMessage(int outcome, const ExportStatus& status, const std::string& input,
                           const std::string& destination);

// The same reason said of the file without naming it, as the file's own row
// in the window shows it beside its name ("damaged beyond repair", "it has
// no pages", "no such file, or it cannot be read"); what failed is said
// once, the package writer's own words without the name of destination,
// which they repeat. What happened comes first and a folder is named by
// its last part ("cannot write into its folder: disk full ('Board 2026')"),
// so that a narrow cell still says what happened.
std::string outcomeReason(int outcome, const ExportStatus& status, const std::string& destination);

// Why the file at path cannot be read as a PDF file before the engine
// tries it, in the command line's words, quoting shownAs for the file
// ("'x.pdf' is not a PDF file: it has no "%PDF-" header", "'x' is a folder,
// not a PDF file"); with shownAs empty, the same without a name ("not a PDF
// file: it has no "%PDF-" header"). "" when nothing is wrong with it so
// far, a missing file included (the engine's own open says so).
std::string inputFileProblem(const std::string& path, const std::string& shownAs);
// The part of inputFileProblem that looks at what path names, not at its
// bytes: a folder, pipe, socket or character device, or what cannot be
// looked at. Never opens it.
std::string unreadableFileProblem(const std::string& path, const std::string& shownAs);

// True when the error number err says a disk is full (no space, or the
// user's quota used up).
bool isDiskFullError(int err);

// True when a writer's message (ExportStatus::failure) says that a write
// failed for a full disk; folder is then the folder it names ("" when it
// names none).
bool failureSaysDiskFull(const std::string& failure, std::string& folder);

// "page 3" or "pages 1-3, 5": pages in ascending order, runs joined.
std::string pageListText(const std::vector<int>& pages);

// Said of pages whose content cannot be read (ExportStatus::
// lostContentPages), from the command line and in the window alike; ""
// when there are none.
std::string lostContentMessage(const std::vector<int>& pages);

// A full disk as the user is told it, naming the folder whose disk it is:
// "disk holding the program's work folder 'F' is full" when folder is the
// program's work folder (workFolder), else "disk holding 'F' is full".
std::string diskFullText(const std::string& folder, bool workFolder);

// Said of a file encrypted with AES, which the engine does not decrypt.
extern const char* const kAesReason;
