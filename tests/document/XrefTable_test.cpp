// The cross-reference table over files built in memory: classic sections
// and their chains, cross-reference and object streams, the rebuild of
// damaged files, hostile sizes and re-entrant loads. Files made by qpdf are
// compared object by object in Document_test.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FileOperations.h"

#include "DocFixtures.h"
#include "TestLimits.h"
#include "document/ErrorReport.h"
#include "document/Limits.h"
#include "document/XrefTable.h"

using namespace docfix;

namespace {

// A table over the bytes (the header at offset 0), with what it reported.
struct Table {
  MemStream* str;
  XrefTable* xref;
  std::string errors;

  explicit Table(const std::string& bytes) {
    str = memStreamCopy(bytes);
    testing::internal::CaptureStderr();
    xref = new XrefTable(str);
    errors = testing::internal::GetCapturedStderr();
  }
  ~Table() {
    delete xref;
    delete str;
  }
  bool rebuilt() const { return errors.find(kDamaged) != std::string::npos; }
  std::string load(int num, int gen = 0) {
    PdfObject o;
    xref->loadObject(num, gen, &o);
    std::string s = o.isStream() ? "stream:" + streamData(&o) : canon(o);
    o.release();
    return s;
  }
};

// A file whose objects are listed by a cross-reference stream.
class XrefStreamFile {
 public:
  explicit XrefStreamFile(const std::string& header = "%PDF-1.5\n") : out(header) { rows.push_back({0, 0, 65535}); }

  // Writes the next object to the file; gives its number.
  int object(const std::string& body) {
    int num = static_cast<int>(rows.size());
    rows.push_back({1, static_cast<uint32_t>(out.size()), 0});
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    return num;
  }
  // Lists the next number as held in an object stream.
  int compressed(int objStream, int index) {
    rows.push_back({2, static_cast<uint32_t>(objStream), index});
    return static_cast<int>(rows.size()) - 1;
  }
  int nextNumber() const { return static_cast<int>(rows.size()); }
  void raw(const std::string& text) { out += text; }

  // Ends the file with the cross-reference stream; the Size, W and extra
  // entries of its dictionary may be given.
  std::string finish(const std::string& extra, const int w[3] = kW142, const std::string& size = "") {
    int num = static_cast<int>(rows.size());
    size_t at = out.size();
    rows.push_back({1, static_cast<uint32_t>(at), 0});
    std::string data;
    for (const Row& r : rows) {
      uint64_t f[3] = {static_cast<uint64_t>(r.kind), r.f2, static_cast<uint64_t>(r.f3)};
      for (int k = 0; k < 3; ++k) {
        for (int b = w[k] - 1; b >= 0; --b) data += static_cast<char>((f[k] >> (8 * b)) & 0xff);
      }
    }
    std::string dict = "/Type /XRef /Size " + (size.empty() ? std::to_string(rows.size()) : size) + " /W [" +
                       std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]) + "] " + extra;
    out += std::to_string(num) + " 0 obj\n" + streamBody(dict, data) + "\nendobj\n";
    out += "startxref\n" + std::to_string(at) + "\n%%EOF\n";
    return out;
  }

  static constexpr int kW142[3] = {1, 4, 2};

 private:
  struct Row {
    int kind;
    uint32_t f2;
    int f3;
  };
  std::string out;
  std::vector<Row> rows;
};

constexpr int XrefStreamFile::kW142[3];

// The body of an object stream holding the given objects, with an optional
// header written by the caller instead of the right one.
std::string objStreamBody(const std::vector<std::pair<int, std::string>>& objs, const std::string& extra = "",
                          const std::string* header = nullptr) {
  std::string head, data;
  for (auto& o : objs) {
    head += std::to_string(o.first) + " " + std::to_string(data.size()) + " ";
    data += o.second + "\n";
  }
  if (header) head = *header;
  std::string dict = "/Type /ObjStm /N " + std::to_string(objs.size()) + " /First " + std::to_string(head.size());
  if (!extra.empty()) dict = "/Type /ObjStm " + extra;
  return streamBody(dict, head + data);
}

const std::vector<std::string> kThree = {"<< /Type /Catalog /Pages 2 0 R >>", "(two)", "[3 /three]"};

// ---------------------------------------------------------------------------

TEST(XrefTable, ClassicTableLoadsEveryObject) {
  Table t(makePdf(kThree, "<< /Size %SIZE% /Root 1 0 R /Info 3 0 R >>"));
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_EQ(t.errors, "");
  EXPECT_EQ(t.xref->rootNumber(), 1);
  EXPECT_EQ(t.xref->rootGeneration(), 0);
  EXPECT_EQ(t.load(1), "<< /Pages 2 0 R /Type /Catalog >>");
  EXPECT_EQ(t.load(2), "<74776f>");
  EXPECT_EQ(t.load(3), "[3 /three]");
  EXPECT_EQ(t.load(0), "null") << "free entry";
  EXPECT_EQ(t.load(2, 1), "null") << "wrong generation";
  EXPECT_EQ(t.load(4), "null");
  EXPECT_EQ(t.load(-1), "null");
  // The trailer resolves through the table.
  PdfObject info;
  t.xref->docInfo(&info);
  EXPECT_EQ(canon(info), "[3 /three]");
  info.release();
  t.xref->docInfoRaw(&info);
  EXPECT_EQ(canon(info), "3 0 R");
  info.release();
}

