// The command-line host of the converter:
//
//   pdf2pptx INPUT.pdf [-o OUTPUT.pptx] [--pages 2,5,7] [--text-only]
//            [--password-file FILE] [--verbose] | --help | --version
//
// It looks at the input, opens the document once, fills the conversion's
// parameter record, runs the driver on that document, prints the progress
// on standard error and the written package's path on standard output.
// Passwords never come from the command line: from a file, or from a prompt
// on the terminal. The engine's own diagnostics are shown only with
// --verbose; by default the user sees the host's messages.
#pragma once

#include <string>
#include <vector>

#include "app/logic/ConversionMessages.h"
#include "app/logic/StopSignals.h"

struct ExportStatus;

struct HostOptions {
  std::string input;
  std::string output;        // -o; "" for the title of the input in the current folder
  std::string pages;         // --pages as typed; "" for every page
  std::string passwordFile;  // --password-file
  bool textOnly = false;     // --text-only
  bool verbose = false;      // --verbose: the engine's diagnostics too
  bool help = false;         // -h, --help
  bool version = false;      // --version
};

// Exit statuses of the host.
enum HostExit {
  hostOk = 0,
  hostUsage = 2,          // bad options, page range or password file
  hostOpenFailed = 3,     // not a PDF file, or the document did not open (missing, damaged, locked)
  hostNoWorkFiles = 4,    // the work files of the conversion could not be made or written
  hostWriteFailed = 5,    // the package could not be written (its folder checked before the first page)
  hostNoEncoding = 6,     // the text-encoding data lacks its "UTF-8" map
  hostAesEncrypted = 7,   // encrypted with AES, which the engine does not decrypt
  hostOutputFailed = 8,   // standard output cannot be written; a package written is kept and named on
                          // standard error
  hostCancelled = 130,    // interrupted (SIGINT, SIGTERM, SIGHUP): nothing written
};

extern const char* const kHostUsage;

// The program's version, as --version prints it.
extern const char* const kHostVersion;

// Reads the options; false with a message in error. "--" ends the options;
// a long option takes its value as the next argument or after "="
// ("--pages=1-3").
bool parseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);

// Reads the owner password from the first line of path and the user
// password from the second (a missing line is an empty password; "\r\n"
// ends a line too). The document is opened with each password in either
// role, so one line holding either password is enough. False with a
// message in error.
bool readPasswordFile(const std::string& path, std::string& owner, std::string& user, std::string& error);

// What the input is when it cannot be a PDF file, as the message to show
// ("'x' is a folder, not a PDF file"); "" when it may be one. Only regular
// files (and block devices) can be: a pipe, socket or character device
// cannot be read twice, as opening a document needs. A file must hold the
// "%PDF-" header where the engine looks for it. A name that does not
// exist is left to the document, which tries it in other cases too.
std::string inputProblem(const std::string& path);

// Asks for a password on standard input, when that is a terminal, with
// echo off. False when there is no terminal or the reading was
// interrupted.
bool promptPassword(const std::string& prompt, std::string& password);

// path as one line of standard output: a newline, tab, carriage return or
// other control byte as an escape ("\n", "\t", "\r", "\x1b"), a backslash
// doubled, so a script reading the line gets one path per line.
std::string escapedPathLine(const std::string& path);

// Why nothing should be written at destination, as the message to show;
// "" when it may be. A package is written only to a file: a name that is a
// device, pipe, socket or folder, or that is this program's own standard
// input, output or error (such as /dev/stdout), is refused, rather than a
// numbered file being made beside it.
std::string destinationProblem(const std::string& destination);

// Where the package goes: output when given (a folder there takes the
// input's title and ".pptx"), else the input's title and ".pptx" in the
// current folder. The driver adds "(1)", "(2)" ... when the name is taken
// at the moment the package is published.
std::string packageDestination(const std::string& input, const std::string& output);

// The exit status of a driver outcome (its message: outcomeMessage).
int hostExitStatus(int outcome, const ExportStatus& status);
// The warning for pages whose text was partly left out because their fonts
// give control characters for it (pages ascending, runs shown as "a-b");
// "" when there are none.
std::string controlTextMessage(const std::vector<int>& pages);
// The note for pages whose large graphics became parts of the page raster
// (pages named as above); "" when there are none.
std::string rasterFallbackMessage(const std::vector<int>& pages);

// The whole program; answers the exit status.
int runHost(int argc, char** argv);
