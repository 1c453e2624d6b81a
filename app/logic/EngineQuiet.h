// The engine's own diagnostics shown or kept quiet for the life of the
// object, and the earlier switch put back afterwards. The command line and
// the window each hold one around what they ask of the engine.
#pragma once

#include "document/ErrorReport.h"

class EngineQuiet {
 public:
  explicit EngineQuiet(bool shown) : wasQuiet(errorsQuiet()) { setErrorsQuiet(!shown); }
  ~EngineQuiet() { setErrorsQuiet(wasQuiet); }
  EngineQuiet(const EngineQuiet&) = delete;
  EngineQuiet& operator=(const EngineQuiet&) = delete;

 private:
  bool wasQuiet;
};
