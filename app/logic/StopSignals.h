// The stop signals of a host: SIGINT, SIGTERM and SIGHUP ask the running
// conversion to stop (the driver's cancel flag), so that it ends by
// cleaning up instead of being killed halfway.
#pragma once

#include <csignal>

// While it lives, SIGINT, SIGTERM and SIGHUP set the driver's cancel flag,
// however often they come, so the conversion always ends by cleaning up.
// Blocking reads are interrupted. A signal that was ignored when the object
// was made (the program run under nohup, or as a background job of a shell
// without job control) stays ignored: whoever started the program asked
// for the conversion to outlive it.
class CancelOnInterrupt {
 public:
  CancelOnInterrupt();
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;

 private:
  static const int kSignals[3];
  struct sigaction previous[3];
};

// Blocks the stop signals for the rest of the process: a stop that was
// obeyed is not undone by another one that comes after the clean-up.
void blockStopSignals();
