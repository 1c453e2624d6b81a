// A trace device that also keeps the clip box of every clip call, for the
// tests of clips and of what the page does not show.
#pragma once

#include <array>
#include <vector>

#include "InterpTestKit.h"

namespace interpkit {

class ClipRecordingDevice : public TraceDevice {
 public:
  std::vector<std::array<double, 4>> clips;
  void clipToPath(GfxDrawState* s) override {
    TraceDevice::clipToPath(s);
    clips.push_back({s->clipXMin(), s->clipYMin(), s->clipXMax(), s->clipYMax()});
  }
};

}  // namespace interpkit
