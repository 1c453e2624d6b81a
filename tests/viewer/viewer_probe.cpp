// Test driver of the viewer core: runs scripted calls on a headless host
// and writes the view and the results.
//
//   viewer-probe INPUT WIDTH HEIGHT [COMMAND...]
//
// Commands (one argument each, words split by ':'):
//   show:PAGE:ZOOM:ROTATION     showPage, scrolled to the top
//   continuous:0|1              setContinuous
//   scroll:X:Y                  scrollToPoint
//   find:TEXT                   findBytes, case-insensitive, next match
//   text:PAGE:X0:Y0:X1:Y1       textInBox (user space)
//   view:PATH                   the view as a PPM file
// Each command prints one line of results: the first page, the offsets,
// the resolution, the tiles, and the command's own answer.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "HeadlessHost.h"
#include "document/ByteString.h"
#include "fonts/EngineSettings.h"

namespace {

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, ':')) out.push_back(part);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: viewer-probe INPUT WIDTH HEIGHT [COMMAND...]\n");
    return 2;
  }
  EngineSettings* settings = new EngineSettings("");
  setGlobalSettings(settings);
  settings->setTextEncoding("UTF-8");
  int status = 0;
  {
    HeadlessHost host(std::atoi(argv[2]), std::atoi(argv[3]));
    ByteString file(argv[1]);
    int err = host.openFile(&file, nullptr, nullptr);
    if (err != 0) {
      std::fprintf(stderr, "viewer-probe: cannot open %s (error %d)\n", argv[1], err);
      status = 1;
    }
    for (int i = 4; i < argc && status == 0; ++i) {
      std::vector<std::string> w = split(argv[i]);
      std::string answer;
      if (w[0] == "show" && w.size() == 4) {
        host.showPage(std::atoi(w[1].c_str()), std::atof(w[2].c_str()), std::atoi(w[3].c_str()), true, true);
      } else if (w[0] == "continuous" && w.size() == 2) {
        host.setContinuous(w[1] == "1");
      } else if (w[0] == "scroll" && w.size() == 3) {
        host.scrollToPoint(std::atoll(w[1].c_str()), std::atoll(w[2].c_str()));
      } else if (w[0] == "find" && w.size() == 2) {
        bool found = host.findBytes(w[1].c_str(), false, true, false, false);
        answer = found ? "found " + std::to_string(host.selPage) : "not-found";
      } else if (w[0] == "text" && w.size() == 6) {
        ByteString* t = host.textInBox(std::atoi(w[1].c_str()), std::atof(w[2].c_str()), std::atof(w[3].c_str()),
                                       std::atof(w[4].c_str()), std::atof(w[5].c_str()));
        answer = t ? std::string("text ") + t->cString() : "no-text";
        delete t;
      } else if (w[0] == "view" && w.size() == 2) {
        answer = host.writeView(w[1]) ? "written" : "write-failed";
      } else {
        std::fprintf(stderr, "viewer-probe: bad command %s\n", argv[i]);
        status = 2;
        break;
      }
      std::printf("page %d offset %lld %lld resolution %.4f entries %zu busy %d paints %d %s\n", host.firstPage,
                  host.offsetX, host.offsetY, host.resolution, host.pageEntries.size(), host.busyCalls,
                  host.paintCalls, answer.c_str());
    }
  }
  setGlobalSettings(nullptr);
  delete settings;
  return status;
}
