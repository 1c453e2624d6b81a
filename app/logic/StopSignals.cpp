#include "app/logic/StopSignals.h"

#include <cstring>

#include "KVPdf/ExportWord.h"

namespace {

extern "C" void requestCancel(int) { conversionCancelFlag().store(true); }

}  // namespace

const int CancelOnInterrupt::kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

CancelOnInterrupt::CancelOnInterrupt() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = requestCancel;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a prompt waiting for input sees the interruption. No
  // SA_RESETHAND either: a second signal while the conversion winds down
  // must not kill the process before it has removed its work folder.
  action.sa_flags = 0;
  for (int k = 0; k < 3; ++k) {
    if (::sigaction(kSignals[k], nullptr, &previous[k]) != 0) continue;
    bool ignored = !(previous[k].sa_flags & SA_SIGINFO) && previous[k].sa_handler == SIG_IGN;
    if (!ignored) ::sigaction(kSignals[k], &action, nullptr);
  }
}

CancelOnInterrupt::~CancelOnInterrupt() {
  for (int k = 0; k < 3; ++k) ::sigaction(kSignals[k], &previous[k], nullptr);
}

void blockStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  ::sigprocmask(SIG_BLOCK, &stops, nullptr);
}
