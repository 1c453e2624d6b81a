// The package spool and archive: a part given in pieces makes the archive a
// part given whole makes, stored pictures read back whole, the archives
// read back in Python's zipfile, unzip and libzip, and on a device that
// refuses writes (/dev/full) the failure says why, with the spool's folder,
// wherever the spool is written.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MissingTool.h"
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
// for the part given whole, down to the last byte of the file; also where
// the part passes the mark from which it is deflated faster (lowered here,
// so that a cut falls on each side of it).
TEST(PackageSpool, PartsInPiecesMakeTheSameArchive) {
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t fastFrom;  // 0: the writer's own mark
  } cases[] = {{"empty", "", 0},
               {"one byte", "x", 0},
               {"slide of 3 MB", slideLikeXml(3u << 20), 0},
               {"slide of 3 MB past a lowered mark", slideLikeXml(3u << 20), (1u << 20) + 12345},
               {"noise of 600 KB", noise(600u << 10), 0}};
  const std::vector<std::vector<size_t>> cuts = {
      {1}, {7, 0, 4096}, {65536}, {1u << 20, 3, 100000}};
  TempFolder work;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageArchive whole(work / "whole.spool");
    if (c.fastFrom) whole.setFastDeflateFromForTesting(c.fastFrom);
    ASSERT_TRUE(whole.addPart("ppt/slides/slide1.xml", c.bytes));
    ASSERT_TRUE(whole.addPart("ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"));
    std::string expected;
    ASSERT_TRUE(whole.publish(work / "whole.pptx", expected));
    for (size_t k = 0; k < cuts.size(); ++k) {
      // A one-byte cut of megabytes costs seconds under the sanitizers.
      if (cuts[k].front() == 1 && c.bytes.size() > 1000) continue;
      SCOPED_TRACE("cut " + std::to_string(k));
      PackageArchive pieces(work / ("pieces" + std::to_string(k) + ".spool"));
      if (c.fastFrom) pieces.setFastDeflateFromForTesting(c.fastFrom);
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

// The deflated bytes of each entry of an archive, by name, as they lie in
// it.
std::map<std::string, std::string> compressedEntries(const std::string& path) {
  std::map<std::string, std::string> out;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) break;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    if (!file) break;
    std::string data(static_cast<size_t>(st.comp_size), '\0');
    if (st.comp_size > 0 && zip_fread(file, &data[0], st.comp_size) != static_cast<zip_int64_t>(st.comp_size))
      data = "(unread)";
    zip_fclose(file);
    out[st.name] = data;
  }
  zip_close(archive);
  return out;
}

// A part past a few megabytes (a slide of tens of thousands of shapes) is
// deflated on with a faster matcher; a part of a megabyte keeps the bytes
// of the usual level, also right after a large part, and every part reads
// back whole.
TEST(PackageSpool, OnlyLargePartsDeflateFaster) {
  TempFolder work;
  const std::string small = slideLikeXml(1u << 20), large = slideLikeXml(5u << 20);
  auto build = [&](const std::string& name, uint64_t fastFrom) {
    PackageArchive archive(work / (name + ".spool"));
    if (fastFrom) archive.setFastDeflateFromForTesting(fastFrom);
    std::string written;
    EXPECT_TRUE(archive.addPart("ppt/slides/slide1.xml", small));
    EXPECT_TRUE(archive.addPart("ppt/slides/slide2.xml", large));
    EXPECT_TRUE(archive.addPart("ppt/slides/slide3.xml", small));
    EXPECT_TRUE(archive.publish(work / (name + ".pptx"), written));
    return written;
  };
  const std::string usual = build("usual", 0), never = build("never", UINT64_MAX);
  std::map<std::string, std::string> faster = compressedEntries(usual), slower = compressedEntries(never);
  ASSERT_EQ(3u, faster.size());
  ASSERT_EQ(3u, slower.size());
  EXPECT_TRUE(faster["ppt/slides/slide1.xml"] == slower["ppt/slides/slide1.xml"]);
  EXPECT_FALSE(faster["ppt/slides/slide2.xml"] == slower["ppt/slides/slide2.xml"]);
  EXPECT_TRUE(faster["ppt/slides/slide3.xml"] == slower["ppt/slides/slide3.xml"]);
  ZipEntries zip = readZip(usual);
  ASSERT_TRUE(zip.ok);
  EXPECT_TRUE(zip.bytes["ppt/slides/slide1.xml"] == small);
  EXPECT_TRUE(zip.bytes["ppt/slides/slide2.xml"] == large);
  EXPECT_TRUE(zip.bytes["ppt/slides/slide3.xml"] == small);
}

