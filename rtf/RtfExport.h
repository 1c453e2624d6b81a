// The page model written as one rich-text document: each page a section of
// its own size with margins 0; its lines paragraphs at their heights and
// indents, with fonts, sizes, colours, bold, italic and hyperlink fields;
// side-by-side columns as continuous sections; pictures, stroked paths,
// floating words and tables placed on the page behind the text.
//
// The model is read only: the column finder and the link matcher run on
// copies of each page, so two exports give the same bytes and the model
// stays as it was for any other writer.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "rtf/RtfDocument.h"

class KVPdf;

// Fills document (fresh) from model.
void buildRtfDocument(const KVPdf& model, RtfDocument& document);

// Why path cannot take a document, in words for the user ("" when it can):
// a document replaces only a regular file (a link is written through), never
// a folder, a device, a pipe, a socket or a link that leads nowhere.
std::string rtfDestinationProblem(const std::string& path);

// Writes the document of model at model.outputPath, published whole.
// 0 when written, -1 when not (then nothing new is left at the path and
// what was there stays); a name that is no file of its own is refused
// before anything is made, with the reason in problem when given.
int exportRtf(const KVPdf& model, std::string* problem = nullptr);

// Font names met while a document is streamed, each with the key its
// number is written under until the font table is known.
using RtfFontKeys = std::map<std::string, int>;

// The same document as exportRtf's, written while the pages are made: each
// page goes to a spool file as soon as it is complete, so the caller may
// release it; finish publishes the header (whose font and colour tables
// cover every page) followed by the spooled pages. Font and colour numbers
// are spooled as keys and numbered on the way out.
class RtfStreamWriter {
 public:
  // spoolPath: a scratch file of the caller's (made here, removed by the
  // destructor).
  explicit RtfStreamWriter(const std::string& spoolPath);
  virtual ~RtfStreamWriter();
  RtfStreamWriter(const RtfStreamWriter&) = delete;
  RtfStreamWriter& operator=(const RtfStreamWriter&) = delete;

  // Writes page index of model; the pages before it were added already.
  // False when it could not be written (then every later call fails too).
  bool addPage(const KVPdf& model, size_t index);
  // Publishes the document of every added page at path whole. False when
  // anything failed; then nothing new is left at path and what was there
  // stays.
  // A name that is no file of its own is refused as exportRtf refuses it.
  bool finish(const KVPdf& model, const std::string& path, std::string* problem = nullptr);
  // The error number of the first write into the spool that failed (its
  // making included), 0 when none did: the spool is the caller's scratch
  // file, not the document, and a full disk there is the caller's to name.
  int spoolError() const { return spoolErrorNumber; }

 protected:
  // Keeps errno as the spool's error number unless one is kept already
  // (EIO when errno says nothing).
  void noteSpoolError();
  // Appends piece to the spool and empties it; false when not written.
  virtual bool spool(std::string& piece);

 private:
  std::string spoolPath;
  std::FILE* file = nullptr;
  bool failed = false;
  int spoolErrorNumber = 0;
  size_t pagesAdded = 0;
  RtfFontKeys fontKeys;
  std::set<int> pageColors;
};
