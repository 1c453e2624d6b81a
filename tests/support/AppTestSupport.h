// Helpers of the conversion tests: a private cache folder for the work
// folders, fixture paths, and a look at what a conversion left behind.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PptxTestSupport.h"
#include "TestPdf.h"

// What a run of the host ended with: its exit status (-1 when it did not
// run to an end) and what it printed.
struct ProgramRun {
  int exit = -1;
  std::string out;
  std::string err;
};

// Enters a mount namespace of the process's own, so that what it mounts
// (a small tmpfs for a full disk) is seen by nothing else and ends with it;
// without the superuser it first enters a user namespace of its own, where
// it may mount. Only a process with one thread can. False when it cannot.
inline bool enterOwnMountNamespace() {
  auto writeProc = [](const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return whole;
  };
  bool entered;
  if (::geteuid() == 0) {
    entered = ::unshare(CLONE_NEWNS) == 0;
  } else {
    std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    entered = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeProc("/proc/self/setgroups", "deny") &&
              writeProc("/proc/self/uid_map", "0 " + uid + " 1") && writeProc("/proc/self/gid_map", "0 " + gid + " 1");
  }
  return entered && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

inline std::string appFixture(const std::string& name) { return std::string(TEST_DATA_DIR) + "/app/" + name; }
inline std::string docFixture(const std::string& name) { return std::string(TEST_DATA_DIR) + "/doc/" + name; }

// Points an environment variable elsewhere for the life of the object.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const std::string& value) : name(name) {
    const char* old = ::getenv(name);
    hadOld = old != nullptr;
    if (old) oldValue = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvironmentValue() {
    if (hadOld) {
      ::setenv(name, oldValue.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  const char* name;
  bool hadOld = false;
  std::string oldValue;
};

// Points $XDG_CACHE_HOME at a fresh folder for the life of the object, so
// that a test sees every work folder a conversion makes.
class CacheFolder {
 public:
  CacheFolder() : cacheHome("XDG_CACHE_HOME", folder.path()) {}
  CacheFolder(const CacheFolder&) = delete;
  CacheFolder& operator=(const CacheFolder&) = delete;

  // What is left in the program's folder of work folders.
  std::vector<std::string> leftovers() const { return folderNames(folder.path() + "/lumo2pptx"); }
  // The files in the tmpimg/ folders of the work folders there now.
  std::vector<std::string> pictureFiles() const {
    std::vector<std::string> files;
    for (const std::string& work : leftovers())
      for (const std::string& name : folderNames(folder.path() + "/lumo2pptx/" + work + "/tmpimg"))
        files.push_back(name);
    return files;
  }
  // Whether a work folder there has its tmpimg/ folder: the picture steps
  // of a page have begun.
  bool pictureStepsBegun() const {
    for (const std::string& work : leftovers())
      if (isFolder(folder.path() + "/lumo2pptx/" + work + "/tmpimg")) return true;
    return false;
  }

 private:
  TempFolder folder;
  EnvironmentValue cacheHome;
};

// The words of each slide's paragraphs (their a:t runs joined), slide by
// slide.
inline std::vector<std::vector<std::string>> slideWords(const std::string& package) {
  std::vector<std::vector<std::string>> slides;
  ZipEntries zip = readZip(package);
  for (int n = 1;; ++n) {
    auto it = zip.bytes.find("ppt/slides/slide" + std::to_string(n) + ".xml");
    if (it == zip.bytes.end()) break;
    const std::string& xml = it->second;
    // The runs of a paragraph join without a space: hyperlinks cut words
    // into runs.
    std::string text;
    size_t at = 0;
    for (;;) {
      size_t run = xml.find("<a:t>", at), paragraph = xml.find("</a:p>", at);
      if (paragraph < run) {
        text += " ";
        at = paragraph + 6;
        continue;
      }
      if (run == std::string::npos) break;
      size_t end = xml.find("</a:t>", run);
      if (end == std::string::npos) break;
      text += xml.substr(run + 5, end - run - 5);
      at = end;
    }
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& e : entities) {
      for (size_t p = 0; (p = text.find(e.first, p)) != std::string::npos; ++p) text.replace(p, strlen(e.first), e.second);
    }
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    slides.push_back(words);
  }
  return slides;
}

// Ligature characters (U+FB00-U+FB06) spelt out, as the independent reader
// prints them: "\xef\xac\x81" (fi) becomes "fi".
inline std::string expandLigatures(std::string text) {
  static const char* const letters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  for (size_t at = 0; (at = text.find("\xef\xac", at)) != std::string::npos;) {
    unsigned char last = at + 2 < text.size() ? static_cast<unsigned char>(text[at + 2]) : 0;
    if (last >= 0x80 && last <= 0x86) {
      text.replace(at, 3, letters[last - 0x80]);
    } else {
      at += 2;
    }
  }
  return text;
}

// What a shell command prints on its standard output ("" when it cannot
// be run).
inline std::string commandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

// The words of a page as an independent reader extracts them.
inline std::vector<std::string> referencePageWords(const std::string& pdf, int page, const std::string& password = "") {
  std::string command = "mutool draw -q -F txt -o - " + (password.empty() ? "" : "-p '" + password + "' ") + "'" +
                        pdf + "' " + std::to_string(page) + " 2>/dev/null";
  std::vector<std::string> words;
  std::istringstream in(commandOutput(command));
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Writes a PDF of pageCount small pages, each with one line of Helvetica.
inline void writeManyPagePdf(const std::string& path, int pageCount) {
  std::vector<std::string> objects;  // object n is objects[n - 1]
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int k = 0; k < pageCount; ++k) kids += std::to_string(4 + 2 * k) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageCount) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int k = 0; k < pageCount; ++k) {
    int contents = 5 + 2 * k;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(contents) + " 0 R >>");
    std::string stream = "BT /F1 12 Tf 20 100 Td (Page " + std::to_string(k + 1) + ") Tj ET";
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
  }
  std::string pdf = makePdf(objects);
  writeFile(path, pdf);
}

