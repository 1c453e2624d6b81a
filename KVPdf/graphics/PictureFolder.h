// The picture folder of one conversion and what the picture steps remember
// in it from page to page: the names already handed out, and the PNG of the
// current page's raster.
//
// The folder is the driver's private work folder (its tmpimg/), passed in;
// nothing here builds it from anywhere else or deletes what is in it. One
// object serves one conversion on one thread.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KVPdf/graphics/PngEncoder.h"
#include "SameBytes.h"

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
  // its rows given by fill, as a PNG at freePath(prefix, number, ".png"),
  // and returns the path that shows it: that file, or an earlier picture of
  // the folder with the same pixels, in which case nothing is written. A
  // picture is matched by its encoded bytes; once a picture of up to
  // kKeptPictureBytes has repeated, its pixels are kept in memory, up to
  // kKeptPixelBytes in all, and its later repeats are matched by their
  // pixels without being encoded (a logo or page furniture repeated on
  // every page costs one look at its pixels; the pictures that repeat are
  // small). Pixels are told apart by a hash and then compared whole, never
  // by the hash alone. fill is asked for each row once, whatever
  // happens to the picture. Empty, with the failure noted, when the PNG
  // cannot be encoded or written, and after a disk failure.
  // encoder, when given, makes the PNG bytes instead of our own writer.
  // While the package being written holds small files in memory
  // (beginHoldingFiles), a PNG within its bounds is held there under the
  // path instead of being written, when the folder's disk would have had
  // room for it; removing it forgets it.
  std::string storePicture(const char* prefix, int number, int width, int height, int channels,
                           const PngRowFiller& fill, const PngBytesEncoder& encoder = nullptr);

  // Memory for the pixels of earlier pictures: a picture's, all pictures'.
  static constexpr size_t kKeptPictureBytes = 512u << 10;
  static constexpr size_t kKeptPixelBytes = 8u << 20;
  // The most the buffer of PNG bytes keeps from one picture to the next.
  static constexpr size_t kKeptPngBufferBytes = 4u << 20;
  // Pictures held in memory between two looks at the disk's free space.
  static constexpr int kHeldBetweenRoomLooks = 256;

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
  std::string pageCutOut(long long x0, long long y0, long long x1, long long y1) const;
  void notePageCutOut(long long x0, long long y0, long long x1, long long y1, const std::string& path);

  // The PNG of the current page's raster, written by the first step of the
  // page that needed it; empty until then.
  bool hasPageRasterPng() const { return pageRasterPngPath.size() >= 2; }
  std::string pageRasterPngPath;

  // Forgets the page's raster PNG and its fallback: called after every
  // analysed page.
  void endPage() {
    pageRasterPngPath.clear();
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
  void setStopCheck(std::function<bool()> check) { stopCheck = std::move(check); }
  bool stopRequested() const { return stopCheck && stopCheck(); }

 protected:
  // Whether anything exists at the path (a symbolic link by its target),
  // or, while freePath goes on with a name it has looked at before, was in
  // the folder when the folder was first asked for a name.
  virtual bool exists(const std::string& path) const;
  // The last step of a picture's pixel hash (a seam to make hashes collide).
  virtual uint64_t finishPixelHash(uint64_t hash) const { return hash; }

 private:
  // Removes the picture file at path, or forgets it when it is held in
  // memory.
  void removeFile(const std::string& path);
  // Whether the folder's disk has room for the pictures held in memory and
  // one of size bytes, as it would need were they written: a picture is
  // held only then, so that a disk that fills up stops the pictures where
  // it always did, with the picture folder named.
  // The disk's free space is looked at again only when the pictures held
  // since the last look could come near it: a page of a thousand small
  // pictures looks a few times, a nearly full disk at every picture.
  bool diskHasRoomFor(size_t size);

  std::string folderPath;
  int writeError = 0;
  std::function<bool()> stopCheck;
  bool rasterFallback = false;
  // For each name (prefix, number and extension), the N to try next: 0
  // stands for the name without "(N)".
  std::unordered_map<std::string, int> nextNumber;
  // What the folder held when it was first asked for a name, and whether
  // the name being looked for is looked at on the disk.
  std::unordered_set<std::string> leftInFolder;
  bool listedFolder = false;
  bool lookOnDisk = true;
  // The disk's free bytes and block size at the last look, what was
  // written to it since, and the pictures held since.
  unsigned long long freeAtLook = 0;
  unsigned long long blockAtLook = 4096;
  unsigned long long writtenSinceLook = 0;
  int heldSinceLook = -1;  // -1: not looked yet
  SameBytesIndex pictures;
  std::unordered_set<std::string> shown;  // files of kept pictures
  // Earlier pictures by the hash of their pixels, with their pixels.
  struct KeptPixels {
    std::string path;
    int width;
    int height;
    int channels;
    std::string pixels;
  };
  std::unordered_multimap<uint64_t, KeptPixels> keptPixels;
  size_t keptPixelBytes = 0;
  // One compression state for all pictures, and the buffers of a
  // picture's pixels and PNG bytes, kept from picture to picture.
  PngEncoder pngEncoder;
  std::string pixelBuffer;
  std::string pngBuffer;
  // The page's raster cut-outs by their boxes (x0, y0, x1, y1).
  std::map<std::array<long long, 4>, std::string> cutOuts;
};
