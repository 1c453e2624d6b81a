// Assembly of the .pptx package: the parts of the template package, the
// content types, the presentation part and its relationships, the slides
// and their pictures, then the archive at the destination.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "KVPdf/pptx/PptxSlideWriter.h"
#include "StopCheck.h"

class KVPdf;
class KVPdfPage;
class PackageArchive;

// The package-level parts for a presentation of slideCount slides.
std::string contentTypesXml(int slideCount);
std::string presentationXml(const KVPdf& model);
std::string presentationRelsXml(int slideCount);

// The slide size in EMU: the widest and the highest page, each kept inside
// the range the format allows (1 to 56 inches); 10 x 7.5 inches when the
// model has no page.
void presentationSlideSize(const KVPdf& model, int& cx, int& cy);

// A package built page by page: each slide goes into the archive as soon as
// its page is complete, so that a conversion need not keep its pages'
// details (only their sizes) until the end. The package is the one
// writePptxPackage writes for the same pages.
class PptxPackageBuilder {
 public:
  // The template is resourceFolder + "/pptRes.bundle".
  explicit PptxPackageBuilder(const std::string& resourceFolder);
  // Removes the builder's work folder.
  ~PptxPackageBuilder();
  PptxPackageBuilder(const PptxPackageBuilder&) = delete;
  PptxPackageBuilder& operator=(const PptxPackageBuilder&) = delete;

  // Checks the template and makes a work folder of its own under
  // getWorkDirectory. False, with a message, on failure.
  bool begin();
  // The slide of the next page (null: an empty slide), and each picture of
  // it not in the package yet, from its held bytes or its file; the page
  // may let its pictures go afterwards. False, with a
  // message, when it cannot be kept; false without one when the stop check
  // answered true while the slide was written (the package is then not
  // worth finishing).
  bool addPage(const KVPdfPage* page);
  // Asked between pieces of a slide being written: the slide of a page of
  // many thousand shapes takes a second to write.
  void setStopCheck(StopCheck check) { stopCheck = std::move(check); }
  // The package-level parts for the slides added, the template's other
  // parts, then the archive, published at destination as writePptxPackage
  // does. False, with a message, on failure.
  bool finish(const std::string& destination, std::string& written);
  // The error number of the first write to the work folder that failed,
  // with that folder (ending in "/"); 0 while none failed.
  int workWriteError(std::string& folder) const;

 private:
  std::string templateFolder;
  std::string work;
  int workLock = -1;  // held while the builder lives: a sweep leaves the folder alone
  std::unique_ptr<PackageArchive> archive;
  std::unique_ptr<PackageMedia> media;
  int slides = 0;
  int pictureNumber = 0;
  bool anyPage = false;
  double widest = 0;
  double highest = 0;
  StopCheck stopCheck;
  // A slide's relationships, a line per picture: the room of a page of a
  // thousand pictures is kept for the next page.
  std::string relationshipsBuffer;
};

// Writes the model as a .pptx at destination (a UTF-8 path whose folder
// exists). The template is resourceFolder + "/pptRes.bundle". The package
// is spooled in a folder of its own under getWorkDirectory, which is
// removed afterwards. An existing file is never replaced: when destination
// is taken, the package goes to "(1)", "(2)" ... (PackageArchive::publish), and
// written (when given) receives the name used. False, with a message, when
// anything fails: a template without the folders "ppt/_rels", "ppt/media",
// "ppt/slides" and "ppt/slides/_rels", a part or picture that cannot be
// written, the archive, or the move.
bool writePptxPackage(const KVPdf& model, const std::string& destination,
                      const std::string& resourceFolder, std::string* written = nullptr);
