// The two writers over one page model: writing the RTF document leaves the
// model as the package writer found it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KVPdf/graphics/PictureFolder.h"
#include "KVPdf/graphics/PngEncoder.h"
#include "KVPdf/pptx/PptxPackage.h"
#include "PptxTestSupport.h"
#include "ResourceFolder.h"
#include "RtfModelKit.h"
#include "rtf/RtfExport.h"

namespace {

using rtfkit::line;

TEST(RtfThenPackage, PackageAfterExportIsUnchanged) {
  TempFolder folder;
  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  p->texts.push_back(line(model, U"left", 50, 100, 250, 112));
  p->texts.push_back(line(model, U"right", 300, 100, 500, 112));
  p->texts.push_back(line(model, U"narrow", 400, 200, 405, 260));
  ASSERT_TRUE(writePptxPackage(model, folder / "before.pptx", applicationDataFolder()));
  model.outputPath = folder / "out.rtf";
  ASSERT_EQ(exportRtf(model), 0);
  ASSERT_TRUE(writePptxPackage(model, folder / "after.pptx", applicationDataFolder()));
  ZipEntries before = readZip(folder / "before.pptx");
  ZipEntries after = readZip(folder / "after.pptx");
  ASSERT_TRUE(before.ok && after.ok);
  EXPECT_EQ(before.names, after.names);
  EXPECT_EQ(before.bytes, after.bytes);
  model.outputPath = folder / "missing/out.rtf";
  EXPECT_EQ(exportRtf(model), -1);
  EXPECT_FALSE(pathExists(folder / "missing"));
}

// bytes as the RTF writer spells them in a picture.
std::string hexOf(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Pictures stored by a picture folder that holds only the first in memory:
// the one held (its name names no file) and the one past the bound (in its
// file) reach the package and the RTF document alike, byte for byte. The
// held one is never looked for on the disk, even where a file of its name
// lies in the current folder.
TEST(RtfThenPackage, HeldPicturesAndPicturesPastTheBoundReachBothWriters) {
  TempFolder folder;
  PictureFolder pictures(folder / "tmpimg");
  pictures.ensureExists();
  auto rowsOf = [](int shade) {
    return [shade](int y, unsigned char* row) {
      for (int x = 0; x < 8 * 3; ++x) row[x] = static_cast<unsigned char>(shade + x * 7 + y * 13);
    };
  };
  std::string heldPng, filePng;
  ASSERT_TRUE(encodePng(8, 8, 3, rowsOf(10), kPicturePngEncoding, heldPng));
  ASSERT_TRUE(encodePng(8, 8, 3, rowsOf(90), kPicturePngEncoding, filePng));
  pictures.holdPicturesInMemory(heldPng.size());
  StoredPicture held = pictures.store("Held_", -1, 8, 8, 3, rowsOf(10));
  StoredPicture past = pictures.store("Past_", -1, 8, 8, 3, rowsOf(90));
  ASSERT_NE(held.bytes, nullptr);
  ASSERT_EQ(past.bytes, nullptr) << "past the bound: a file";
  ASSERT_TRUE(fileExists(past.path));

  KVPdf model;
  KVPdfPage* p = rtfkit::page(model);
  for (const StoredPicture* stored : {&held, &past}) {
    auto* picture = new KVPdfImage;
    picture->x = stored == &held ? 10 : 200;
    picture->y = 10;
    picture->width = picture->height = 100;
    picture->path = stored->path;
    picture->bytes = stored->bytes;
    p->images.push_back(picture);
  }
  // A file under the held picture's name in the current folder.
  struct InFolder {
    explicit InFolder(const std::string& path) : before(::getcwd(nullptr, 0)) { EXPECT_EQ(::chdir(path.c_str()), 0); }
    ~InFolder() {
      EXPECT_EQ(::chdir(before), 0);
      std::free(before);
    }
    char* before;
  } inFolder(folder.path());
  writeFile(folder / held.path, "not the picture");

  ASSERT_TRUE(writePptxPackage(model, folder / "out.pptx", applicationDataFolder()));
  ZipEntries zip = readZip(folder / "out.pptx");
  ASSERT_TRUE(zip.ok);
  EXPECT_TRUE(zip.bytes["ppt/media/image1.png"] == heldPng);
  EXPECT_TRUE(zip.bytes["ppt/media/image2.png"] == filePng);
  model.outputPath = folder / "out.rtf";
  ASSERT_EQ(exportRtf(model), 0);
  std::string rtf = readFile(folder / "out.rtf");
  EXPECT_TRUE(contains(rtf, "\\pngblip \n" + hexOf(heldPng) + "\n"));
  EXPECT_TRUE(contains(rtf, "\\pngblip \n" + hexOf(filePng) + "\n"));
}

}  // namespace
