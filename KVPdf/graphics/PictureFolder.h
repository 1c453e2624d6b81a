// The picture folder of one conversion and what the picture steps remember
// in it from page to page: the names already handed out, and the PNG of the
// current page's raster.
//
// The folder is the driver's private work folder (its tmpimg/), passed in;
// nothing here builds it from anywhere else or deletes what is in it. One
// object serves one conversion on one thread.
#pragma once

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KVPdf/graphics/PngEncoder.h"
#include "SameBytes.h"
#include "StopCheck.h"

// A picture the folder stored: its file, or its PNG bytes held in memory.
struct StoredPicture {
  // The file's path; for a picture held in memory only its name in the
  // folder ("GraphicFillImg_(3).png", no folder before it), which names no
  // file. Empty when nothing was stored.
  std::string path;
  // The held picture's bytes, shared by every picture of the model that
  // shows it; null for a picture in its file.
  std::shared_ptr<const std::string> bytes;
};

class PictureFolder {
 public:
  // folder: the picture folder; a "/" is added when it does not end in one.
  explicit PictureFolder(const std::string& folder);
  virtual ~PictureFolder();
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;

  // The folder, ending in "/".
  const std::string& path() const { return folderPath; }

  // Creates the folder and its missing parents when nothing is there.
  void ensureExists() const;

  // A path in the folder at which nothing exists: prefix, number (left out
  // when negative) and extension when that is free, else the same with
  // "(N)" before the extension for the first free N = 1, 2, ... Each name
  // goes on from the N where its last call stopped, so a name handed out
  // once is not handed out again. The folder is the conversion's own: only
  // the first call for a name looks at the disk and at the files held in
  // memory; later calls pass over what the folder held when it was first
  // asked for a name, so a page of a thousand pictures makes no system
  // call to name them.
  std::string freePath(const char* prefix, int number, const char* extension);

  // The picture just written at path, or an earlier picture of the folder
  // with the same bytes, in which case the file at path is removed: the
  // folder holds each distinct picture once, whatever page it came from.
  // path itself when it cannot be read.
  std::string keepOnce(const std::string& path);

  // Stores a picture of width x height pixels of channels (3 or 4) bytes,
  // its rows given by fill, as a PNG named freePath(prefix, number, ".png"),
  // and returns what shows it: the new picture, or an earlier picture of the
  // folder with the same pixels, in which case nothing is stored. Once a
  // picture of up to kKeptPictureBytes has repeated (the hash of its pixels
  // was seen before), its pixels are kept in memory, up to kKeptPixelBytes
  // in all, and its later repeats are matched by their pixels without being
  // encoded (a logo or page furniture repeated on every page costs one look
  // at its pixels; the pictures that repeat are small). Pixels are told
  // apart by a hash and then compared whole, never by the hash alone. fill
  // is asked for each row once, whatever happens to the picture. Empty,
  // with the failure noted, when the PNG cannot be encoded or written, and
  // after a disk failure. encoder, when given, makes the PNG bytes instead
  // of our own writer. While the held pictures that are still shown
  // somewhere (holdPicturesInMemory) leave room for it, the PNG is held in
  // memory and no file is written.
  // With a palette, channels is 1, the rows hold palette indices and the
  // PNG is indexed (PngEncoder::encodeIndexed); encoder is not asked.
  StoredPicture store(const char* prefix, int number, int width, int height, int channels,
                      const PngRowFiller& fill, const PngBytesEncoder& encoder = nullptr,
                      const std::vector<uint32_t>* palette = nullptr);
  // The same, giving only the path (a file when nothing is held in memory).
  std::string storePicture(const char* prefix, int number, int width, int height, int channels,
                           const PngRowFiller& fill, const PngBytesEncoder& encoder = nullptr) {
    return store(prefix, number, width, height, channels, fill, encoder).path;
  }

  // From now on, pictures are held in memory (StoredPicture::bytes) instead
  // of written to files while those held and still alive take at most
  // totalBytes: a page's pictures, once its slide is written and the page
  // lets them go, make room for the next page's. 0 (the default) writes
  // every picture to its file.
  void holdPicturesInMemory(size_t totalBytes) { heldBudget->limit = totalBytes; }
  // The bytes of held pictures still alive.
  size_t heldPictureBytes() const { return heldBudget->bytes.load(); }

  // Memory for the pixels of earlier pictures: a picture's, all pictures'.
  static constexpr size_t kKeptPictureBytes = 512u << 10;
  static constexpr size_t kKeptPixelBytes = 8u << 20;
  // The most the buffer of PNG bytes keeps from one picture to the next.
  static constexpr size_t kKeptPngBufferBytes = 4u << 20;

  // After a page's pictures are settled: the files of pictures the page
  // wrote (written) but did not keep (kept) are removed, unless a picture
  // kept on this or an earlier page shows the same file, so the folder holds
  // only what the package will take. A removed file is no longer offered
  // for a repeat of its pixels: the next one is written anew.
  void settlePage(const std::vector<std::string>& written, const std::vector<std::string>& kept);