TEST(XrefTable, NewestSectionWinsAndPrevChainsAreFollowed) {
  // An update redefines object 2 and adds object 4; its Prev is written as
  // an integer, then as a reference whose number is the offset.
  for (bool asRef : {false, true}) {
    std::string base = makePdf(kThree);
    size_t prev = lastXref(base);
    std::string pdf = base;
    size_t o2 = pdf.size();
    pdf += "2 0 obj\n(new two)\nendobj\n";
    size_t o4 = pdf.size();
    pdf += "4 0 obj\n42\nendobj\n";
    size_t xref = pdf.size();
    pdf += "xref\n2 1\n" + pad10(o2) + " 00000 n \n4 1\n" + pad10(o4) + " 00000 n \n";
    pdf += "trailer\n<< /Size 5 /Root 1 0 R /Prev " + std::to_string(prev) + (asRef ? " 0 R" : "") + " >>\n";
    pdf += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    Table t(pdf);
    ASSERT_TRUE(t.xref->isOk()) << asRef;
    EXPECT_FALSE(t.rebuilt());
    EXPECT_EQ(t.load(2), "<6e65772074776f>") << asRef;
    EXPECT_EQ(t.load(4), "42");
    EXPECT_EQ(t.load(1), "<< /Pages 2 0 R /Type /Catalog >>") << "from the older section";
    EXPECT_EQ(t.load(3), "[3 /three]");
  }
}

TEST(XrefTable, SectionsReadOnceWhenChainsLoop) {
  // The older section's Prev points at the newer one, and the newer one's
  // XRefStm points at its own table: each section is read once.
  std::string base = makePdf(kThree, "<< /Size %SIZE% /Root 1 0 R /Prev PPPPPPPPPP >>");
  std::string pdf = base;
  size_t o2 = pdf.size();
  pdf += "2 0 obj\n(new two)\nendobj\n";
  size_t xref = pdf.size();
  pdf += "xref\n2 1\n" + pad10(o2) + " 00000 n \n";
  pdf += "trailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(lastXref(base)) + " /XRefStm " +
         std::to_string(xref) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  replaceOnce(pdf, "PPPPPPPPPP", pad10(xref));
  Table t(pdf);
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_FALSE(t.rebuilt());
  EXPECT_EQ(t.load(2), "<6e65772074776f>");
  EXPECT_EQ(t.load(3), "[3 /three]");
}

TEST(XrefTable, SubsectionStartingAtOneWithTheFreeHeadStartsAtZero) {
  std::string pdf = makePdf(kThree);
  // "0 4" followed by the free head becomes "1 4": a common writer bug.
  replaceOnce(pdf, "xref\n0 4\n", "xref\n1 4\n");
  Table t(pdf);
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_FALSE(t.rebuilt());
  EXPECT_EQ(t.load(1), "<< /Pages 2 0 R /Type /Catalog >>");
  EXPECT_EQ(t.load(2), "<74776f>");
  EXPECT_EQ(t.load(3), "[3 /three]");
  const XrefEntry* e0 = t.xref->entry(0);
  ASSERT_NE(e0, nullptr);
  EXPECT_EQ(e0->kind, xrefEntryFree);
  EXPECT_EQ(e0->gen, 65535);
}

// An entry whose offset does not lead to the object's header is looked for
// again among the headers of the file, as a rebuild would find it; only an
// object found nowhere loads as null, and counts as lost.
TEST(XrefTable, WrongOffsetsAreLookedForByTheirHeader) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* three;
  } cases[] = {
      {"entry points at another object",
       [](std::string& pdf) {
         replaceOnce(pdf, pad10(pdf.find("3 0 obj")) + " 00000 n", pad10(pdf.find("2 0 obj")) + " 00000 n");
       },
       "[3 /three]"},
      {"one digit off",
       [](std::string& pdf) {
         replaceOnce(pdf, pad10(pdf.find("3 0 obj")) + " 00000 n", pad10(pdf.find("3 0 obj") + 10) + " 00000 n");
       },
       "[3 /three]"},
      {"header of another generation",
       [](std::string& pdf) {
         replaceOnce(pdf, pad10(pdf.find("3 0 obj")) + " 00000 n", pad10(pdf.find("2 0 obj")) + " 00000 n");
         replaceOnce(pdf, "3 0 obj", "3 1 obj");
       },
       "null"},
      {"header nowhere",
       [](std::string& pdf) {
         replaceOnce(pdf, pad10(pdf.find("3 0 obj")) + " 00000 n", pad10(pdf.find("2 0 obj")) + " 00000 n");
         replaceOnce(pdf, "3 0 obj", "7 0 obj");
       },
       "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pdf = makePdf(kThree);
    c.damage(pdf);
    Table t(pdf);
    ASSERT_TRUE(t.xref->isOk());
    EXPECT_FALSE(t.rebuilt());
    EXPECT_EQ(t.load(3), c.three);
    EXPECT_EQ(t.xref->objectLost(3, 0), std::string(c.three) == "null");
    EXPECT_EQ(t.load(2), "<74776f>");
  }
}

// Damaged tables are rebuilt from the object headers and the trailers.
struct RebuildCase {
  const char* name;
  std::string pdf;
};

std::vector<RebuildCase> rebuildCases() {
  std::vector<RebuildCase> cases;
  std::string good = makePdf(kThree);
  std::string s = good;
  replaceOnce(s, "startxref", "startxrex");
  cases.push_back({"no startxref", s});
  s = good;
  s.replace(s.rfind("startxref\n") + 10, 3, "999");
  cases.push_back({"startxref points at garbage", s});
  s = good;
  replaceOnce(s, "0000000000 65535 f \n", "0000000000 65535 x \n");
  cases.push_back({"bad entry type", s});
  s = good;
  replaceOnce(s, "trailer\n<< /Size 4 /Root 1 0 R >>", "trailer\n<< /Size 4 >>\ntrailer\n<< /Size 4 /Root 1 0 R >>");
  cases.push_back({"first trailer has no Root", s});
  s = good;
  replaceOnce(s, "xref\n0 4", "xref\n0 2147483647");
  cases.push_back({"subsection count beyond the object limit", s});
  s = good;
  replaceOnce(s, "xref\n0 4", "xref\n2147483000 4");
  cases.push_back({"subsection start beyond the object limit", s});
  s = good;
  replaceOnce(s, "xref\n0 4", "xref\n-1 4");
  cases.push_back({"negative subsection start", s});
  return cases;
}

