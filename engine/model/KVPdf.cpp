/*
 * Keeps the model's colour set and font-name set, gives each value its position in sorted order,
 * and deletes the owned pages on destruction.
 */
#include "model/KVPdf.h"

#include <iterator>

// Black goes in first, so colorIndex(0) is 0 until a negative colour is added.
KVPdf::KVPdf() { colors.insert(0); }

KVPdf::~KVPdf() {
  for (KVPdfPage* page : pages) delete page;
}

int KVPdf::addColor(int color) {
  colors.insert(color);
  return 0;
}

int KVPdf::addFont(const char* name) {
  fontNames.insert(name);
  return 0;
}

int KVPdf::fontIndex(const char* name) const {
  auto it = fontNames.find(name);
  // An absent name gives one past the last position: with three names, 3.
  if (it == fontNames.end()) return static_cast<int>(fontNames.size());
  return static_cast<int>(std::distance(fontNames.begin(), it));
}

int KVPdf::colorIndex(int color) const {
  auto it = colors.find(color);
  if (it == colors.end()) return static_cast<int>(colors.size());
  return static_cast<int>(std::distance(colors.begin(), it));
}
