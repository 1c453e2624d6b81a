// The package spool: a part given in pieces makes the archive a part given
// whole makes, and on a device that refuses writes (/dev/full) the failure
// says why, with the spool's folder, wherever the spool is written.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "PptxTestSupport.h"
#include "KVPdf/pptx/PptxArchive.h"
#include "SameBytes.h"
#include "document/ErrorReport.h"
#include "gtest/gtest.h"

namespace {

// Bytes that deflate hardly shrinks.
std::string noise(size_t n) {
  std::mt19937 random(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xff);
  return s;
}

// Slide-like XML: long runs that deflate packs tightly, with numbers that
// vary, so that its deflated blocks span many pieces.
std::string slideLikeXml(size_t n) {
  std::mt19937 random(11);
  std::string s;
  while (s.size() < n)
    s += "<p:sp><a:off x=\"" + std::to_string(random() % 7772400) + "\" y=\"" +
         std::to_string(random() % 10058400) + "\"/><a:lnTo>  <a:pt x=\"" + std::to_string(random() % 9000) +
         "\"/></a:lnTo></p:sp>\n";
  s.resize(n);
  return s;
}

// Adds bytes as one part in pieces of the given sizes, taken in turn (a
// size 0 is an empty piece).
bool addInPieces(PackageArchive& archive, const std::string& name, const std::string& bytes,
                 const std::vector<size_t>& sizes) {
  archive.beginPart(name);
  size_t at = 0;
  for (size_t k = 0; at < bytes.size(); ++k) {
    size_t n = std::min(sizes[k % sizes.size()], bytes.size() - at);
    archive.appendToPart(bytes.data() + at, n);
    at += n;
  }
  return archive.endPart();
}

std::string fileBytes(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(readFileBytes(path, bytes)) << path;
  return bytes;
}

// However a part is cut into pieces, the archive holds the bytes it holds
// for the part given whole, down to the last byte of the file.
TEST(PackageSpool, PartsInPiecesMakeTheSameArchive) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty", ""},
               {"one byte", "x"},
               {"slide of 3 MB", slideLikeXml(3u << 20)},
               {"noise of 600 KB", noise(600u << 10)}};
  const std::vector<std::vector<size_t>> cuts = {
      {1}, {7, 0, 4096}, {65536}, {1u << 20, 3, 100000}};
  TempFolder work;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageArchive whole(work / "whole.spool");
    ASSERT_TRUE(whole.addPart("ppt/slides/slide1.xml", c.bytes));
    ASSERT_TRUE(whole.addPart("ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"));
    std::string expected;
    ASSERT_TRUE(whole.publish(work / "whole.pptx", expected));
    for (size_t k = 0; k < cuts.size(); ++k) {
      // A one-byte cut of megabytes costs seconds under the sanitizers.
      if (cuts[k].front() == 1 && c.bytes.size() > 1000) continue;
      SCOPED_TRACE("cut " + std::to_string(k));
      PackageArchive pieces(work / ("pieces" + std::to_string(k) + ".spool"));
      ASSERT_TRUE(addInPieces(pieces, "ppt/slides/slide1.xml", c.bytes, cuts[k]));
      // A part after it starts from a fresh deflate stream.
      ASSERT_TRUE(pieces.addPart("ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"));
      std::string written;
      ASSERT_TRUE(pieces.publish(work / ("pieces" + std::to_string(k) + ".pptx"), written));
      EXPECT_TRUE(fileBytes(expected) == fileBytes(written));
      ZipEntries zip = readZip(written);
      ASSERT_TRUE(zip.ok);
      EXPECT_TRUE(zip.bytes["ppt/slides/slide1.xml"] == c.bytes);
    }
  }
}

