// One-page documents of much text, built in memory: the pages on which the
// text device's page finishing takes long (the tests of a stop while a page
// is finished, and the benchmark of how soon such a stop lands).
#pragma once

#include <string>

#include "TestPdf.h"

namespace tallpages {

// One page of the given size with the content, Helvetica as /F1.
inline std::string pagePdf(int width, int height, const std::string& content) {
  return makePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

// A ruled table of rows x 4 cells, 20 points a row, "r<row> c<column>" in
// each cell, on one page as tall as the rows: every cell is a block of its
// own, so the blocks are many (10,000 rows make a page 200,000 points tall).
inline std::string tallTable(int rows) {
  int height = rows * 20 + 100, top = height - 50;
  std::string s = "0.5 w\n";
  for (int r = 0; r <= rows; ++r) {
    std::string y = std::to_string(top - r * 20);
    s += "50 " + y + " m 550 " + y + " l S\n";
  }
  for (int c = 0; c <= 4; ++c) {
    std::string x = std::to_string(50 + c * 125);
    s += x + " " + std::to_string(top) + " m " + x + " " + std::to_string(top - rows * 20) + " l S\n";
  }
  s += "BT /F1 9 Tf\n";
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 4; ++c)
      s += "1 0 0 1 " + std::to_string(56 + c * 125) + " " + std::to_string(top - r * 20 - 14) + " Tm (r" +
           std::to_string(r) + " c" + std::to_string(c) + ") Tj\n";
  return pagePdf(612, height, s + "ET\n");
}

// One column of lines 12 points apart: a single block of many lines.
inline std::string longColumn(int lines) {
  int height = lines * 12 + 100;
  std::string s = "BT /F1 10 Tf 12 TL 72 " + std::to_string(height - 50) + " Td\n";
  for (int i = 0; i < lines; ++i) s += "(line " + std::to_string(i) + " of the column) '\n";
  return pagePdf(612, height, s + "ET\n");
}

// n short words, then n small opaque fills beside them: every word is
// compared with every fill painted after it.
inline std::string wordsThenFills(int n) {
  std::string s = "BT /F1 8 Tf\n";
  for (int i = 0; i < n; ++i)
    s += "1 0 0 1 " + std::to_string(20 + (i % 20) * 28) + " " + std::to_string(20 + (i / 20) * 10) + " Tm (w" +
         std::to_string(i) + ") Tj\n";
  s += "ET 0 0 1 rg\n";
  int top = 40 + (n / 20) * 10;
  for (int i = 0; i < n; ++i) s += std::to_string(i % 500) + " " + std::to_string(top + i / 500 * 3) + " 2 2 re f\n";
  return pagePdf(612, top + 3 * (n / 500) + 20, s);
}

}  // namespace tallpages