TEST(XrefTable, DamagedTablesAreRebuilt) {
  for (const RebuildCase& c : rebuildCases()) {
    Table t(c.pdf);
    ASSERT_TRUE(t.xref->isOk()) << c.name;
    EXPECT_TRUE(t.rebuilt()) << c.name << ": " << t.errors;
    EXPECT_EQ(t.xref->rootNumber(), 1) << c.name;
    EXPECT_EQ(t.load(1), "<< /Pages 2 0 R /Type /Catalog >>") << c.name;
    EXPECT_EQ(t.load(3), "[3 /three]") << c.name;
  }
}

TEST(XrefTable, RebuildTakesTheLastHeaderOfEqualOrHigherGeneration) {
  std::string pdf =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog >>\nendobj\n"
      "2 0 obj\n(first)\nendobj\n"
      "2 0 obj\n(second)\nendobj\n"
      "3 1 obj\n(gen one)\nendobj\n"
      "3 0 obj\n(gen zero)\nendobj\n"
      "4 0 obj\n(a)\nendobj\n"
      "2147483000 0 obj\n(too big)\nendobj\n"
      "12 0 obj (one line) endobj\n"
      "trailer\n<< /Root 1 0 R >>\n";
  Table t(pdf);
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_TRUE(t.rebuilt());
  EXPECT_NE(t.errors.find("Error: Bad object number\n"), std::string::npos) << t.errors;
  EXPECT_EQ(t.load(2), "<7365636f6e64>");
  EXPECT_EQ(t.load(3, 1), "<67656e206f6e65>");
  EXPECT_EQ(t.load(3, 0), "null");
  EXPECT_EQ(t.load(4), "<61>");
  EXPECT_EQ(t.load(12), "<6f6e65206c696e65>") << "header and object on one line";
}

TEST(XrefTable, UnloadableRootTriesTheRebuild) {
  // The entries point past the object headers: the root does not load, so
  // the table is rebuilt from the headers.
  std::string pdf = makePdf(kThree);
  size_t xref = lastXref(pdf);
  for (int num = 1; num <= 3; ++num) {
    size_t at = pdf.find(std::to_string(num) + " 0 obj");
    replaceOnce(pdf, pad10(at) + " 00000 n", pad10(at + 2) + " 00000 n");
  }
  ASSERT_EQ(lastXref(pdf), xref);
  Table shifted(pdf);
  ASSERT_TRUE(shifted.xref->isOk());
  EXPECT_TRUE(shifted.rebuilt());
  EXPECT_EQ(shifted.load(1), "<< /Pages 2 0 R /Type /Catalog >>");

  // A cross-reference stream file whose root is missing and that has no
  // catalog to find by its type: the table stays as it was read, and the
  // other objects still load.
  XrefStreamFile f;
  f.object("(one)");
  f.object("(two)");
  Table missing(f.finish("/Root 9 0 R"));
  ASSERT_TRUE(missing.xref->isOk());
  EXPECT_TRUE(missing.rebuilt());
  EXPECT_NE(missing.errors.find("Couldn't find trailer dictionary"), std::string::npos);
  EXPECT_EQ(missing.xref->rootNumber(), 9);
  EXPECT_EQ(missing.load(2), "<74776f>");
}

TEST(XrefTable, RebuildWithoutTrailerOrCatalogFails) {
  Table t("%PDF-1.4\n1 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n");
  EXPECT_FALSE(t.xref->isOk());
  EXPECT_EQ(t.xref->errorCode(), 3);
  EXPECT_TRUE(t.rebuilt());
  EXPECT_NE(t.errors.find("Error: Couldn't find trailer dictionary\n"), std::string::npos);
}

TEST(XrefTable, RebuiltStreamsEndAtTheirEndstream) {
  // The Length runs far past the data; the keywords of the file say where
  // the data really ends.
  std::string pdf =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog >>\nendobj\n"
      "2 0 obj\n<< /Length 1000 >>\nstream\nhello\nendstream\nendobj\n"
      "3 0 obj\n(after)\nendobj\n"
      "trailer\n<< /Root 1 0 R >>\n";
  Table t(pdf);
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_EQ(t.load(2), "stream:hello");
  EXPECT_EQ(t.load(3), "<6166746572>");
  bool keyword = false;
  FileOffset dataStart = static_cast<FileOffset>(pdf.find("hello"));
  EXPECT_EQ(t.xref->streamEnd(dataStart, &keyword), static_cast<FileOffset>(pdf.find("endstream")));
  EXPECT_TRUE(keyword);
  EXPECT_EQ(t.xref->streamEnd(pdf.find("endstream") + 1, &keyword), static_cast<FileOffset>(pdf.find("endobj", pdf.find("endstream"))));
  EXPECT_FALSE(keyword) << "past the last endstream the next object's edge ends the data";
}

TEST(XrefTable, CrossReferenceStreamWithoutIndexCoversSize) {
  XrefStreamFile f;
  f.object("<< /Type /Catalog >>");
  f.object("(two)");
  const int w121[3] = {1, 2, 1};
  Table t(f.finish("/Root 1 0 R", w121));
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_FALSE(t.rebuilt()) << t.errors;
  EXPECT_EQ(t.xref->objectCount(), 4);
  EXPECT_EQ(t.load(1), "<< /Type /Catalog >>");
  EXPECT_EQ(t.load(2), "<74776f>");
  // The stream's dictionary is the trailer.
  EXPECT_EQ(t.xref->rootNumber(), 1);
  ASSERT_TRUE(t.xref->trailer()->isDict());
}

