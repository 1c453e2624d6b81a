// The command-line host of the converter:
//
//   pdf2pptx INPUT.pdf [-o OUTPUT.pptx] [--pages 2,5,7] [--text-only]
//            [--password-file FILE]
//
// It fills the conversion's parameter record, runs the driver, prints the
// progress on standard error and the written package's path on standard
// output. Passwords never come from the command line: from a file, or from
// a prompt on the terminal.
#pragma once

#include <csignal>
#include <string>
#include <vector>

struct ExportStatus;

struct HostOptions {
  std::string input;
  std::string output;        // -o; "" for the title of the input in the current folder
  std::string pages;         // --pages as typed; "" for every page
  std::string passwordFile;  // --password-file
  bool textOnly = false;     // --text-only
  bool help = false;         // -h, --help
};

// Exit statuses of the host.
enum HostExit {
  hostOk = 0,
  hostUsage = 2,          // bad options, page range or password file
  hostOpenFailed = 3,     // the document did not open (missing, damaged, locked)
  hostNoWorkFiles = 4,    // the text device's work file could not be made
  hostWriteFailed = 5,    // the package could not be written
  hostNoEncoding = 6,     // the text-encoding data lacks its "UTF-8" map
  hostCancelled = 130,    // interrupted: nothing written
};

extern const char* const kHostUsage;

// Reads the options; false with a message in error. "--" ends the options.
bool parseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);

// Reads the owner password from the first line of path and the user
// password from the second (a missing line is an empty password; "\r\n"
// ends a line too). False with a message in error.
bool readPasswordFile(const std::string& path, std::string& owner, std::string& user, std::string& error);

// Asks for a password on standard input, when that is a terminal, with
// echo off. False when there is no terminal or the reading was
// interrupted.
bool promptPassword(const std::string& prompt, std::string& password);

// Where the package goes: output when given (a folder there takes the
// input's title and ".pptx"), else the input's title and ".pptx" in the
// current folder; then, while a file of that name exists, "(1)", "(2)" ...
// before the extension.
std::string packageDestination(const std::string& input, const std::string& output);

// While it lives, SIGINT sets the driver's cancel flag (once; a second
// SIGINT stops the process as usual). Blocking reads are interrupted.
class CancelOnInterrupt {
 public:
  CancelOnInterrupt();
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;

 private:
  struct sigaction previous;
};

// The message and exit status of a driver outcome.
std::string outcomeMessage(int outcome, const ExportStatus& status, const std::string& input,
                           const std::string& destination);
int hostExitStatus(int outcome, const ExportStatus& status);
// The warning for pages whose text was partly left out because their fonts
// give control characters for it (pages ascending, runs shown as "a-b");
// "" when there are none.
std::string controlTextMessage(const std::vector<int>& pages);

// The whole program; answers the exit status.
int runHost(int argc, char** argv);
