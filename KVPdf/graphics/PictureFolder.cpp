#include "KVPdf/graphics/PictureFolder.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "FileOperations.h"
#include "QHStringFunctions.h"
#include "SameBytes.h"

namespace {

// How often a picture's rows look at the stop request.
const int kRowsBetweenStopChecks = 64;

}  // namespace

PictureFolder::PictureFolder(const std::string& folder) : folderPath(folder) {
  if (folderPath.empty() || folderPath.back() != '/') folderPath.push_back('/');
}

PictureFolder::~PictureFolder() = default;

void PictureFolder::ensureExists() const { makeDir(folderPath.c_str()); }

bool PictureFolder::exists(const std::string& path) const {
  // A name asked again goes on past the names this folder handed out, and
  // only this folder holds files in memory under its names.
  if (!lookOnDisk) return leftInFolder.count(path) > 0;
  struct stat st;
  return heldFile(path) != nullptr || ::stat(path.c_str(), &st) == 0;
}

bool PictureFolder::diskHasRoomFor(size_t size) {
  size_t count = 0, bytes = 0;
  heldFilesTotal(count, bytes);
  // Each file takes at least a block of its own.
  auto need = [&](unsigned long long block) { return bytes + size + (count + 1) * block; };
  if (heldSinceLook >= 0 && heldSinceLook < kHeldBetweenRoomLooks &&
      need(blockAtLook) + writtenSinceLook <= freeAtLook / 2) {
    ++heldSinceLook;
    return true;
  }
  struct statvfs disk;
  if (::statvfs(folderPath.c_str(), &disk) != 0) return false;
  blockAtLook = disk.f_frsize > 0 ? disk.f_frsize : 4096;
  freeAtLook = static_cast<unsigned long long>(disk.f_bavail) * blockAtLook;
  writtenSinceLook = 0;
  heldSinceLook = 0;
  return freeAtLook >= need(blockAtLook);
}

void PictureFolder::removeFile(const std::string& path) {
  if (!dropHeldFile(path)) ::unlink(path.c_str());
}

std::string PictureFolder::freePath(const char* prefix, int number, const char* extension) {
  std::string title = prefix;
  if (number >= 0) title += std::to_string(number);
  if (!listedFolder) {
    listedFolder = true;
    std::vector<std::string> names;
    if (folderEntries(folderPath, names))
      for (const std::string& name : names) leftInFolder.insert(folderPath + name);
  }
  auto found = nextNumber.emplace(title + extension, 0);
  int& next = found.first->second;
  lookOnDisk = found.second;
  std::string candidate;
  // The counter stops short of overflow; no folder holds that many names.
  for (; next < INT_MAX; ++next) {
    candidate = folderPath + title;
    if (next > 0) candidate += "(" + std::to_string(next) + ")";
    candidate += extension;
    if (!exists(candidate)) break;
  }
  lookOnDisk = true;
  if (next < INT_MAX) ++next;
  return candidate;
}

std::string PictureFolder::keepOnce(const std::string& path) {
  std::string bytes;
  if (!readFileBytes(path, bytes)) return path;
  std::string earlier = pictures.match(path, path, bytes);
  if (earlier.empty() || earlier == path) return path;
  removeFile(path);
  return earlier;
}