TEST(XrefTable, CrossReferenceStreamIndexAndKindlessEntries) {
  // Index lists objects 0-1 and 5-6; W[0] = 0 makes every entry in use.
  std::string out = "%PDF-1.5\n";
  size_t o1 = out.size();
  out += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  size_t o5 = out.size();
  out += "5 0 obj\n(five)\nendobj\n";
  size_t o6 = out.size();
  std::string rows;
  auto row = [&rows](uint32_t off) {
    for (int b = 3; b >= 0; --b) rows += static_cast<char>((off >> (8 * b)) & 0xff);
    rows += '\0';
  };
  row(0);
  row(static_cast<uint32_t>(o1));
  row(static_cast<uint32_t>(o5));
  row(static_cast<uint32_t>(o6));
  out += "6 0 obj\n" + streamBody("/Type /XRef /Size 7 /W [0 4 1] /Index [0 2 5 2] /Root 1 0 R", rows) + "\nendobj\n";
  out += "startxref\n" + std::to_string(o6) + "\n%%EOF\n";
  Table t(out);
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_FALSE(t.rebuilt()) << t.errors;
  EXPECT_EQ(t.load(5), "<66697665>");
  EXPECT_EQ(t.load(1), "<< /Type /Catalog >>");
  EXPECT_EQ(t.load(3), "null") << "not listed";
}

TEST(XrefTable, ObjectStreams) {
  XrefStreamFile f;
  f.object("<< /Type /Catalog >>");
  int strNum = f.nextNumber();
  f.object(objStreamBody({{3, "(three)"}, {4, "<< /Four 4 >>"}}));
  f.compressed(strNum, 0);
  f.compressed(strNum, 1);
  f.compressed(strNum, 0);  // object 5 claims the place of object 3
  Table t(f.finish("/Root 1 0 R"));
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_FALSE(t.rebuilt()) << t.errors;
  EXPECT_EQ(t.load(3), "<7468726565>");
  EXPECT_EQ(t.load(4), "<< /Four 4 >>");
  EXPECT_EQ(t.load(3), "<7468726565>") << "from the cached object stream";
  EXPECT_EQ(t.load(3, 1), "null") << "compressed objects have generation 0";
  EXPECT_EQ(t.load(5), "null") << "index holds another object number";
}

// Object streams whose header is unusable hold no objects.
TEST(XrefTable, BrokenObjectStreamsHoldNothing) {
  std::string decreasing = "3 10 4 0 ";
  std::string negative = "3 -1 4 0 ";
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"decreasing offsets", objStreamBody({{3, "(three)"}, {4, "(four)"}}, "", &decreasing)},
      {"negative offset", objStreamBody({{3, "(three)"}, {4, "(four)"}}, "", &negative)},
      {"N 1e9 as an integer", objStreamBody({{3, "(three)"}, {4, "(four)"}}, "/N 1000000000 /First 8")},
      {"N 1e9 as a real", objStreamBody({{3, "(three)"}, {4, "(four)"}}, "/N 1000000000.0 /First 8")},
      {"N beyond the object limit", objStreamBody({{3, "(three)"}}, "/N 8388608 /First 2147483647")},
      {"N at the limit, First huge", objStreamBody({{3, "(three)"}}, "/N 8388607 /First 2147483647")},
      {"N larger than its header", objStreamBody({{3, "(three)"}, {4, "(four)"}}, "/N 3 /First 8")},
      {"First missing", objStreamBody({{3, "(three)"}}, "/N 1")},
      {"N zero", objStreamBody({{3, "(three)"}}, "/N 0 /First 4")},
  };
  for (const Case& c : cases) {
    XrefStreamFile f;
    f.object("<< /Type /Catalog >>");
    int strNum = f.nextNumber();
    f.object(c.body);
    f.compressed(strNum, 0);
    f.compressed(strNum, 1);
    Table t(f.finish("/Root 1 0 R"));
    ASSERT_TRUE(t.xref->isOk()) << c.name;
    EXPECT_EQ(t.load(3), "null") << c.name;
    EXPECT_EQ(t.load(4), "null") << c.name;
  }
}

// The same headers in a file whose table must be rebuilt, where the object
// streams are searched for the catalog: a stream past the byte bound whose
// header does not parse once gave an object never given a kind to release.
TEST(XrefTable, BrokenObjectStreamHeadersInARebuiltFileAreReadSafely) {
  const std::string pad = "(" + std::string(3000, 'p') + ")";
  const std::vector<std::pair<int, std::string>> objs = {{3, pad}, {4, "<< /Type /Catalog /Pages 1 0 R >>"}};
  std::string decreasing = "3 10 4 0 ";
  std::string short1 = "3 0 4 3003    ";
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"offsets not ascending", objStreamBody(objs, "", &decreasing)},
      {"N past its pairs", objStreamBody(objs, "/N 3 /First " + std::to_string(short1.size()), &short1)},
  };
  for (const Case& c : cases) {
    for (long long bound : {64LL, 16LL << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", bound " + std::to_string(bound));
      XrefStreamFile f;
      f.object("<< /Type /Pages /Kids [] /Count 0 >>");
      int strNum = f.nextNumber();
      f.object(c.body);
      f.compressed(strNum, 0);
      f.compressed(strNum, 1);
      std::string whole = f.finish("/Root 4 0 R");
      LimitsGuard guard;
      engineLimits.objectStreamCacheMaxBytes = bound;
      Table t(whole.substr(0, whole.rfind("\n5 0 obj") + 1));
      EXPECT_TRUE(t.rebuilt());
      EXPECT_FALSE(t.xref->isOk()) << "no catalog outside the broken stream";
    }
  }
}

