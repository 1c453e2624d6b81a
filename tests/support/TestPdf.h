// PDF files built in memory by the tests (and the benchmarks), and
// documents opened over them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "TestStreams.h"
#include "document/ByteString.h"
#include "document/PdfDocument.h"

// Objects 1..n from their bodies (the text between "N 0 obj" and
// "endobj"), a classic table with the right offsets and the given trailer
// dictionary; "%SIZE%" in it becomes n + 1.
inline std::string makePdf(const std::vector<std::string>& bodies,
                           const std::string& trailer = "<< /Size %SIZE% /Root 1 0 R >>",
                           const std::string& header = "%PDF-1.4\n") {
  std::string out = header;
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t off : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  std::string t = trailer;
  size_t at = t.find("%SIZE%");
  if (at != std::string::npos) t.replace(at, 6, std::to_string(bodies.size() + 1));
  out += "trailer\n" + t + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A document over a copy of the bytes; the passwords may be empty pointers.
inline PdfDocument* openBytes(const std::string& bytes, const char* ownerPw = nullptr, const char* userPw = nullptr) {
  ByteString* owner = ownerPw ? new ByteString(ownerPw) : nullptr;
  ByteString* user = userPw ? new ByteString(userPw) : nullptr;
  PdfDocument* doc = new PdfDocument(memStreamCopy(bytes), owner, user);
  delete owner;
  delete user;
  return doc;
}