// Stored pictures of every size among spooled parts: the archive reads
// back consistent, every entry the bytes it was given, and each stored part
// tells its own bytes from others of its size, while it still waits in
// memory and once it lies in the spool file.
TEST(PackageSpool, StoredPicturesOfEverySizeReadBackWhole) {
  TempFolder work;
  std::map<std::string, std::string> expected;
  PackageArchive archive(work / "package.spool");
  ASSERT_TRUE(archive.isReady());
  std::mt19937 random(5);
  std::vector<size_t> sizes = {0, 1, 4096, 70000, 1500000, 3u << 20};
  for (int k = 0; k < 300; ++k) sizes.push_back(100 + random() % 3000);
  std::vector<std::pair<size_t, std::string>> stored;
  for (size_t k = 0; k < sizes.size(); ++k) {
    std::string name = "ppt/media/image" + std::to_string(k + 1) + ".png";
    std::string bytes = noise(sizes[k]);
    size_t number = 0;
    ASSERT_TRUE(archive.addStoredPart(name, bytes.data(), bytes.size(), &number));
    // Just added: its bytes may still wait in memory.
    EXPECT_TRUE(archive.partHolds(number, bytes)) << name;
    stored.emplace_back(number, bytes);
    expected[name] = bytes;
    if (k % 50 == 0) {
      std::string slide = "ppt/slides/slide" + std::to_string(k / 50 + 1) + ".xml";
      expected[slide] = slideLikeXml(k == 0 ? 2u << 20 : 5000 + k);
      ASSERT_TRUE(archive.addPart(slide, expected[slide]));
    }
  }
  for (const auto& part : stored) {
    EXPECT_TRUE(archive.partHolds(part.first, part.second));
    if (part.second.empty()) continue;
    std::string other = part.second;
    other[other.size() / 2] ^= 1;
    EXPECT_FALSE(archive.partHolds(part.first, other)) << "one byte differs";
    EXPECT_FALSE(archive.partHolds(part.first, part.second + "x")) << "one byte more";
  }
  std::string written;
  ASSERT_TRUE(archive.publish(work / "out.pptx", written));
  ZipEntries zip = readZip(written);
  ASSERT_TRUE(zip.ok);
  ASSERT_EQ(expected.size(), zip.names.size());
  for (const auto& entry : expected) EXPECT_TRUE(zip.bytes[entry.first] == entry.second) << entry.first;
}

// Archives read back whole by three readers: Python's zipfile and
// `unzip -t` (check_zip.py: every entry its name's bytes, the UTF-8 flag,
// the zip64 records) and libzip checking every local header against the
// directory. Entry counts about the end record's 16-bit limit, a name
// outside ASCII, and sizes and offsets past the zip64 limit (lowered, so
// that a few kilobytes stand for gigabytes). A part added again under its
// name replaces the earlier one.
TEST(PackageSpool, ArchivesReadBackInEveryReader) {
  struct Case {
    const char* name;
    int entries;
    std::string utf8Name;  // one more entry under this name
    uint64_t zip64Limit;   // 0: the writer's own
  } cases[] = {{"65,534 entries", 65534, "", 0},
               {"65,535 entries", 65535, "", 0},
               {"65,536 entries", 65536, "", 0},
               {"70,000 entries", 70000, "", 0},
               {"a UTF-8 name", 10, "ppt/media/Bild \xc3\xbc \xe5\x9b\xbe.png", 0},
               {"zip64 sizes and offsets", 40, "", 1000},
               {"zip64 with a UTF-8 name", 40, "ppt/\xc3\xa9t\xc3\xa9.xml", 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder work;
    std::string written;
    std::map<std::string, std::string> expected;
    {
      PackageArchive archive(work / "package.spool");
      ASSERT_TRUE(archive.isReady());
      if (c.zip64Limit) archive.setZip64LimitForTesting(c.zip64Limit);
      std::vector<std::string> names;
      for (int k = 0; k < c.entries; ++k) names.push_back("ppt/media/part" + std::to_string(k) + ".xml");
      if (!c.utf8Name.empty()) names.push_back(c.utf8Name);
      for (size_t k = 0; k < names.size(); ++k) {
        const std::string unit = "<p>" + names[k] + "</p>";
        // Under a lowered limit, every third entry passes it in size.
        std::string bytes = unit;
        if (c.zip64Limit && k % 3 == 0)
          while (bytes.size() < c.zip64Limit + 10) bytes += unit;
        // Stored and deflated parts alike; in the large archives mostly
        // stored, which costs less under the sanitizers.
        if (k % 2 == 0 || (c.entries > 100 && k % 500 != 1)) {
          ASSERT_TRUE(archive.addStoredPart(names[k], bytes.data(), bytes.size()));
        } else {
          ASSERT_TRUE(archive.addPart(names[k], "stale bytes, replaced below"));
          ASSERT_TRUE(archive.addPart(names[k], bytes));
        }
        if (c.entries < 100) expected[names[k]] = bytes;
      }
      ASSERT_TRUE(archive.publish(work / "out.pptx", written));
    }
    std::vector<std::string> args = {written, "--entries",
                                     std::to_string(c.entries + (c.utf8Name.empty() ? 0 : 1))};
    if (!c.utf8Name.empty()) {
      args.push_back("--utf8");
      args.push_back(c.utf8Name);
    }
    if (c.zip64Limit) args.push_back("--zip64");
    std::string output;
    int status = runTestScript("check_zip.py", args, output);
    if (status == 77) SKIP_OR_FAIL_FOR_MISSING(output);
    EXPECT_EQ(0, status) << output;
    ZipEntries zip = readZip(written);
    ASSERT_TRUE(zip.ok);
    EXPECT_EQ(static_cast<size_t>(c.entries + (c.utf8Name.empty() ? 0 : 1)), zip.names.size());
    for (const auto& entry : expected) EXPECT_TRUE(zip.bytes[entry.first] == entry.second) << entry.first;
  }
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