TEST(XrefTable, ReentrantLoadsGiveNull) {
  XrefStreamFile f;
  f.object("<< /Type /Catalog >>");
  // Object 2 is an object stream listed as held in itself; object 3 in it.
  int selfNum = f.nextNumber();
  f.compressed(selfNum, 0);
  f.compressed(selfNum, 0);
  // Object 4's Length is object 4; objects 5 and 6 refer to each other.
  f.object("<< /Length 4 0 R >>\nstream\nabc\nendstream");
  f.object("<< /Length 6 0 R >>\nstream\nabc\nendstream");
  f.object("<< /Length 5 0 R >>\nstream\nabc\nendstream");
  // A stream inside an object stream cannot be built.
  int strNum = f.nextNumber();
  f.object(objStreamBody({{8, "<< /Length 3 >>\nstream\nabc\nendstream"}, {9, "(nine)"}}));
  f.compressed(strNum, 0);
  f.compressed(strNum, 1);
  Table t(f.finish("/Root 1 0 R"));
  ASSERT_TRUE(t.xref->isOk());
  testing::internal::CaptureStderr();
  EXPECT_EQ(t.load(2), "null");
  EXPECT_EQ(t.load(3), "null");
  // The Length loaded within its own stream gives null: the data is then
  // found from "endstream".
  EXPECT_EQ(t.load(4), "stream:abc");
  EXPECT_EQ(t.load(5), "stream:abc");
  EXPECT_EQ(t.load(8), "<error>");
  EXPECT_EQ(t.load(9), "<6e696e65>");
  testing::internal::GetCapturedStderr();
}

// Sizes from the file beyond the format's object limit never reach the
// allocator: the section fails and the table is rebuilt (here from a
// trailer line left in the file).
TEST(XrefTable, HostileCrossReferenceStreamSizes) {
  const int w142[3] = {1, 4, 2};
  const int w151[3] = {1, 5, 1};
  struct Case {
    const char* name;
    std::string extra;
    const int* w;
    std::string size;
    bool rebuild;
  } cases[] = {
      {"Size 2147483647", "/Root 1 0 R", w142, "2147483647", true},
      {"Size beyond the limit", "/Root 1 0 R", w142, "8388609", true},
      {"negative Size", "/Root 1 0 R", w142, "-4", true},
      {"W width of 5", "/Root 1 0 R", w151, "", true},
      {"Index beyond the limit", "/Root 1 0 R /Index [2147483000 10]", w142, "", true},
      {"Index count beyond the limit", "/Root 1 0 R /Index [0 2147483647]", w142, "", true},
      {"Index with a negative count", "/Root 1 0 R /Index [0 -1]", w142, "", true},
      {"Index running past the data", "/Root 1 0 R /Index [0 100000]", w142, "", true},
  };
  for (const Case& c : cases) {
    XrefStreamFile f;
    f.object("<< /Type /Catalog >>");
    f.object("(two)");
    f.raw("trailer\n<< /Root 1 0 R >>\n");
    Table t(f.finish(c.extra, c.w, c.size));
    ASSERT_TRUE(t.xref->isOk()) << c.name;
    EXPECT_EQ(t.rebuilt(), c.rebuild) << c.name << ": " << t.errors;
    EXPECT_EQ(t.load(2), "<74776f>") << c.name;
  }
}

TEST(XrefTable, Permissions) {
  Table t(makePdf(kThree));
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_FALSE(t.xref->isEncrypted());
  EXPECT_TRUE(t.xref->mayPrint() && t.xref->mayChange() && t.xref->mayCopy() && t.xref->mayAddNotes());
  const unsigned char key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  // Printing allowed, nothing else; opened with the owner password.
  t.xref->setEncryption(0x4, true, key, 20, 2);
  EXPECT_TRUE(t.xref->isEncrypted());
  EXPECT_TRUE(t.xref->mayCopy());
  EXPECT_FALSE(t.xref->mayCopy(true));
  EXPECT_TRUE(t.xref->mayPrint(true));
  EXPECT_FALSE(t.xref->mayChange(true));
  EXPECT_FALSE(t.xref->mayAddNotes(true));
}

}  // namespace

// ---------------------------------------------------------------------------
// Parsed object streams are cached, least recently used dropped first: the
// objects read are the same whatever the cache holds.

TEST(XrefTable, ObjectStreamCacheGivesTheSameObjectsWithinAnyBudget) {
  XrefStreamFile f;
  f.object("<< /Type /Catalog >>");
  std::vector<int> streams;
  for (int s = 0; s < 5; ++s) {
    streams.push_back(f.nextNumber());
    int first = f.nextNumber() + 1;
    f.object(objStreamBody({{first, "(s" + std::to_string(s) + "a)"}, {first + 1, "[" + std::to_string(s) + "]"}}));
    f.compressed(streams.back(), 0);
    f.compressed(streams.back(), 1);
  }
  std::string pdf = f.finish("/Root 1 0 R");
  // Objects of every stream in an order that revisits each after the others.
  std::vector<int> order;
  for (int round = 0; round < 3; ++round) {
    for (int s : streams) order.push_back(round % 2 ? s + 2 : s + 1);
  }
  auto readAll = [&](int maxStreams, long long maxBytes) {
    LimitsGuard guard;
    engineLimits.objectStreamCacheMaxStreams = maxStreams;
    engineLimits.objectStreamCacheMaxBytes = maxBytes;
    Table t(pdf);
    std::string all;
    for (int num : order) all += t.load(num) + " ";
    return all;
  };
  std::string whole = readAll(16, 16LL << 20);
  EXPECT_NE(whole.find("<733461> [0] "), std::string::npos) << whole;
  EXPECT_EQ(whole.find("null"), std::string::npos) << whole;
  EXPECT_EQ(whole, readAll(1, 16LL << 20)) << "one stream at a time";
  EXPECT_EQ(whole, readAll(3, 16LL << 20)) << "fewer than the file has";
  EXPECT_EQ(whole, readAll(16, 1)) << "a budget smaller than one stream keeps the one in use";
}