// Stored pictures of every size among spooled parts, some in their files
// and some held in memory: the archive, which goes into its file a piece
// at a time while libzip goes back to finish each picture's header (in the
// piece it is writing, or in one the file has already taken), reads back
// consistent, every entry the bytes it was given.
TEST(PackageSpool, StoredPicturesOfEverySizeReadBackWhole) {
  TempFolder work;
  struct Holding {
    Holding() { beginHoldingFiles(64u << 10, 16u << 20); }
    ~Holding() { endHoldingFiles(); }
  } holding;
  std::map<std::string, std::string> expected;
  {
    PackageArchive archive(work / "package.spool");
    ASSERT_TRUE(archive.isReady());
    std::mt19937 random(5);
    std::vector<size_t> sizes = {0, 1, 4096, 70000, 1500000, 3u << 20};
    for (int k = 0; k < 300; ++k) sizes.push_back(100 + random() % 3000);
    for (size_t k = 0; k < sizes.size(); ++k) {
      std::string name = "ppt/media/image" + std::to_string(k + 1) + ".png";
      std::string path = work / ("picture" + std::to_string(k) + ".png");
      std::string bytes = noise(sizes[k]);
      if (k % 2 == 0 || !holdFileBytes(path, bytes)) {
        ASSERT_TRUE(writeFileBytes(path, bytes));
      }
      archive.addStoredFile(name, path);
      expected[name] = bytes;
      if (k % 50 == 0) {
        std::string slide = "ppt/slides/slide" + std::to_string(k / 50 + 1) + ".xml";
        expected[slide] = slideLikeXml(k == 0 ? 2u << 20 : 5000 + k);
        ASSERT_TRUE(archive.addPart(slide, expected[slide]));
      }
    }
    std::string written;
    ASSERT_TRUE(archive.publish(work / "out.pptx", written));
    ZipEntries zip = readZip(written);
    ASSERT_TRUE(zip.ok);
    ASSERT_EQ(expected.size(), zip.names.size());
    for (const auto& entry : expected) EXPECT_TRUE(zip.bytes[entry.first] == entry.second) << entry.first;
  }
}

// More entries than the archive's end record counts (a hundred slides of
// a thousand pictures) are all read back, each whole, by a reader that
// checks every local header against the directory.
TEST(PackageSpool, MoreEntriesThanTheEndRecordCountsReadBack) {
  TempFolder work;
  const int parts = 70000;
  std::string written;
  {
    PackageArchive archive(work / "package.spool");
    ASSERT_TRUE(archive.isReady());
    for (int k = 0; k < parts; ++k)
      ASSERT_TRUE(archive.addPart("ppt/media/part" + std::to_string(k) + ".xml", "<p>" + std::to_string(k) + "</p>"));
    ASSERT_TRUE(archive.publish(work / "out.pptx", written));
  }
  ZipEntries zip = readZip(written);
  ASSERT_TRUE(zip.ok);
  ASSERT_EQ(static_cast<size_t>(parts), zip.names.size());
  for (int k : {0, 1, 65534, 65535, 65536, parts - 1})
    EXPECT_EQ("<p>" + std::to_string(k) + "</p>", zip.bytes["ppt/media/part" + std::to_string(k) + ".xml"]) << k;
}

TEST(PackageSpool, FullDeviceSaysNoSpaceWithTheFolder) {
  struct Case {
    const char* name;
    size_t partBytes;  // a large part is written at once, a small one when published
    bool inPieces;
    bool addFails;
  } cases[] = {{"large part", 1 << 20, false, true},
               {"small part", 1000, false, false},
               {"large part in pieces", 1 << 20, true, true},
               {"small part in pieces", 1000, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder work;
    std::string spool = work / "package.spool";
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PackageArchive archive(spool, fd);
    ASSERT_TRUE(archive.isReady());
    setErrorsQuiet(true);
    clearLastError();
    bool added = c.inPieces ? addInPieces(archive, "ppt/slides/slide1.xml", noise(c.partBytes), {4096})
                            : archive.addPart("ppt/slides/slide1.xml", noise(c.partBytes));
    std::string written;
    bool published = added && archive.publish(work / "out.pptx", written);
    setErrorsQuiet(false);
    EXPECT_EQ(added, !c.addFails);
    EXPECT_FALSE(published);
    const std::string reason = "no space left on the device of the folder '" + work.path() + "/'";
    EXPECT_EQ(archive.failure(), reason);
    EXPECT_EQ(std::string(lastErrorText()), "Cannot write the package spool '" + spool + "': " + reason);
    EXPECT_NE(::access((work / "out.pptx").c_str(), F_OK), 0);
  }
}

}  // namespace