  // The page raster's box [x0, x1) x [y0, y1) as the page stored it
  // already, or empty. The raster does not change while its pictures are
  // made, so a box cut twice (images of one size over each other, a joined
  // box equal to one of its parts) is the same picture: it is neither cut
  // nor encoded again. Forgotten when the page's pictures are settled and
  // at the end of the page.
  StoredPicture pageCutOut(long long x0, long long y0, long long x1, long long y1) const;
  void notePageCutOut(long long x0, long long y0, long long x1, long long y1, const StoredPicture& picture);

  // The PNG of the current page's raster, stored by the first step of the
  // page that needed it; empty until then. Its bytes when held in memory.
  bool hasPageRasterPng() const { return pageRasterPngPath.size() >= 2; }
  std::string pageRasterPngPath;
  std::shared_ptr<const std::string> pageRasterPngBytes;

  // Forgets the page's raster PNG and its fallback: called after every
  // analysed page.
  void endPage() {
    pageRasterPngPath.clear();
    pageRasterPngBytes.reset();
    rasterFallback = false;
    cutOuts.clear();
  }

  // Graphics of the page too large for pictures of their own were taken
  // from the page raster instead (at its lower resolution).
  void noteRasterFallback() { rasterFallback = true; }
  bool pageFellBackToRaster() const { return rasterFallback; }

  // The first picture write that failed for the disk's sake (full, over
  // quota, read-only, failing): its error number is kept, and no picture is
  // written after it, since a full disk stays full; the conversion stops at
  // the end of the page. A picture that failed for another reason is only
  // that picture lost. 0 while no such write failed.
  void noteWriteFailure(int error) {
    bool disk = error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS || error == EIO;
    if (writeError == 0 && disk) writeError = error;
  }
  int writeFailure() const { return writeError; }

  // The conversion's stop request, asked between the rows of a picture and
  // between the pictures of a page: once it answers true, storePicture
  // encodes and writes nothing (it gives empty) and the picture steps of the
  // page end early. Without one, nothing stops them.
  void setStopCheck(StopCheck check) { stopCheck = std::move(check); }
  bool stopRequested() const { return stopCheck.ask(); }

 protected:
  // Whether anything exists at the path (a symbolic link by its target),
  // or, while freePath goes on with a name it has looked at before, was in
  // the folder when the folder was first asked for a name.
  virtual bool exists(const std::string& path) const;
  // The last step of a picture's pixel hash (a seam to make hashes collide).
  virtual uint64_t finishPixelHash(uint64_t hash) const { return hash; }

 private:
  // Removes the picture file at path; a held picture's name, which names
  // no file, is left alone.
  void removeFile(const std::string& path);
  // Holds bytes in memory as a picture named path, when the held pictures
  // leave room for it; null when they do not.
  std::shared_ptr<const std::string> holdBytes(const std::string& bytes);

  std::string folderPath;
  int writeError = 0;
  StopCheck stopCheck;
  bool rasterFallback = false;
  // For each name (prefix, number and extension), the N to try next: 0
  // stands for the name without "(N)".
  std::unordered_map<std::string, int> nextNumber;
  // What the folder held when it was first asked for a name, and whether
  // the name being looked for is looked at on the disk.
  std::unordered_set<std::string> leftInFolder;
  bool listedFolder = false;
  bool lookOnDisk = true;
  // The bytes of held pictures still alive, and the most they may take: a
  // held picture gives its bytes back when the last picture of the model
  // that shows it is gone, whoever holds it then.
  struct HeldBudget {
    std::atomic<size_t> bytes{0};
    size_t limit = 0;
  };
  std::shared_ptr<HeldBudget> heldBudget = std::make_shared<HeldBudget>();
  // The picture files written (past the bound of held pictures) and those
  // keepOnce has seen, by their bytes.
  SameBytesIndex pictures;
  std::unordered_set<std::string> shown;  // files of kept pictures
  // The pixel hashes of the small pictures seen so far, so that a picture
  // whose hash comes again has its pixels kept: an open-addressed table of
  // the hashes (0 marks a free slot, a hash of 0 is taken as 1), at most
  // half full, 8 to 16 bytes a picture.
  std::vector<uint64_t> seenPixelHashes;
  size_t seenPixelHashCount = 0;
  // Notes h as seen; false when it was seen before.
  bool notePixelHash(uint64_t h);
  // Earlier pictures by the hash of their pixels, with their pixels.
  struct KeptPixels {
    StoredPicture picture;
    int width;
    int height;
    int channels;
    std::string pixels;
    std::vector<uint32_t> palette;
  };
  std::unordered_multimap<uint64_t, KeptPixels> keptPixels;
  size_t keptPixelBytes = 0;
  // One compression state for all pictures, and the buffers of a
  // picture's pixels and PNG bytes, kept from picture to picture.
  PngEncoder pngEncoder;
  std::string pixelBuffer;
  std::string pngBuffer;
  // The page's raster cut-outs by their boxes (x0, y0, x1, y1).
  std::map<std::array<long long, 4>, StoredPicture> cutOuts;
};
