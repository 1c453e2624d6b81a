// A tiling pattern whose XStep or YStep is missing, zero or no number has
// no lattice to lay its cells on: its fill paints nothing, as MuPDF draws
// it, and no step is guessed (a step of one unit repeats the cell tens of
// thousands of times over a page).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "InterpTestKit.h"
#include "MissingTool.h"
#include "TestFiles.h"

using namespace interpkit;

namespace {

// A blue 20 x 20 cell at (60, 60) of a 200 x 200 page, filled over the
// rectangle 50 50 500 300; the steps are given by stepEntries.
std::string tiledPage(const std::string& stepEntries) {
  std::string cell = "0 0 1 rg 0 0 20 20 re f";
  return onePagePdf("/Pattern cs /P1 scn 50 50 500 300 re f", "<< /Pattern << /P1 5 0 R >> >>",
                    {"<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] " + stepEntries +
                     " /Matrix [1 0 0 1 60 60] /Resources << >> /Length " + std::to_string(cell.size()) +
                     " >>\nstream\n" + cell + "\nendstream"},
                    "");
}

// The pixels darker than light grey that MuPDF draws of the page at 36 dpi;
// -1 when it cannot be asked.
long mupdfInk(const std::string& pdf) {
  char input[] = "/tmp/tiling-steps-XXXXXX.pdf";
  int fd = ::mkstemps(input, 4);
  if (fd < 0) return -1;
  bool whole = ::write(fd, pdf.data(), pdf.size()) == static_cast<ssize_t>(pdf.size());
  ::close(fd);
  std::string output = std::string(input) + ".pgm";
  std::string command = "mutool draw -q -A 0 -r 36 -c gray -o '" + output + "' '" + input + "' >/dev/null 2>&1";
  long ink = -1;
  if (whole && std::system(command.c_str()) == 0) {
    std::string pgm = readFile(output);
    // "P5\nW H\n255\n" and the samples.
    size_t header = 0;
    for (int lines = 0; lines < 3 && header != std::string::npos; ++lines) header = pgm.find('\n', header) + 1;
    if (header != std::string::npos && header > 0) {
      ink = std::count_if(pgm.begin() + static_cast<long>(header), pgm.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 200; });
    }
  }
  std::remove(input);
  std::remove(output.c_str());
  return ink;
}

TEST(TilingSteps, PatternWithoutStepsPaintsNothing) {
  ScopedSettings settings;
  struct {
    const char* label;
    std::string steps;
    const char* message;
    bool paints;
  } cases[] = {
      {"steps", "/XStep 30 /YStep 30", "", true},
      {"no steps", "", "Invalid or missing XStep in pattern: the pattern paints nothing", false},
      {"no YStep", "/XStep 30", "Invalid or missing YStep in pattern: the pattern paints nothing", false},
      {"XStep zero", "/XStep 0 /YStep 30", "XStep (0) in pattern is zero or too small", false},
      {"XStep a name", "/XStep /Auto /YStep 30", "Invalid or missing XStep in pattern", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string pdf = tiledPage(c.steps);
    TraceDevice dev;
    PdfDocument* doc = openBytes(pdf);
    ASSERT_TRUE(doc->isOk());
    std::string err = renderPage(doc, &dev);
    delete doc;
    if (*c.message) {
      EXPECT_CONTAINS(err, c.message);
    } else {
      EXPECT_EQ(err, "");
    }
    long fills = std::count_if(dev.lines.begin(), dev.lines.end(),
                               [](const std::string& l) { return l.rfind("fillPath", 0) == 0; });
    if (c.paints) {
      // A cell per step over what the 200 x 200 page shows of the fill.
      EXPECT_GT(fills, 10);
      EXPECT_LT(fills, 100);
    } else {
      EXPECT_EQ(fills, 0);
    }

    long ink = mupdfInk(pdf);
    if (ink < 0) SKIP_OR_FAIL_FOR_MISSING("mutool");
    EXPECT_EQ(ink > 0, c.paints) << ink;
  }
}

}  // namespace
