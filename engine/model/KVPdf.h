// The page model of one conversion: the document-wide font-family and colour
// sets, the output path and the converted pages. Every output device holds
// one in its base object.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "model/KVPdfImage.h"
#include "model/KVPdfPage.h"
#include "model/KVPdfText.h"
#include "model/PageRecords.h"

class KVPdf {
 public:
  KVPdf();
  // Deletes every page.
  virtual ~KVPdf();
  KVPdf(const KVPdf&) = delete;
  KVPdf& operator=(const KVPdf&) = delete;

  // Insert into the sets (no effect when present); return 0.
  int addColor(int color);
  int addFont(const char* name);
  // Position of the name or colour in its set's order (names byte-wise,
  // colours ascending); the set's size when absent. Positions move when a
  // value that sorts earlier is added.
  int fontIndex(const char* name) const;
  int colorIndex(int color) const;

  std::string textFileName;  // the file the text device was opened on
  std::string outputPath;    // the destination given to the text device
  int modelOption = 0;
  std::set<std::string> fontNames;
  std::set<int> colors;  // holds 0 (black) from the start
  std::vector<KVPdfPage*> pages;  // owned, in display order
  // Numbers of the pages (counted from 1, in display order) some of whose
  // characters were left out because their Unicode values were control
  // characters: text a user may miss on the slides.
  std::vector<int> controlTextPages;
  // Pages (1-based, ascending) some of whose graphics were too large for
  // pictures of their own and became cut-outs of the page raster.
  std::vector<int> rasterFallbackPages;
};