// An object stream's objects are parsed one by one, when asked for: a page
// read from a document of many object streams parses its own objects only.
TEST(XrefTable, ObjectStreamsParseOnlyWhatIsAskedFor) {
  XrefStreamFile f;
  f.object("<< /Type /Catalog >>");
  int strNum = f.nextNumber();
  f.object(objStreamBody({{3, "(three)"}, {4, "<< /Four 4 >>"}, {5, "[5 0 R]"}, {6, "6"}}));
  for (int i = 0; i < 4; ++i) f.compressed(strNum, i);
  Table t(f.finish("/Root 1 0 R"));
  ASSERT_TRUE(t.xref->isOk());
  const long long atOpen = t.xref->compressedObjectsParsed();
  struct {
    int num;
    const char* value;
    long long parsedSinceOpen;
  } steps[] = {
      {5, "[5 0 R]", 1}, {5, "[5 0 R]", 1}, {3, "<7468726565>", 2}, {6, "6", 3}, {3, "<7468726565>", 3},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(t.load(step.num), step.value);
    EXPECT_EQ(t.xref->compressedObjectsParsed() - atOpen, step.parsedSinceOpen) << "after object " << step.num;
  }
}

// A stream larger than the cache's byte bound keeps only its header; its
// objects are read by decoding it again, the small ones that a pass meets
// together, so that the objects of a page cost a pass or two, not one each.
TEST(XrefTable, ObjectStreamsPastTheByteBoundAreReadInFewPasses) {
  XrefStreamFile f;
  f.object("<< /Type /Catalog >>");
  int strNum = f.nextNumber();
  std::vector<std::pair<int, std::string>> objs = {{3, "(" + std::string(3000, 'p') + ")"}};
  for (int num = 4; num < 44; ++num) objs.push_back({num, "[" + std::to_string(num) + "]"});
  f.object(objStreamBody(objs));
  for (size_t i = 0; i < objs.size(); ++i) f.compressed(strNum, static_cast<int>(i));
  std::string pdf = f.finish("/Root 1 0 R");
  LimitsGuard guard;
  engineLimits.objectStreamCacheMaxBytes = 2000;
  Table t(pdf);
  ASSERT_TRUE(t.xref->isOk());
  const long long atOpen = t.xref->objectStreamsDecoded();
  for (int round = 0; round < 2; ++round) {
    for (int num = 43; num >= 4; --num) EXPECT_EQ(t.load(num), "[" + std::to_string(num) + "]") << num;
  }
  EXPECT_LE(t.xref->objectStreamsDecoded() - atOpen, 3) << "kept after one pass";
  // The padding, larger than the bound, is read again each time.
  for (int round = 0; round < 2; ++round) EXPECT_EQ(t.load(3).size(), 2 + 2 * 3000u);
}

// A stream past the byte bound whose every object is read, in any order
// and more than once, is decoded once: its objects are read back from a
// work file, never by decoding the stream again up to each. The work file
// leaves no name behind; without a place for one (no writable work or
// temporary folder) the objects are still read, by decoding again.
TEST(XrefTable, ObjectStreamsPastTheByteBoundAreDecodedOnce) {
  XrefStreamFile f;
  f.object("<< /Type /Catalog >>");
  int strNum = f.nextNumber();
  const int objects = 300;
  std::vector<std::pair<int, std::string>> objs;
  for (int i = 0; i < objects; ++i) {
    objs.push_back({3 + i, "<< /N " + std::to_string(3 + i) + " /Pad (" + std::string(90, 'p') + ") >>" +
                               (i % 7 == 0 ? std::string(500, ' ') : "")});
  }
  f.object(objStreamBody(objs));
  for (int i = 0; i < objects; ++i) f.compressed(strNum, i);
  std::string pdf = f.finish("/Root 1 0 R");
  // The canonical text writes strings in hex: "p" is 70.
  std::string pad;
  for (int i = 0; i < 90; ++i) pad += "70";
  auto value = [&](int num) { return "<< /N " + std::to_string(num) + " /Pad <" + pad + "> >>"; };
  std::vector<int> forward, backward, scattered;
  for (int i = 0; i < objects; ++i) {
    forward.push_back(3 + i);
    backward.push_back(3 + objects - 1 - i);
    scattered.push_back(3 + (i * 37) % objects);
  }
  char folder[] = "/tmp/objstm-work-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string cache = std::string(folder) + "/cache";
  std::string temp = std::string(folder) + "/temp";
  ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::vector<int> order;
    bool workFolder;
  } cases[] = {
      {"forward", forward, true},
      {"backward", backward, true},
      {"scattered", scattered, true},
      // Without a work file, each object past the bound costs a pass, and
      // every object is read all the same.
      {"no work folder", forward, false},
  };
  // The environment and the folder are restored however the test ends.
  struct Restore {
    std::string folder;
    std::vector<std::pair<std::string, std::string>> saved;
    explicit Restore(const std::string& f) : folder(f) {
      for (const char* name : {"XDG_CACHE_HOME", "TMPDIR"}) {
        const char* value = getenv(name);
        saved.push_back({name, value ? value : std::string(1, '\0')});
      }
    }
    ~Restore() {
      for (const auto& v : saved) {
        if (v.second == std::string(1, '\0')) {
          unsetenv(v.first.c_str());
        } else {
          setenv(v.first.c_str(), v.second.c_str(), 1);
        }
      }
      removeTree(folder);
    }
  } restore(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("XDG_CACHE_HOME", c.workFolder ? cache.c_str() : "/dev/null/cache", 1);
    setenv("TMPDIR", c.workFolder ? temp.c_str() : "/dev/null/temp", 1);
    LimitsGuard guard;
    engineLimits.objectStreamCacheMaxBytes = 4000;
    Table t(pdf);
    ASSERT_TRUE(t.xref->isOk());
    const long long atOpen = t.xref->objectStreamsDecoded();
    for (int round = 0; round < 2; ++round) {
      for (int num : c.order) {
        ASSERT_EQ(t.load(num), value(num)) << num;
      }
    }
    if (c.workFolder) {
      EXPECT_LE(t.xref->objectStreamsDecoded() - atOpen, 1) << "decoded once";
      std::vector<std::string> names;
      folderEntries(cache + "/lumo2pptx", names);
      EXPECT_TRUE(names.empty()) << "the work file has no name: " << (names.empty() ? "" : names[0]);
    }
  }
}