// Runs a program (found on PATH) with its arguments, no shell, its output
// discarded; its exit status, or -1 when it did not run to an end.
inline int runTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The exit status of a started program's child whose setting-up failed
// before the program ran.
const int kChildSetupFailed = 125;

// A program (its path, then args) started in folder, standard input from
// /dev/null and its outputs in files; setup runs in the child first (false:
// the child ends with kChildSetupFailed). wait() collects the outcome.
class StartedProgram {
 public:
  StartedProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                 const std::function<bool()>& setup) {
    std::vector<std::string> copies = {program};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid = ::fork();
    if (pid == 0) {
      int in = ::open("/dev/null", O_RDONLY);
      int out = ::open((logs / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open((logs / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(kChildSetupFailed);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (setup && !setup()) ::_exit(kChildSetupFailed);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  pid_t processId() const { return pid; }
  ProgramRun wait() {
    ProgramRun run;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit = WEXITSTATUS(status);
    pid = -1;
    run.out = readFile(logs / "out");
    run.err = readFile(logs / "err");
    return run;
  }

 private:
  TempFolder logs;
  pid_t pid = -1;
};

// In a started program's child: the program raises signal on itself right
// after its call succeeds, for a path that ends with suffix ("" for any),
// through the preloaded library at library (the raise-after-call library).
inline bool raiseAfterCall(const char* library, const char* call, int signal, const char* suffix = "") {
  std::string asan = ::getenv("ASAN_OPTIONS") ? ::getenv("ASAN_OPTIONS") : "";
  // The preloaded library comes before the sanitizer's run-time.
  asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
  if (*suffix && ::setenv("RAISE_AFTER_SUFFIX", suffix, 1) != 0) return false;
  return ::setenv("LD_PRELOAD", library, 1) == 0 && ::setenv("RAISE_AFTER_CALL", call, 1) == 0 &&
         ::setenv("RAISE_AFTER_SIGNAL", std::to_string(signal).c_str(), 1) == 0 &&
         ::setenv("ASAN_OPTIONS", asan.c_str(), 1) == 0;
}

// The three-page fixture encrypted by qpdf with AES: bits 128 (AES-128)
// or 256 (AES-256), with the user password user ("" opens it for anyone).
inline bool makeAesPdf(const std::string& path, int bits, const std::string& user) {
  std::vector<std::string> args = {"qpdf", "--encrypt", user, "owner-" + std::to_string(bits), std::to_string(bits)};
  if (bits == 128) args.push_back("--use-aes=y");
  args.insert(args.end(), {"--", appFixture("three-pages.pdf"), path});
  return runTool(args) == 0;
}

// The package check over many packages in one run: path -> its slide count,
// or -1 for a package with a problem (its lines go to problems).
inline std::map<std::string, int> checkPackages(const std::vector<std::string>& packages, std::string& problems) {
  std::map<std::string, int> slides;
  std::string command = "/usr/bin/python3 '" + std::string(TEST_SCRIPTS_DIR) + "/check_pptx.py'";
  for (const std::string& p : packages) command += " '" + p + "'";
  for (const std::string& p : packages) slides[p] = -1;
  std::istringstream in(commandOutput(command + " 2>&1"));
  for (std::string line; std::getline(in, line);) {
    // One package is named in no line.
    if (packages.size() == 1) line = packages[0] + ": " + line;
    size_t at = line.find(": ok: ");
    if (at != std::string::npos) {
      slides[line.substr(0, at)] = std::atoi(line.c_str() + at + 6);
    } else {
      problems += line + "\n";
    }
  }
  return slides;
}
