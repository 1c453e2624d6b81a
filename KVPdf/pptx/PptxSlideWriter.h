// Slides of the presentation: one slide part and one relationships part per
// page of the model, with the page's pictures as media parts of the package.
// A slide holds, back to front, the pictures and the freeform paths (the
// freeforms above the pictures, save one the page painted below a picture:
// freeformPictureSlots), the tables and the text boxes; the page's URI
// links become hyperlink relationships.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KVPdf/pptx/PptxTextBox.h"
#include "SameBytes.h"

class KVPdf;
class KVPdfImage;
class KVPdfPage;
class PackageArchive;

// `<Relationship Id="imgId<k>" ... Target="../media/<mediaName>"/>`, made or
// appended to out.
std::string imageRelationshipXml(const std::string& mediaName, int k);
void appendImageRelationshipXml(std::string& out, const std::string& mediaName, int k);
// The <p:pic> of picture number k, with the given shape id, made or
// appended to out.
std::string pictureShapeXml(int k, const KVPdfImage& picture, int shapeId);
void appendPictureShapeXml(std::string& out, int k, const KVPdfImage& picture, int shapeId);
// The distinct URIs of the page's URI links (kind 3) that may be clickable
// (isClickableLinkTarget), in the order of their first appearance; the text
// of any other link stays plain.
SlideUriList slideUriList(const KVPdfPage& page);

// The pictures of one package: each distinct picture, by its bytes, is one
// media part "image<m>.png" or "image<m>.jpeg", m counting the distinct
// pictures from 1, which every slide that shows it refers to.
class PackageMedia {
 public:
  struct Part {
    std::string name;                          // "image<m>.<type>"
    std::shared_ptr<const std::string> bytes;  // the picture's bytes
  };
  // The pictures' bytes stay in parts().
  PackageMedia() = default;
  // Each distinct picture goes into archive as the part "ppt/media/<name>"
  // (storeNewParts); then only a few dozen bytes of it stay here (its hash,
  // size and part number), and a later picture that shares its hash and
  // size is compared with the bytes the archive holds.
  explicit PackageMedia(PackageArchive& archive) : archive(&archive) {}
  PackageMedia(const PackageMedia&) = delete;
  PackageMedia& operator=(const PackageMedia&) = delete;

  // The media name of the picture: its held bytes, or the file at its
  // path; empty when the file cannot be read or is not a PNG or JPEG file.
  std::string nameFor(const KVPdfImage& picture);
  // With an archive: stores the pictures first named since the last call
  // (never while a part is being added). False, with a reported error, when
  // the archive refuses one.
  bool storeNewParts();
  // The distinct pictures in the order of their first use, never moved as
  // more come; with an archive, those not yet stored.
  const std::deque<Part>& parts() const { return media; }

 private:
  struct Seen {
    uint64_t hash;
    uint64_t size;
    uint32_t where;   // the index in media, or the archive's part number once stored
    uint32_t number;  // m of "image<m>"
    bool stored;
    bool jpeg;
  };
  bool holds(const Seen& earlier, const std::string& bytes);
  PackageArchive* archive = nullptr;
  std::deque<Part> media;
  std::vector<uint32_t> mediaSeen;  // for each of media, its index in seen
  uint32_t count = 0;
  // An open-addressed table of the seen pictures' indexes (plus one; 0 is
  // a free slot) by hash, at most half full: no node per picture. The
  // seen pictures, 32 bytes each, in a deque that grows without copying.
  std::deque<Seen> seen;
  std::vector<uint32_t> slots;
};

// Where each freeform of the page stands among its pictures, which stay in
// their order: for each path of page.paths, the index in page.images of the
// picture it goes just below, page.images.size() for above them all. A
// freeform stands above every picture unless the page painted it before a
// picture that overlaps it (by the path's sequence and the picture's key,
// both paint order): it then goes below that picture, unless that picture is
// a busy page's whole raster, which shows the line itself. Freeforms keep their
// order among themselves; one that the page painted after a picture that
// overlaps it (or whose paint order is unknown) is never put below it, and
// where keeping all of that leaves no room, the freeform stays higher, as
// every freeform stood before.
std::vector<size_t> freeformPictureSlots(const KVPdfPage& page);

// Text made in many small pieces, handed on in pieces of about kPieceBytes
// so that a slide of 100,000 shapes is never held whole. Once the consumer
// refuses a piece, nothing more is handed on.
class PartPieces {
 public:
  static constexpr size_t kPieceBytes = 64u << 10;
  using Consumer = std::function<bool(const char* data, size_t size)>;
  explicit PartPieces(Consumer consumer) : take(std::move(consumer)) {}
  void append(const std::string& text) { append(text.data(), text.size()); }
  void append(const char* text, size_t size);
  // The text held and not yet handed on, for a writer that appends to it
  // in place (no string made for each shape); settle() after.
  std::string& buffer() { return held; }
  // Hands on a piece once enough is held.
  void settle() {
    if (held.size() >= kPieceBytes) flush();
  }
  // Hands on what is left; false when the consumer refused a piece.
  bool flush();
  bool failed() const { return refused; }

 private:
  Consumer take;
  std::string held;
  bool refused = false;
};

// The slide part and its relationships part of one page. Pictures are
// numbered on from pictureNumber and named through media; a picture without
// area, or whose file is missing or is not a PNG or JPEG file, is left out
// with a message. The slide part goes into slideXml as it is made and is
// flushed at the end; after a refused piece the rest of the slide is not
// made (the relationships are complete all the same).
void buildSlideParts(const KVPdfPage& page, PackageMedia& media, int& pictureNumber, PartPieces& slideXml,
                     std::string& relationshipsXml);
// The same with the slide part whole in a string.
void buildSlideParts(const KVPdfPage& page, PackageMedia& media, int& pictureNumber, std::string& slideXml,
                     std::string& relationshipsXml);

// The largest slide side the format takes, 56 inches, in points.
const double kMaxSlidePoints = 56 * 72;

// Scales a page larger than a slide can be down to kMaxSlidePoints
// (scalePage), so its content stays on the capped slide; every page of the
// model with fitPagesToSlides.
void fitPageToSlide(KVPdfPage& page);
void fitPagesToSlides(KVPdf& model);