// Streams that each fit in the cache's byte bound but together pass it,
// read alternately (page i in stream i mod K, as a writer filling its
// streams round-robin leaves them), are each decoded once: a stream pushed
// out of the cache is read from a work file afterwards, never decoded
// again for each object.
TEST(XrefTable, ObjectStreamsThatTogetherPassTheBoundAreDecodedOnce) {
  for (int streams : {2, 3}) {
    SCOPED_TRACE(streams);
    XrefStreamFile f;
    f.object("<< /Type /Catalog >>");
    const int perStream = 20;
    // Object numbers: the catalog 1, then each stream followed by the
    // numbers of its objects.
    std::map<int, std::string> values;
    std::vector<std::vector<int>> members(streams);
    for (int k = 0; k < streams; ++k) {
      int strNum = f.nextNumber();
      std::vector<std::pair<int, std::string>> objs;
      for (int j = 0; j < perStream; ++j) {
        int num = strNum + 1 + j;
        objs.push_back({num, "<< /N " + std::to_string(num) + " /Pad /" + std::string(120, 'p') + " >>"});
        values[num] = objs.back().second;
        members[k].push_back(num);
      }
      f.object(objStreamBody(objs));
      for (int j = 0; j < perStream; ++j) f.compressed(strNum, j);
    }
    std::string pdf = f.finish("/Root 1 0 R");
    LimitsGuard guard;
    engineLimits.objectStreamCacheMaxBytes = 4000;
    Table t(pdf);
    ASSERT_TRUE(t.xref->isOk());
    const long long atOpen = t.xref->objectStreamsDecoded();
    for (int round = 0; round < 2; ++round) {
      for (int j = 0; j < perStream; ++j) {
        for (int k = 0; k < streams; ++k) {
          int num = members[k][j];
          ASSERT_EQ(t.load(num), values[num]) << num;
        }
      }
    }
    EXPECT_EQ(t.xref->objectStreamsDecoded() - atOpen, streams) << "decoded once each";
  }
}

