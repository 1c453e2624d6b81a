// Small page models for the writer's tests.
#pragma once

#include <cstddef>
#include <string>

#include "model/KVPdf.h"

namespace rtfkit {

// A line of one word per space-separated piece of text, spread over
// [x0, x1] and [y0, y1], in the model's font and colour sets.
inline KVPdfText* line(KVPdf& model, const std::u32string& text, double x0, double y0, double x1, double y1,
                       int color = 0, double size = 12) {
  KVPdfText* t = new KVPdfText;
  t->xMin = x0;
  t->xMax = x1;
  t->yMin = y0;
  t->yMax = y1;
  t->baseline = y1 - 2;
  t->wideText = text;
  t->fontFamily = "Helvetica";
  t->fontSize = static_cast<int>(size);
  t->color = color;
  model.addFont("Helvetica");
  model.addColor(color);
  size_t start = 0;
  int pieces = 1;
  for (char32_t c : text) pieces += c == U' ';
  double step = (x1 - x0) / pieces;
  int i = 0;
  while (start <= text.size()) {
    size_t end = text.find(U' ', start);
    if (end == std::u32string::npos) end = text.size();
    KVPdfSubText w;
    w.wideText = text.substr(start, end - start);
    w.xMin = x0 + step * i;
    w.xMax = x0 + step * (i + 1) - 1;
    w.yMin = y0;
    w.yMax = y1;
    w.fontFamily = "Helvetica";
    w.fontSize = size;
    w.color = color;
    t->subTexts.push_back(w);
    ++i;
    start = end + 1;
  }
  return t;
}

inline KVPdfPage* page(KVPdf& model, double width = 612, double height = 792) {
  KVPdfPage* p = new KVPdfPage;
  p->owner = &model;
  p->width = width;
  p->height = height;
  model.pages.push_back(p);
  return p;
}

// What the driver leaves of a page once it is written: its size.
inline void releasePage(KVPdf& model, size_t index) {
  KVPdfPage* kept = new KVPdfPage;
  kept->owner = &model;
  kept->width = model.pages[index]->width;
  kept->height = model.pages[index]->height;
  delete model.pages[index];
  model.pages[index] = kept;
}

}  // namespace rtfkit
