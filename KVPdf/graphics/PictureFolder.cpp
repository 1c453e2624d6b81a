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
  // A name asked again goes on past the names this folder handed out.
  if (!lookOnDisk) return leftInFolder.count(path) > 0;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void PictureFolder::removeFile(const std::string& path) {
  // Only a file of this folder: a held picture's bare name must not reach
  // a file of the current folder.
  if (path.size() > folderPath.size() && path.compare(0, folderPath.size(), folderPath) == 0)
    ::unlink(path.c_str());
}

std::shared_ptr<const std::string> PictureFolder::holdBytes(const std::string& bytes) {
  HeldBudget& budget = *heldBudget;
  if (budget.limit == 0 || bytes.size() > budget.limit || budget.bytes.load() > budget.limit - bytes.size())
    return nullptr;
  budget.bytes += bytes.size();
  std::shared_ptr<HeldBudget> owner = heldBudget;
  return std::shared_ptr<const std::string>(new std::string(bytes), [owner](const std::string* held) {
    owner->bytes -= held->size();
    delete held;
  });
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

bool PictureFolder::notePixelHash(uint64_t h) {
  if (h == 0) h = 1;
  if ((seenPixelHashCount + 1) * 2 > seenPixelHashes.size()) {
    std::vector<uint64_t> grown(seenPixelHashes.empty() ? 256 : seenPixelHashes.size() * 2, 0);
    const size_t mask = grown.size() - 1;
    for (uint64_t seen : seenPixelHashes) {
      if (seen == 0) continue;
      size_t at = static_cast<size_t>(seen) & mask;
      while (grown[at] != 0) at = (at + 1) & mask;
      grown[at] = seen;
    }
    seenPixelHashes.swap(grown);
  }
  const size_t mask = seenPixelHashes.size() - 1;
  size_t at = static_cast<size_t>(h) & mask;
  for (; seenPixelHashes[at] != 0; at = (at + 1) & mask)
    if (seenPixelHashes[at] == h) return false;
  seenPixelHashes[at] = h;
  ++seenPixelHashCount;
  return true;
}

StoredPicture PictureFolder::store(const char* prefix, int number, int width, int height, int channels,
                                   const PngRowFiller& fill, const PngBytesEncoder& encoder,
                                   const std::vector<uint32_t>* palette) {
  if (writeError != 0 || stopRequested()) return StoredPicture();
  // A page raster's PNG may take tens of megabytes: a buffer past what a
  // photo's picture takes is not held on to.
  if (pngBuffer.capacity() > kKeptPngBufferBytes) std::string().swap(pngBuffer);
  // Taken even for a repeat, so the names of later pictures do not depend
  // on which pictures repeat.
  std::string path = freePath(prefix, number, ".png");
  if (width < 1 || height < 1 || (palette ? channels != 1 : channels != 3 && channels != 4)) return StoredPicture();
  static const std::vector<uint32_t> kNoPalette;
  const std::vector<uint32_t>& colours = palette ? *palette : kNoPalette;
  const size_t rowSize = static_cast<size_t>(width) * static_cast<size_t>(channels);
  const size_t total = rowSize * static_cast<size_t>(height);
  // Only a picture small enough to be kept can repeat one whose pixels are
  // kept (the same sides make the same size): its rows are filled once,
  // into memory, and compared and encoded from there. A larger one is
  // filled by the encoder alone.
  const bool small = total / rowSize == static_cast<size_t>(height) && total <= kKeptPictureBytes;
  // The folder's own buffer, kept from picture to picture.
  std::string& pixels = pixelBuffer;
  uint64_t h = 0;
  if (small) {
    pixels.resize(total);
    h = mixHashBytes(0x84222325cbf29ce4ULL ^ static_cast<uint64_t>(channels),
                     reinterpret_cast<const unsigned char*>(&width), sizeof width);
    h = mixHashBytes(h, reinterpret_cast<const unsigned char*>(&height), sizeof height);
    if (!colours.empty())
      h = mixHashBytes(h, reinterpret_cast<const unsigned char*>(colours.data()), colours.size() * sizeof colours[0]);
    for (int y = 0; y < height; ++y) {
      if (y % kRowsBetweenStopChecks == kRowsBetweenStopChecks - 1 && stopRequested()) return StoredPicture();
      unsigned char* out = reinterpret_cast<unsigned char*>(&pixels[static_cast<size_t>(y) * rowSize]);
      fill(y, out);
      h = mixHashBytes(h, out, rowSize);
    }
    h = finishPixelHash(h);
    auto range = keptPixels.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      const KeptPixels& earlier = it->second;
      if (earlier.width == width && earlier.height == height && earlier.channels == channels &&
          earlier.palette == colours && earlier.pixels == pixels)
        return earlier.picture;
    }
  }
  std::string& bytes = pngBuffer;
  PngRowFiller rows = fill;
  if (small)
    rows = [&](int y, unsigned char* out) { std::memcpy(out, pixels.data() + static_cast<size_t>(y) * rowSize, rowSize); };
  // The encoder looks at the stop between rows: a page raster takes a
  // second to compress.
  StopCheck stop;
  if (stopCheck.isSet()) stop = [this] { return stopRequested(); };
  bool encoded = palette   ? pngEncoder.encodeIndexed(width, height, *palette, rows, kPicturePngEncoding, bytes, stop)
                 : encoder ? encoder(width, height, channels, rows, stop, bytes)
                           : pngEncoder.encode(width, height, channels, rows, kPicturePngEncoding, bytes, stop);
  if (!encoded || stopRequested()) return StoredPicture();
  StoredPicture stored;
  // A picture that fits among the held ones stays in memory: no work file
  // is written, read back and removed for it.
  stored.bytes = holdBytes(bytes);
  if (stored.bytes) {
    stored.path = path.substr(folderPath.size());
  } else {
    // One past the bound may repeat a picture written before: its bytes
    // tell, and the folder keeps one file of it.
    std::string earlier = pictures.match(path, path, bytes);
    if (!earlier.empty()) {
      stored.path = earlier;
      if (small && keptPixelBytes + total <= kKeptPixelBytes) {
        keptPixelBytes += total;
        keptPixels.emplace(h, KeptPixels{stored, width, height, channels, pixels, colours});
      }
      return stored;
    }
    errno = 0;
    if (!writeFileBytes(path, bytes)) {
      noteWriteFailure(errno);
      ::unlink(path.c_str());
      return StoredPicture();
    }
    stored.path = path;
  }
  // A picture whose pixels come again keeps them from now on, so that its
  // next repeats are found without being encoded; one seen once keeps only
  // the hash (most pictures of a page never repeat).
  if (small && !notePixelHash(h) && keptPixelBytes + total <= kKeptPixelBytes) {
    keptPixelBytes += total;
    keptPixels.emplace(h, KeptPixels{stored, width, height, channels, pixels, colours});
  }
  return stored;
}