// Object streams that lie about themselves, and tables that point into
// them wrongly, give null or the objects that are really there.
TEST(XrefTable, LyingObjectStreamsReadLazily) {
  const std::vector<std::pair<int, std::string>> objs = {{3, "(three)"}, {4, "<< /Four 4 >>"}, {5, "[5]"}};
  std::string header = "3 0 4 8 5 23 ";
  std::string farOffsets = "3 0 4 8 5 9000 ";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> want;  // objects 3, 4, 5 (empty: any value)
  } cases[] = {
      {"N smaller than the header", objStreamBody(objs, "/N 2 /First " + std::to_string(header.size())),
       {"<7468726565>", "<< /Four 4 >>", "null"}},
      {"First past the data", objStreamBody(objs, "/N 3 /First 400"), {"<eof>", "<eof>", "<eof>"}},
      // The header's last number ends the cut header; the objects start a
      // byte early, on the line break before each.
      {"First inside the header", objStreamBody(objs, "/N 3 /First 12"), {"<7468726565>", "<< /Four 4 >>", "[5]"}},
      {"First one byte late", objStreamBody(objs, "/N 3 /First " + std::to_string(header.size() + 1)),
       {"", "<0f0004>", "5"}},
      {"offsets past the data", objStreamBody(objs, "", &farOffsets),
       {"<7468726565>", "<< /Four 4 >>", "<eof>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XrefStreamFile f;
    f.object("<< /Type /Catalog >>");
    int strNum = f.nextNumber();
    f.object(c.body);
    for (int i = 0; i < 3; ++i) f.compressed(strNum, i);
    Table t(f.finish("/Root 1 0 R"));
    ASSERT_TRUE(t.xref->isOk());
    testing::internal::CaptureStderr();
    std::vector<std::string> got;
    for (int num = 3; num <= 5; ++num) got.push_back(t.load(num));
    // Asked again, in another order: the same.
    for (int num = 5; num >= 3; --num) EXPECT_EQ(t.load(num), got[num - 3]);
    testing::internal::GetCapturedStderr();
    for (int num = 3; num <= 5; ++num) {
      if (!c.want[num - 3].empty()) {
        EXPECT_EQ(got[num - 3], c.want[num - 3]) << num;
      }
    }
  }
}

TEST(XrefTable, ObjectStreamsInsideObjectStreamsHoldNothing) {
  XrefStreamFile f;
  f.object("<< /Type /Catalog >>");
  int outer = f.nextNumber();
  // Object 3 sits in the outer stream and looks like an object stream; the
  // table lists object 4 as held in it.
  f.object(objStreamBody({{3, "<< /Type /ObjStm /N 1 /First 4 >>"}, {5, "(five)"}}));
  f.compressed(outer, 0);
  f.compressed(3, 0);
  f.compressed(outer, 1);
  Table t(f.finish("/Root 1 0 R"));
  ASSERT_TRUE(t.xref->isOk());
  EXPECT_EQ(t.load(4), "null");
  EXPECT_EQ(t.load(3), "<< /First 4 /N 1 /Type /ObjStm >>");
  EXPECT_EQ(t.load(5), "<66697665>");
}

// Parsing an object may load objects of other object streams (a Length),
// which may push its own stream out of a small cache: the stream lives on
// until the parse is done.
TEST(XrefTable, ObjectStreamOutlivesEvictionDuringItsOwnParse) {
  XrefStreamFile f;
  f.object("<< /Type /Catalog >>");
  int first = f.nextNumber();
  // Objects 4 and 5 in the first stream (object 2), 6 and 7 in the second
  // (object 3).
  f.object(objStreamBody({{4, "<< /Length 6 0 R >>\nstream\nabc\nendstream"}, {5, "(four)"}}));
  int second = f.nextNumber();
  f.object(objStreamBody({{6, "3"}, {7, "<< /Length 5 0 R >>"}}));
  f.compressed(first, 0);
  f.compressed(first, 1);
  f.compressed(second, 0);
  f.compressed(second, 1);
  std::string pdf = f.finish("/Root 1 0 R");
  for (int maxStreams : {1, 2, 16}) {
    SCOPED_TRACE(maxStreams);
    LimitsGuard guard;
    engineLimits.objectStreamCacheMaxStreams = maxStreams;
    Table t(pdf);
    testing::internal::CaptureStderr();
    EXPECT_EQ(t.load(4), "<error>");  // no stream is made inside an object stream
    EXPECT_EQ(t.load(5), "<666f7572>");
    EXPECT_EQ(t.load(7), "<< /Length 5 0 R >>");
    EXPECT_EQ(t.load(6), "3");
    testing::internal::GetCapturedStderr();
  }
}

// ---------------------------------------------------------------------------
// Rebuilding files that lost their trailer.

TEST(XrefTable, RebuildFindsTheCatalogByItsType) {
  // A classic file cut just before its table: no trailer anywhere.
  std::string whole = makePdf({"<< /Type /Pages /Kids [] /Count 0 >>", "<< /Type /Catalog /Pages 1 0 R >>", "(three)"});
  Table t(whole.substr(0, lastXref(whole)));
  ASSERT_TRUE(t.xref->isOk()) << t.errors;
  EXPECT_TRUE(t.rebuilt());
  EXPECT_EQ(t.xref->rootNumber(), 2);
  EXPECT_EQ(t.xref->rootGeneration(), 0);
  EXPECT_EQ(t.load(3), "<7468726565>");
  PdfObject root;
  ASSERT_TRUE(t.xref->trailer()->isDict());
  t.xref->trailer()->dictLookupRaw("Root", &root);
  EXPECT_EQ(canon(root), "2 0 R");
  root.release();
}

TEST(XrefTable, RebuildTakesTheCrossReferenceStreamDictionaryAsTrailer) {
  XrefStreamFile f;
  f.object("<< /Type /Catalog /Pages 3 0 R >>");
  f.object("<< /Title (info) >>");
  f.object("<< /Type /Pages /Kids [] /Count 0 >>");
  std::string pdf = f.finish("/Root 1 0 R /Info 2 0 R");
  // startxref points at nothing.
  size_t at = pdf.rfind("startxref\n") + 10;
  pdf.replace(at, pdf.find('\n', at) - at, "9");
  Table t(pdf);
  ASSERT_TRUE(t.xref->isOk()) << t.errors;
  EXPECT_TRUE(t.rebuilt());
  EXPECT_EQ(t.xref->rootNumber(), 1);
  PdfObject info;
  t.xref->docInfo(&info);
  EXPECT_EQ(canon(info), "<< /Title <696e666f> >>");
  info.release();
}

TEST(XrefTable, RebuildReachesTheObjectsOfObjectStreams) {
  // The catalog lives in an object stream and the cross-reference stream
  // is cut off: the rebuild reads the object streams it finds.
  XrefStreamFile f;
  f.object("<< /Type /Pages /Kids [] /Count 0 >>");
  int strNum = f.nextNumber();
  f.object(objStreamBody({{3, "(old three)"}, {4, "<< /Type /Catalog /Pages 1 0 R >>"}, {5, "[5]"}}));
  f.compressed(strNum, 0);
  f.compressed(strNum, 1);
  f.compressed(strNum, 2);
  // Object 3 is also written plainly later: that definition wins.
  f.raw("3 0 obj\n(new three)\nendobj\n");
  std::string whole = f.finish("/Root 4 0 R");
  std::string cut = whole.substr(0, whole.rfind("\n6 0 obj") + 1);
  Table t(cut);
  ASSERT_TRUE(t.xref->isOk()) << t.errors;
  EXPECT_TRUE(t.rebuilt());
  EXPECT_EQ(t.xref->rootNumber(), 4);
  EXPECT_EQ(t.load(4), "<< /Pages 1 0 R /Type /Catalog >>");
  EXPECT_EQ(t.load(5), "[5]");
  EXPECT_EQ(t.load(3), "<6e6577207468726565>");
}

// ---------------------------------------------------------------------------
// A stream whose Length is wrong in a file whose table is intact is read up
// to its "endstream" keyword (without the end-of-line before it).

TEST(XrefTable, WrongLengthsAreReadToEndstream) {
  std::string data(17000, 'x');
  for (size_t i = 0; i < data.size(); i += 97) data[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* name;
    const char* length;
    const char* eol;
  } cases[] = {
      {"zero", "0", "\n"}, {"short", "5000", "\n"}, {"long", "17100", "\n"},
      {"CR LF before endstream", "0", "\r\n"}, {"CR before endstream", "3", "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream = std::string("<< /Length ") + c.length + " >>\nstream\n" + data + c.eol + "endstream";
    Table t(makePdf({"<< /Type /Catalog >>", stream, "(after)"}));
    ASSERT_TRUE(t.xref->isOk());
    EXPECT_FALSE(t.rebuilt());
    testing::internal::CaptureStderr();
    EXPECT_EQ(t.load(2), "stream:" + data);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.load(3), "<6166746572>");
    EXPECT_NE(errors.find("Missing 'endstream'"), std::string::npos) << "the Length is still wrong";
  }
}