std::string PictureFolder::storePicture(const char* prefix, int number, int width, int height, int channels,
                                        const PngRowFiller& fill, const PngBytesEncoder& encoder) {
  if (writeError != 0 || stopRequested()) return std::string();
  // A page raster's PNG may take tens of megabytes: a buffer past what a
  // photo's picture takes is not held on to.
  if (pngBuffer.capacity() > kKeptPngBufferBytes) std::string().swap(pngBuffer);
  // Taken even for a repeat, so the names of later pictures do not depend
  // on which pictures repeat.
  std::string path = freePath(prefix, number, ".png");
  if (width < 1 || height < 1 || (channels != 3 && channels != 4)) return std::string();
  const size_t rowSize = static_cast<size_t>(width) * static_cast<size_t>(channels);
  const size_t total = rowSize * static_cast<size_t>(height);
  // Only a picture small enough to be kept can repeat one whose pixels are
  // kept (the same sides make the same size): its rows are filled once,
  // into memory, and compared and encoded from there. A larger one is
  // filled by the encoder alone and matched by its encoded bytes.
  const bool held = total / rowSize == static_cast<size_t>(height) && total <= kKeptPictureBytes;
  const bool keep = held && keptPixelBytes + total <= kKeptPixelBytes;
  // The folder's own buffer, kept from picture to picture.
  std::string& pixels = pixelBuffer;
  uint64_t h = 0;
  if (held) {
    pixels.resize(total);
    h = mixHashBytes(0x84222325cbf29ce4ULL ^ static_cast<uint64_t>(channels),
                     reinterpret_cast<const unsigned char*>(&width), sizeof width);
    h = mixHashBytes(h, reinterpret_cast<const unsigned char*>(&height), sizeof height);
    for (int y = 0; y < height; ++y) {
      if (y % kRowsBetweenStopChecks == kRowsBetweenStopChecks - 1 && stopRequested()) return std::string();
      unsigned char* out = reinterpret_cast<unsigned char*>(&pixels[static_cast<size_t>(y) * rowSize]);
      fill(y, out);
      h = mixHashBytes(h, out, rowSize);
    }
    h = finishPixelHash(h);
    auto range = keptPixels.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      const KeptPixels& earlier = it->second;
      if (earlier.width == width && earlier.height == height && earlier.channels == channels &&
          earlier.pixels == pixels)
        return earlier.path;
    }
  }
  std::string& bytes = pngBuffer;
  PngRowFiller rows = fill;
  if (held)
    rows = [&](int y, unsigned char* out) { std::memcpy(out, pixels.data() + static_cast<size_t>(y) * rowSize, rowSize); };
  // The encoder looks at the stop between rows: a page raster takes a
  // second to compress.
  std::function<bool()> stop;
  if (stopCheck) stop = [this] { return stopRequested(); };
  bool encoded = encoder ? encoder(width, height, channels, rows, stop, bytes)
                         : pngEncoder.encode(width, height, channels, rows, kPicturePngEncoding, bytes, stop);
  if (!encoded || stopRequested()) return std::string();
  // A picture whose pixels are not kept may still repeat one that was
  // written before: its bytes tell.
  std::string earlier = pictures.match(path, path, bytes);
  if (!earlier.empty()) {
    // A picture that repeats keeps its pixels from now on, so that its
    // next repeat is found without being encoded; one seen once keeps
    // nothing (most pictures of a page never repeat).
    if (keep) {
      keptPixelBytes += total;
      keptPixels.emplace(h, KeptPixels{earlier, width, height, channels, pixels});
    }
    return earlier;
  }
  // A small picture stays in memory when the package that takes it says
  // so: no work file is written, read back and removed for it.
  if (!diskHasRoomFor(bytes.size()) || !holdFileBytes(path, bytes)) {
    errno = 0;
    if (!writeFileBytes(path, bytes)) {
      noteWriteFailure(errno);
      ::unlink(path.c_str());
      return std::string();
    }
    writtenSinceLook += bytes.size() + blockAtLook;
  }
  return path;
}

void PictureFolder::settlePage(const std::vector<std::string>& written, const std::vector<std::string>& kept) {
  shown.insert(kept.begin(), kept.end());
  std::unordered_set<std::string> removed;
  for (const std::string& path : written)
    if (!shown.count(path) && removed.insert(path).second) removeFile(path);
  cutOuts.clear();
  if (removed.empty()) return;
  // A later repeat of a removed picture's pixels must not name its file.
  // (A picture matched by its encoded bytes reads the file again, and finds
  // nothing to match.)
  for (auto it = keptPixels.begin(); it != keptPixels.end();) {
    if (removed.count(it->second.path)) {
      keptPixelBytes -= it->second.pixels.size();
      it = keptPixels.erase(it);
    } else {
      ++it;
    }
  }
}

std::string PictureFolder::pageCutOut(long long x0, long long y0, long long x1, long long y1) const {
  auto found = cutOuts.find({x0, y0, x1, y1});
  return found == cutOuts.end() ? std::string() : found->second;
}

void PictureFolder::notePageCutOut(long long x0, long long y0, long long x1, long long y1, const std::string& path) {
  cutOuts[{x0, y0, x1, y1}] = path;
}