void PictureFolder::settlePage(const std::vector<std::string>& written, const std::vector<std::string>& kept) {
  // Held pictures need nothing: their bytes go with the last picture that
  // shows them.
  auto isFile = [this](const std::string& path) {
    return path.size() > folderPath.size() && path.compare(0, folderPath.size(), folderPath) == 0;
  };
  for (const std::string& path : kept)
    if (isFile(path)) shown.insert(path);
  std::unordered_set<std::string> removed;
  for (const std::string& path : written)
    if (isFile(path) && !shown.count(path) && removed.insert(path).second) removeFile(path);
  cutOuts.clear();
  if (removed.empty()) return;
  // A later repeat of a removed picture's pixels must not name its file.
  // (A picture matched by its encoded bytes reads the file again, and finds
  // nothing to match.)
  for (auto it = keptPixels.begin(); it != keptPixels.end();) {
    if (removed.count(it->second.picture.path)) {
      keptPixelBytes -= it->second.pixels.size();
      it = keptPixels.erase(it);
    } else {
      ++it;
    }
  }
}

StoredPicture PictureFolder::pageCutOut(long long x0, long long y0, long long x1, long long y1) const {
  auto found = cutOuts.find({x0, y0, x1, y1});
  return found == cutOuts.end() ? StoredPicture() : found->second;
}

void PictureFolder::notePageCutOut(long long x0, long long y0, long long x1, long long y1,
                                   const StoredPicture& picture) {
  cutOuts[{x0, y0, x1, y1}] = picture;
}
