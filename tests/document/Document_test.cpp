// Opening documents: every cross-reference layout qpdf writes, compared
// object by object with qpdf --json=2 (tests/scripts/make_doc_fixtures.py);
// damaged and hostile files; passwords; the header and version; opening by
// name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "DocFixtures.h"
#include "MissingTool.h"
#include "TestLimits.h"
#include "document/ErrorReport.h"
#include "document/PdfDocument.h"

using namespace docfix;

namespace {

// The pages of a document against the expected ones.
void expectPages(PdfDocument* doc, const Expected& e, const std::string& what) {
  ASSERT_EQ(doc->pageCount(), e.pages) << what;
  for (const ExpectedPage& p : e.pageList) {
    PdfPage* page = doc->catalog()->page(p.number);
    ASSERT_NE(page, nullptr) << what << " page " << p.number;
    EXPECT_EQ(doc->catalog()->pageRef(p.number).num, p.refNum) << what << " page " << p.number;
    EXPECT_EQ(doc->catalog()->pageRef(p.number).gen, p.refGen) << what << " page " << p.number;
    EXPECT_EQ(rect(page->mediaBox()), rect(p.media)) << what << " page " << p.number;
    EXPECT_EQ(rect(page->cropBox()), rect(p.crop)) << what << " page " << p.number;
    EXPECT_EQ(page->rotation(), p.rotate) << what << " page " << p.number;
  }
}

// ---------------------------------------------------------------------------
// Files written by qpdf from one source document.

struct Fixture {
  const char* name;
  const char* password;  // user password, or none
};

class QpdfLayout : public testing::TestWithParam<Fixture> {};

TEST_P(QpdfLayout, ObjectsAndPagesMatchQpdf) {
  const Fixture& f = GetParam();
  Expected e = readExpected(fixturePath(std::string(f.name) + ".expected"));
  ASSERT_GT(e.objects.size(), 10u);
  Doc d(fixturePath(std::string(f.name) + ".pdf"), nullptr, f.password);
  ASSERT_TRUE(d.doc->isOk()) << d.errors;
  EXPECT_FALSE(d.reported(kDamaged));
  EXPECT_EQ(d.doc->table()->rootNumber(), e.rootNum);
  EXPECT_EQ(d.doc->table()->rootGeneration(), e.rootGen);
  expectPages(d.doc, e, f.name);
  testing::internal::CaptureStderr();
  for (const ExpectedObject& o : e.objects) {
    PdfObject obj;
    d.doc->table()->loadObject(o.num, o.gen, &obj);
    EXPECT_EQ(canonLine(o.num, o.gen, &obj, o.withData), o.line);
    obj.release();
  }
  std::string loadErrors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(loadErrors, "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, QpdfLayout,
                         testing::Values(Fixture{"classic", nullptr}, Fixture{"objstm", nullptr},
                                         Fixture{"linear", nullptr}, Fixture{"qdf", nullptr},
                                         Fixture{"incremental", nullptr}, Fixture{"incremental-prevref", nullptr},
                                         Fixture{"hybrid", nullptr}, Fixture{"garbage", nullptr},
                                         Fixture{"rc4-40", "user"}, Fixture{"rc4-128", "user"},
                                         Fixture{"rc4-v4", "user"}, Fixture{"rc4-v4-clearmeta", "user"},
                                         Fixture{"rc4-128-objstm", "user"}),
                         [](const testing::TestParamInfo<Fixture>& info) {
                           std::string n = info.param.name;
                           for (char& c : n) {
                             if (c == '-') c = '_';
                           }
                           return n;
                         });

TEST(Document, LinearizationAndCopying) {
  Doc linear(fixturePath("linear.pdf"), nullptr, nullptr);
  ASSERT_TRUE(linear.doc->isOk());
  EXPECT_TRUE(linear.doc->isLinearized());
  Doc classic(fixturePath("classic.pdf"), nullptr, nullptr);
  ASSERT_TRUE(classic.doc->isOk());
  EXPECT_FALSE(classic.doc->isLinearized());

  // Garbage before the header: offsets count from the header, and a copy
  // starts there.
  Doc garbage(fixturePath("garbage.pdf"), nullptr, nullptr);
  ASSERT_TRUE(garbage.doc->isOk()) << garbage.errors;
  EXPECT_EQ(garbage.errors, "");
  EXPECT_DOUBLE_EQ(garbage.doc->pdfVersion(), classic.doc->pdfVersion());
  std::string copy = testing::TempDir() + "doc-copy.pdf";
  ByteString copyName(copy.c_str());
  ASSERT_TRUE(garbage.doc->copyFileTo(&copyName));
  EXPECT_EQ(readFile(copy), readFile(fixturePath("classic.pdf")));
  std::remove(copy.c_str());

  ByteString badName("/nonexistent-folder/x.pdf");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(garbage.doc->copyFileTo(&badName));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Couldn't open file '/nonexistent-folder/x.pdf'\n");
}

// ---------------------------------------------------------------------------
// Passwords.

TEST(Document, Passwords) {
  for (const char* name : {"rc4-40", "rc4-128", "rc4-v4", "rc4-v4-clearmeta"}) {
    std::string path = fixturePath(std::string(name) + ".pdf");
    Expected e = readExpected(fixturePath(std::string(name) + ".expected"));
    Doc user(path, nullptr, "user");
    ASSERT_TRUE(user.doc->isOk()) << name << user.errors;
    EXPECT_TRUE(user.doc->table()->isEncrypted());
    expectPages(user.doc, e, name);
    Doc owner(path, "owner", nullptr);
    ASSERT_TRUE(owner.doc->isOk()) << name << owner.errors;
    expectPages(owner.doc, e, name);
    Doc wrongOwnerRightUser(path, "wrong", "user");
    EXPECT_TRUE(wrongOwnerRightUser.doc->isOk()) << name;
    for (const char* wrong : {"wrong", "", "userx"}) {
      Doc bad(path, wrong, wrong);
      EXPECT_FALSE(bad.doc->isOk()) << name;
      EXPECT_EQ(bad.doc->errorCode(), 4) << name;
      EXPECT_EQ(bad.doc->pageCount(), 0);
      EXPECT_EQ(bad.errors, "Error: Incorrect password\n") << name;
    }
    Doc none(path, nullptr, nullptr);
    EXPECT_EQ(none.doc->errorCode(), 4) << name;
  }
}

TEST(Document, EncryptionThatCannotBeUnlocked) {
  struct Case {
    const char* name;
    const char* encrypt;
    const char* message;
  } cases[] = {
      {"other handler", "<< /Filter /Other >>", "Error: Couldn't find the 'Other' security handler\n"},
      {"no Filter", "<< /V 1 >>", "Error: Missing or invalid 'Filter' entry in encryption dictionary\n"},
      {"AES",
       "<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF /StrF /StdCF "
       "/O (01234567890123456789012345678901) /U (01234567890123456789012345678901) /P -4 >>",
       "Error: Unsupported version/revision (4/4) of Standard security handler\n"},
  };
  for (const Case& c : cases) {
    std::string pdf = makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
                              std::string("<< /Size %SIZE% /Root 1 0 R /Encrypt ") + c.encrypt + " >>");
    Doc d(pdf);
    EXPECT_FALSE(d.doc->isOk()) << c.name;
    EXPECT_EQ(d.doc->errorCode(), 4) << c.name;
    EXPECT_TRUE(d.reported(c.message)) << c.name << ": " << d.errors;
  }
}

// ---------------------------------------------------------------------------
// Damaged and hostile files made from the classic fixture.

struct Damage {
  const char* name;
  std::function<void(std::string&)> apply;
  bool opens;  // through the rebuild, with the intact page count; else error code 3
};

TEST(Document, DamagedFilesAreRebuiltOrRefused) {
  const std::string intact = readFile(fixturePath("classic.pdf"));
  const Expected e = readExpected(fixturePath("classic.expected"));
  const size_t xref = intact.rfind("\nxref\n") + 1;
  const size_t trailer = intact.rfind("trailer");
  const size_t startxref = intact.rfind("startxref");
  std::vector<Damage> cases = {
      {"truncated inside the table", [&](std::string& s) { s.resize(xref + 40); }, true},
      {"truncated before startxref", [&](std::string& s) { s.resize(startxref); }, true},
      {"truncated inside the last object",
       [&](std::string& s) { s.resize(intact.rfind("endobj", xref) - 3); }, true},
      {"startxref digits broken", [&](std::string& s) { s[startxref + 11] = 'x'; }, true},
      {"startxref too large", [&](std::string& s) { s.replace(startxref + 10, 4, "9999999"); }, true},
      {"startxref missing", [&](std::string& s) { s.replace(startxref, 9, "startxxxx"); }, true},
      {"offsets shifted", [&](std::string& s) { s.insert(intact.find('\n') + 1, "%shift\n"); }, true},
      // The binary comment line after the header is lost: every entry
      // points a few bytes into its object, though startxref is right.
      {"offsets shifted, startxref kept",
       [&](std::string& s) {
         size_t line = intact.find('\n') + 1;
         size_t len = intact.find('\n', line) + 1 - line;
         s.erase(line, len);
         size_t sx = s.rfind("startxref\n") + 10;
         s.replace(sx, s.find('\n', sx) - sx, std::to_string(xref - len));
       },
       true},
      // Without a trailer the catalog is found by its type.
      {"trailer keyword missing", [&](std::string& s) { s.replace(trailer, 7, "trailxx"); }, true},
      {"trailer without Root",
       [&](std::string& s) {
         size_t root = s.find("/Root", trailer);
         s.replace(root, 5, "/Rooo");
       },
       true},
      {"Size 2147483647",
       [&](std::string& s) {
         size_t at = s.find("/Size ", trailer) + 6;
         s.replace(at, s.find_first_not_of("0123456789", at) - at, "2147483647");
       },
       true},
      {"object 2147483000 appended",
       [&](std::string& s) {
         s.replace(startxref, 9, "startxxxx");
         s += "\n2147483000 0 obj\n<< /Type /Page >>\nendobj\n";
       },
       true},
      {"empty file", [&](std::string& s) { s.clear(); }, false},
      {"header only", [&](std::string& s) { s.resize(9); }, false},
  };
  for (const Damage& c : cases) {
    std::string bytes = intact;
    c.apply(bytes);
    Doc d(bytes);
    if (c.opens) {
      ASSERT_TRUE(d.doc->isOk()) << c.name << ": " << d.errors;
      EXPECT_TRUE(d.reported(kDamaged) || std::string(c.name) == "Size 2147483647") << c.name << ": " << d.errors;
      expectPages(d.doc, e, c.name);
    } else {
      EXPECT_FALSE(d.doc->isOk()) << c.name;
      EXPECT_EQ(d.doc->errorCode(), 3) << c.name << ": " << d.errors;
      EXPECT_TRUE(d.reported("Error: Couldn't read xref table\n")) << c.name;
    }
  }
}

TEST(Document, DamagedObjectStreamFilesNeverCrash) {
  // Cut the object-stream file at every 97th byte, and flip bytes of it:
  // each either opens or fails with a code; none ends the process.
  const std::string intact = readFile(fixturePath("objstm.pdf"));
  setErrorsQuiet(true);
  for (size_t cut = 0; cut < intact.size(); cut += 97) {
    PdfDocument* doc = openBytes(intact.substr(0, cut));
    EXPECT_TRUE(doc->isOk() || doc->errorCode() == 2 || doc->errorCode() == 3) << cut;
    for (int p = 1; p <= doc->pageCount(); ++p) ASSERT_NE(doc->catalog()->page(p), nullptr);
    delete doc;
  }
  for (size_t at = 0; at < intact.size(); at += 31) {
    std::string bytes = intact;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    PdfDocument* doc = openBytes(bytes);
    if (doc->isOk()) {
      for (int n = 0; n < doc->table()->objectCount(); ++n) {
        PdfObject o;
        doc->table()->loadObject(n, 0, &o);
        o.release();
      }
    }
    delete doc;
  }
  setErrorsQuiet(false);
}

// ---------------------------------------------------------------------------
// The header.

TEST(Document, HeaderAndVersion) {
  const std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  struct Case {
    std::string garbage;
    std::string header;
    double version;
    const char* message;  // or none
  } cases[] = {
      {"", "%PDF-1.4\n", 1.4, nullptr},
      {"", "%PDF-1.5\n", 1.5, nullptr},
      {"", "%PDF-1.6\n", 1.6, "Error: PDF version 1.6 -- lumo supports version 1.5 (continuing anyway)\n"},
      {"", "%PDF-x\n", 0, "Error: PDF version x -- lumo supports version 1.5 (continuing anyway)\n"},
      {"", "%PDF-2.0abc def\n", 2.0, "Error: PDF version 2.0abc -- lumo supports version 1.5 (continuing anyway)\n"},
      {"", "%PDF-1.3\r", 1.3, nullptr},
      {std::string(20, 'g'), "%PDF-1.4\n", 1.4, nullptr},
      // Only the "1" of a header at 1018 lies in the bytes searched.
      {std::string(1018, ' '), "%PDF-1.4\n", 1.0, nullptr},
      // A header that would end at the 1024th byte is not found; the file
      // still opens through the rebuild, whose offsets count from byte 0.
      {std::string(1019, ' '), "%PDF-1.4\n", 0, "Error: May not be a PDF file (continuing anyway)\n"},
      {"", "%XYZ-1.4\n", 0, "Error: May not be a PDF file (continuing anyway)\n"},
  };
  for (const Case& c : cases) {
    Doc d(c.garbage + makePdf(objs, "<< /Size %SIZE% /Root 1 0 R >>", c.header));
    EXPECT_TRUE(d.doc->isOk()) << c.header << d.errors;
    EXPECT_DOUBLE_EQ(d.doc->pdfVersion(), c.version) << c.header;
    if (c.message) {
      EXPECT_TRUE(d.reported(c.message)) << c.header << ": " << d.errors;
    } else {
      EXPECT_EQ(d.errors, "") << c.header;
    }
  }
}

// ---------------------------------------------------------------------------
// Opening by name.

TEST(Document, OpeningByNameTriesTheLastComponentInEitherCase) {
  std::string dir = testing::TempDir() + "doc-names-" + std::to_string(getpid());
  std::string folder = dir + "/MixedFolder";
  std::string lowerFolder = dir + "/lowerfolder";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(lowerFolder.c_str(), 0700), 0);
  std::string pdf = readFile(fixturePath("classic.pdf"));
  for (const char* stored : {"lower.pdf", "UPPER.PDF", "Mixed.pdf"}) {
    std::ofstream(folder + "/" + stored, std::ios::binary) << pdf;
  }
  std::ofstream(lowerFolder + "/doc.pdf", std::ios::binary) << pdf;
  struct Case {
    const char* given;
    bool opens;
  } cases[] = {
      {"MixedFolder/lower.pdf", true},  {"MixedFolder/LoWeR.PdF", true}, {"MixedFolder/upper.pdf", true},
      {"MixedFolder/Mixed.pdf", true},  {"MixedFolder/mixed.pdf", false}, {"mixedfolder/lower.pdf", false},
      {"MIXEDFOLDER/UPPER.PDF", false}, {"MixedFolder/none.pdf", false},
      // The folders of the path keep the case they are given in.
      {"lowerfolder/DOC.PDF", true},    {"LowerFolder/doc.pdf", false},
  };
  for (const Case& c : cases) {
    std::string path = dir + "/" + c.given;
    Doc d(path, nullptr, nullptr);
    EXPECT_EQ(d.doc->isOk(), c.opens) << c.given << d.errors;
    if (c.opens) {
      EXPECT_EQ(d.doc->pageCount(), 4);
      EXPECT_STREQ(d.doc->fileName()->cString(), path.c_str());
    } else {
      EXPECT_EQ(d.doc->errorCode(), 1) << c.given;
      EXPECT_EQ(d.errors, "Error: Couldn't open file '" + path + "'\n");
    }
  }
  for (const char* stored : {"lower.pdf", "UPPER.PDF", "Mixed.pdf"}) std::remove((folder + "/" + stored).c_str());
  std::remove((lowerFolder + "/doc.pdf").c_str());
  rmdir(lowerFolder.c_str());
  rmdir(folder.c_str());
  rmdir(dir.c_str());
}

// A name that is no file to read twice is not opened for reading: a named
// pipe (whose open would wait for a writer, and whose bytes cannot be read
// again from a position) or a device (/dev/zero reads without end). The
// refusal reads nothing: the pipe still holds what was written into it.
TEST(Document, PipesAndDevicesAreNotOpened) {
  std::string dir = testing::TempDir() + "doc-pipes-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string pipe = dir + "/pipe.pdf";
  std::string device = dir + "/null.pdf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
  // Held open for reading and writing: nothing of the test waits on it.
  int held = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  std::string pdf = readFile(fixturePath("classic.pdf")).substr(0, 4096);
  ASSERT_EQ(write(held, pdf.data(), pdf.size()), static_cast<ssize_t>(pdf.size()));
  for (const std::string& path : {pipe, device}) {
    Doc d(path, nullptr, nullptr);
    EXPECT_FALSE(d.doc->isOk()) << path;
    EXPECT_EQ(d.doc->errorCode(), docErrOpenFile) << path;
    EXPECT_EQ(d.errors, "Error: Couldn't open file '" + path + "'\n");
  }
  std::string left(pdf.size() + 1, '\0');
  EXPECT_EQ(read(held, &left[0], left.size()), static_cast<ssize_t>(pdf.size()));
  close(held);
  std::remove(pipe.c_str());
  std::remove(device.c_str());
  rmdir(dir.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// Files made by tests/scripts/make_repair_fixtures.py: an object stream of
// 70,000 objects (as browsers write them), the same file cut before its
// cross-reference stream, and a reportlab file cut before its table. Each
// opens with its one page, whose contents draw the expected text.

namespace {

std::string pageText(PdfDocument* doc) {
  PdfPage* page = doc->catalog()->page(1);
  if (!page) return "";
  PdfObject contents;
  page->contents(&contents);
  std::string data = contents.isStream() ? streamData(&contents) : "";
  contents.release();
  return data;
}

}  // namespace

TEST(Document, RepairFixturesOpenWithTheirText) {
  char dir[] = "/tmp/repair-fixtures-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string command = std::string("/usr/bin/python3 ") + TEST_SCRIPTS_DIR + "/make_repair_fixtures.py " + dir;
  ASSERT_EQ(0, std::system(command.c_str()));
  struct Case {
    const char* file;
    bool rebuilt;
    const char* text;
  } cases[] = {
      {"big-objstm.pdf", false, "(Seventy thousand objects) Tj"},
      {"big-objstm-cut.pdf", true, "(Seventy thousand objects) Tj"},
      {"classic-cut.pdf", true, "(Cut before xref) Tj"},
      // Decodes to 70 MB, far past what the cache keeps whole: the objects
      // past its first megabytes are read all the same.
      {"padded-objstm.pdf", false, "(Seventy megabytes) Tj"},
      {"padded-objstm-cut.pdf", true, "(Seventy megabytes) Tj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = std::string(dir) + "/" + c.file;
    Doc d(readFile(path));
    ASSERT_TRUE(d.doc->isOk()) << d.errors;
    EXPECT_EQ(c.rebuilt, d.reported(kDamaged)) << d.errors;
    ASSERT_EQ(1, d.doc->pageCount());
    EXPECT_NE(std::string::npos, pageText(d.doc).find(c.text)) << pageText(d.doc);
    if (std::string(c.file).find("big") == 0) {
      // The last filler object of the stream.
      PdfObject o;
      d.doc->table()->loadObject(70002, 0, &o);
      EXPECT_TRUE(o.isInt() && o.getInt() == 70002);
      o.release();
    }
    if (std::string(c.file).find("padded") == 0) {
      // The page's font, before the padding, resolves through its resources.
      PdfObject font;
      PdfDict* resources = d.doc->catalog()->page(1)->resources();
      ASSERT_NE(nullptr, resources);
      PdfObject fonts;
      if (resources->lookup("Font", &fonts)->isDict()) fonts.dictLookup("F1", &font);
      EXPECT_TRUE(font.isDict("Font")) << font.typeName();
      font.release();
      fonts.release();
    }
    std::remove(path.c_str());
  }
  rmdir(dir);
}

// ---------------------------------------------------------------------------
// A page whose content stream has a Length that is no count (a reference to
// an object that is missing or cannot be loaded, none at all, a string)
// keeps its whole content, read up to "endstream", as MuPDF reads it: the
// page is not one whose contents are lost.

TEST(Document, PageContentWithAnUnusableLengthIsReadToEndstream) {
  const std::string content = "BT\n  /F1 24 Tf\n  72 720 Td\n  (Potato) Tj\nET";
  struct Case {
    const char* name;
    const char* lengthEntry;
    std::function<void(std::string&)> damage;
    bool rebuilt;
    // The Length is read after all: its object is found by its header.
    bool lengthFound = false;
  } cases[] = {
      {"reference to a missing object", "/Length 9 0 R", nullptr, false},
      // The table's entry for object 5 points at the catalog.
      {"reference through a wrong table entry", "/Length 5 0 R",
       [](std::string& s) {
         size_t entry = lastXref(s) + std::string("xref\n0 6\n").size() + 5 * 20;
         s.replace(entry, 10, pad10(s.find("1 0 obj")));
       },
       false, true},
      {"no Length", "", nullptr, false},
      {"a string", "/Length ()", nullptr, false},
      {"a negative count", "/Length -44", nullptr, false},
      // A rebuilt table knows where the data ends without any Length.
      {"no Length in a rebuilt file", "",
       [](std::string& s) { s.replace(s.rfind("startxref"), 9, "startxxxx"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = makePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        std::string("<< ") + c.lengthEntry + " >>\nstream\n" + content + "\nendstream",
        std::to_string(content.size()),
    });
    if (c.damage) c.damage(bytes);
    Doc d(bytes);
    ASSERT_TRUE(d.doc->isOk()) << d.errors;
    EXPECT_EQ(c.rebuilt, d.reported(kDamaged)) << d.errors;
    testing::internal::CaptureStderr();
    std::string text = pageText(d.doc);
    bool lost = d.doc->catalog()->page(1)->contentsLost();
    std::string errors = testing::internal::GetCapturedStderr();
    if (c.rebuilt) {
      EXPECT_EQ(text.substr(0, content.size()), content);
      EXPECT_LE(text.size(), content.size() + 1);
    } else {
      EXPECT_EQ(text, content);
      EXPECT_EQ(!c.lengthFound, errors.find("Bad 'Length' attribute in stream") != std::string::npos) << errors;
    }
    EXPECT_FALSE(lost);
  }
}

// ---------------------------------------------------------------------------
// Files made by tests/scripts/make_page_tree_fixtures.py (reportlab pages
// rewritten by pikepdf with object streams; MuPDF checks their text): the
// page tree's second kid is the pages' font or the catalog, and its Count
// is the number of kids or of pages. Every page is read in turn while the
// count is asked for again, as a conversion does: the document has exactly
// its pages, each with its own text.

TEST(Document, PageTreesWithAKidThatIsNoPageKeepTheirPages) {
  char dir[] = "/tmp/page-tree-fixtures-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string command = std::string("/usr/bin/python3 ") + TEST_SCRIPTS_DIR + "/make_page_tree_fixtures.py " + dir;
  ASSERT_EQ(0, std::system(command.c_str()));
  for (int pages : {10, 48}) {
    for (const char* kind : {"font", "catalog"}) {
      for (const char* count : {"kids", "pages"}) {
        std::string file = std::string("kid-") + kind + "-" + count + "-" + std::to_string(pages) + ".pdf";
        SCOPED_TRACE(file);
        std::string path = std::string(dir) + "/" + file;
        Doc d(path, nullptr, nullptr);
        ASSERT_TRUE(d.doc->isOk()) << d.errors;
        std::vector<std::string> texts;
        testing::internal::CaptureStderr();
        for (int p = 1; p <= d.doc->pageCount(); ++p) {
          PdfPage* page = d.doc->catalog()->page(p);
          ASSERT_NE(page, nullptr) << p;
          PdfObject contents;
          page->contents(&contents);
          texts.push_back(contents.isStream() ? streamData(&contents) : "");
          contents.release();
        }
        std::string errors = d.errors + testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("is neither a page nor a node of the page tree"), std::string::npos) << errors;
        ASSERT_EQ(d.doc->pageCount(), pages);
        ASSERT_EQ(static_cast<int>(texts.size()), pages);
        for (int p = 1; p <= pages; ++p) {
          EXPECT_NE(texts[p - 1].find("(page " + std::to_string(p) + ") Tj"), std::string::npos)
              << p << ": " << texts[p - 1];
        }
        std::remove(path.c_str());
      }
    }
  }
  rmdir(dir);
}

// ---------------------------------------------------------------------------
// Contents that the format reads as null: an object written null, a free
// entry, an object past the table, another generation. In a file whose
// table is whole the page is empty, not lost, alone and inside an array;
// where the table had to be rebuilt, an object the scan did not find is
// lost.

TEST(Document, ContentsNullByTheFormatAreAnEmptyPage) {
  auto page = [](const std::string& contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + contents + " >>";
  };
  struct Case {
    const char* name;
    std::string contents;
    const char* fourth;  // object 4
    std::function<void(std::string&)> damage;
    bool lost;
  } cases[] = {
      {"object written null", "4 0 R", "null", nullptr, false},
      {"object written null, in an array", "[4 0 R]", "null", nullptr, false},
      {"free entry", "4 0 R", "<< /Length 2 >>\nstream\nBT\nendstream",
       [](std::string& s) { replaceOnce(s, pad10(s.find("4 0 obj")) + " 00000 n", "0000000000 00001 f"); }, false},
      {"free entry, in an array", "[4 0 R 4 0 R]", "<< /Length 2 >>\nstream\nBT\nendstream",
       [](std::string& s) { replaceOnce(s, pad10(s.find("4 0 obj")) + " 00000 n", "0000000000 00001 f"); }, false},
      {"past the table's size", "9 0 R", "(four)", nullptr, false},
      {"past the table's size, in an array", "[9 0 R]", "(four)", nullptr, false},
      {"another generation", "4 1 R", "<< /Length 2 >>\nstream\nBT\nendstream", nullptr, false},
      {"another generation, in an array", "[4 1 R null]", "<< /Length 2 >>\nstream\nBT\nendstream", nullptr, false},
      // Rebuilt tables promise only what their scan found.
      {"missing from a rebuilt table", "9 0 R", "(four)",
       [](std::string& s) { replaceOnce(s, "startxref", "startxxxx"); }, true},
      {"missing from a rebuilt table, in an array", "[9 0 R]", "(four)",
       [](std::string& s) { replaceOnce(s, "startxref", "startxxxx"); }, true},
      {"an object of no stream", "4 0 R", "(four)", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = makePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 page(c.contents), c.fourth});
    if (c.damage) c.damage(bytes);
    Doc d(bytes);
    ASSERT_TRUE(d.doc->isOk()) << d.errors;
    EXPECT_EQ(d.doc->catalog()->page(1)->contentsLost(), c.lost);
  }
}

// ---------------------------------------------------------------------------
// Streams of a file whose table is rebuilt end where their Length says
// when "endstream" stands there, with or without an end of line before
// it; otherwise at the next "endstream", and never past where the next
// object begins.

TEST(Document, RebuiltStreamsEndWhereTheirLengthSays) {
  const std::string first = "BT /F1 12 Tf 72 700 Td (first page) Tj ET";
  const std::string second = "BT /F1 12 Tf 72 700 Td (second page) Tj ET";
  struct Case {
    const char* name;
    std::string length;
    std::string eol;        // between the data and "endstream"
    std::string afterData;  // "endstream" or what stands in its place
    std::string expected;
  } cases[] = {
      {"no end of line before endstream", std::to_string(first.size()), "", "endstream", first},
      {"an end of line before endstream", std::to_string(first.size()), "\n", "endstream", first},
      {"CR LF before endstream", std::to_string(first.size()), "\r\n", "endstream", first},
      {"a wrong Length", "7", "", "endstream", first},
      {"no Length", "", "\n", "endstream", first},
      // The data runs to "endobj", the end of line before it left out.
      {"no endstream", "", "\n", "", first + "\n"},
      {"no endstream and a wrong Length", "9000", "\n", "", first + "\n"},
      // No Length object after the stream: its data is read again as if
      // it had no Length, and the objects after it are found.
      {"a Length object that is missing", "99 0 R", "\n", "endstream", first},
      {"a Length object that is missing, no endstream", "99 0 R", "\n", "", first + "\n"},
      {"a Length object after a later stream, 3 short", "7 0 R", "\n", "endstream", first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string lengthEntry = c.length.empty() ? "" : "/Length " + c.length;
    std::string bytes = makePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        "<< " + lengthEntry + " >>\nstream\n" + first + c.eol + c.afterData,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
        "<< /Length " + std::to_string(second.size()) + " >>\nstream\n" + second + "\nendstream",
        std::to_string(first.size() - 3),
    });
    for (bool rebuild : {true, false}) {
      SCOPED_TRACE(rebuild ? "rebuilt" : "table whole");
      std::string file = bytes;
      if (rebuild) replaceOnce(file, "startxref", "startxxxx");
      Doc d(file);
      ASSERT_TRUE(d.doc->isOk()) << d.errors;
      EXPECT_EQ(rebuild, d.reported(kDamaged));
      testing::internal::CaptureStderr();
      EXPECT_EQ(pageText(d.doc), c.expected);
      PdfObject secondPage;
      d.doc->catalog()->page(2)->contents(&secondPage);
      ASSERT_TRUE(secondPage.isStream());
      EXPECT_EQ(streamData(&secondPage), second);
      secondPage.release();
      testing::internal::GetCapturedStderr();
    }
  }
}

// ---------------------------------------------------------------------------
// A rebuild finds an object wherever its header stands, not only at the
// start of a line; inside a stream's data only headers at the start of a
// line count, as the data may quote others.

TEST(Document, RebuildFindsObjectsWrittenOnOneLine) {
  const std::string content = "BT /F1 24 Tf 72 700 Td (one line) Tj ET";
  std::string bytes = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj 2 0 obj << /Type /Pages /Kids "
                      "[3 0 R] /Count 1 >> endobj 3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                      "/Contents 4 0 R >> endobj 4 0 obj << /Length " +
                      std::to_string(content.size()) + " >> stream\n" + content +
                      " endstream endobj 5 0 obj << /Length 10 >> stream\n(9 0 obj) endstream endobj trailer << "
                      "/Root 1 0 R >>\n%%EOF\n";
  Doc d(bytes);
  ASSERT_TRUE(d.doc->isOk()) << d.errors;
  EXPECT_TRUE(d.reported(kDamaged));
  EXPECT_EQ(d.doc->pageCount(), 1);
  EXPECT_EQ(pageText(d.doc), content);
  const XrefEntry* quoted = d.doc->table()->entry(9);
  EXPECT_TRUE(quoted == nullptr || quoted->kind == xrefEntryFree) << "a header quoted inside a stream";
  // Without a trailer the catalog is found by its type all the same.
  std::string noTrailer = bytes.substr(0, bytes.find("trailer"));
  Doc bare(noTrailer);
  ASSERT_TRUE(bare.doc->isOk()) << bare.errors;
  EXPECT_EQ(pageText(bare.doc), content);
}

// Content streams without a usable Length and without "endstream", page
// after page: each ends where the next object begins and keeps its own
// text, from one scan of the file for all of them.
TEST(Document, ManyStreamsWithoutLengthOrEndstreamKeepTheirText) {
  const int pages = 8000;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(4 + 2 * i) +
                      " 0 R >>");
    objects.push_back("<< >>\nstream\nBT (page " + std::to_string(i + 1) + ") Tj ET\n");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  Doc d(makePdf(objects));
  ASSERT_TRUE(d.doc->isOk()) << d.errors;
  ASSERT_EQ(d.doc->pageCount(), pages);
  testing::internal::CaptureStderr();
  int kept = 0;
  for (int n = 1; n <= pages; ++n) {
    PdfObject contents;
    d.doc->catalog()->page(n)->contents(&contents);
    if (contents.isStream() && streamData(&contents) == "BT (page " + std::to_string(n) + ") Tj ET\n") ++kept;
    contents.release();
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(kept, pages);
}

// ---------------------------------------------------------------------------
// Files whose tables are rebuilt from a scan, made by
// tests/scripts/make_rebuild_fixtures.py with pikepdf (MuPDF reads "OUTER
// PAGE TEXT" from each): a literal string that quotes the header of the
// page's content stream, after it, in the document information and in an
// annotation; an uncompressed PDF file attached, whose own objects are
// numbered from 1 at the starts of lines of its stream's data. The quote
// and the attachment's objects never replace the document's.

namespace {

// Writes the files of make_rebuild_fixtures.py into a new folder, checked
// by the oracles when they are at hand (*oracle); "" when that fails.
std::string writeRebuildFixtures(bool* oracle) {
  char dir[] = "/tmp/rebuild-fixtures-XXXXXX";
  if (!mkdtemp(dir)) return "";
  *oracle = std::system("command -v mutool >/dev/null 2>&1 && command -v qpdf >/dev/null 2>&1") == 0;
  std::string command = std::string("/usr/bin/python3 ") + TEST_SCRIPTS_DIR + "/make_rebuild_fixtures.py " + dir +
                        (*oracle ? " --check" : "");
  if (std::system(command.c_str()) != 0) return "";
  return dir;
}

// The content of the only page of bytes, whose table must be rebuilt;
// "" (and a failure) when it does not open so.
std::string rebuiltPageText(const std::string& bytes) {
  Doc d(bytes);
  EXPECT_TRUE(d.doc->isOk()) << d.errors;
  EXPECT_TRUE(d.reported(kDamaged));
  if (!d.doc->isOk() || d.doc->pageCount() != 1) {
    ADD_FAILURE() << "pages: " << (d.doc->isOk() ? d.doc->pageCount() : 0);
    return "";
  }
  testing::internal::CaptureStderr();
  std::string text = pageText(d.doc);
  testing::internal::GetCapturedStderr();
  return text;
}

void removeRebuildFixtures(const std::string& dir) {
  std::string command = "rm -rf '" + dir + "'";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
}

}  // namespace

TEST(Document, RebuildTakesNoQuotedOrAttachedHeader) {
  // With mutool and qpdf at hand the script also checks that they read the
  // page.
  bool oracle = false;
  const std::string dir = writeRebuildFixtures(&oracle);
  ASSERT_NE(dir, "");
  for (const char* file : {"quoted-info.pdf", "quoted-annot.pdf", "attachment.pdf"}) {
    SCOPED_TRACE(file);
    std::string path = std::string(dir) + "/" + file;
    Doc d(readFile(path));
    ASSERT_TRUE(d.doc->isOk()) << d.errors;
    EXPECT_TRUE(d.reported(kDamaged)) << d.errors;
    ASSERT_EQ(1, d.doc->pageCount());
    testing::internal::CaptureStderr();
    std::string text = pageText(d.doc);
    bool lost = d.doc->catalog()->page(1)->contentsLost();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "BT /F1 24 Tf 72 700 Td (OUTER PAGE TEXT) Tj ET");
    EXPECT_FALSE(lost);
  }
  removeRebuildFixtures(dir);
  if (!oracle) SKIP_OR_FAIL_FOR_MISSING("mutool and qpdf, which check the fixtures");
}

// More of those files: an annotation's long string before the page's
// objects that damage left with one "(" too many, closed by ")" bytes of
// an image after them (qpdf reads the page); a content stream after the
// page's first one (object 4) that quotes it whole, its Length 3 bytes
// short or long (MuPDF reads object 4); the attachment's Length an object
// of its own, after the attachment or before it. The page keeps its
// objects, each content stream its whole data.
TEST(Document, RebuildKeepsObjectsPastDamagedStringsAndLengths) {
  bool oracle = false;
  const std::string dir = writeRebuildFixtures(&oracle);
  ASSERT_NE(dir, "");
  const std::string own = "BT /F1 24 Tf 72 700 Td (OUTER PAGE TEXT) Tj ET";
  const std::string quote =
      "q\n4 0 obj\n<< /Length 34 >>\nstream\nBT /F1 24 Tf 72 600 Td (Fake) Tj ET\nendstream\nendobj\nQ";
  struct Case {
    const char* file;
    std::vector<std::string> contents;  // the data of each content stream
  } cases[] = {
      {"damaged-string.pdf", {own}},
      {"length-short.pdf", {own, quote}},
      {"length-long.pdf", {own, quote}},
      {"length-ref-after.pdf", {own}},
      {"length-ref-before.pdf", {own}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Doc d(readFile(dir + "/" + c.file));
    ASSERT_TRUE(d.doc->isOk()) << d.errors;
    EXPECT_TRUE(d.reported(kDamaged)) << d.errors;
    ASSERT_EQ(1, d.doc->pageCount());
    testing::internal::CaptureStderr();
    PdfObject contents;
    d.doc->catalog()->page(1)->contents(&contents);
    std::vector<std::string> data;
    if (contents.isStream()) data.push_back(streamData(&contents));
    for (int i = 0; contents.isArray() && i < contents.arrayCount(); ++i) {
      PdfObject item;
      if (contents.arrayGet(i, &item)->isStream()) data.push_back(streamData(&item));
      item.release();
    }
    contents.release();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(data, c.contents);
  }
  removeRebuildFixtures(dir);
  if (!oracle) SKIP_OR_FAIL_FOR_MISSING("mutool and qpdf, which check the fixtures");
}

// A literal string that damage left with one "(" too many runs over the
// ends of objects, up to a ")" far later: a header after "endobj" ends
// it, at the start of a line or on the same line, whatever the line ends,
// and what it hid up to there is read again. A header inside a string
// with no "endobj" before it stays quoted, and so do the ends and headers
// of objects quoted in a string that closes within its own object (a
// title, a note quoting the file's source, a script), after the real
// objects as before them.
TEST(Document, RebuildEndsAnOpenStringAtTheNextObject) {
  const std::string content = "BT /F1 24 Tf 72 700 Td (own text) Tj ET";
  const std::string stream = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                             "\nendstream";
  auto oneLine = [](std::string& s) {
    for (size_t at; (at = s.find("\nendobj\n")) != std::string::npos;) s.replace(at, 8, " endobj ");
  };
  auto crOnly = [](std::string& s) {
    for (char& c : s) {
      if (c == '\n') c = '\r';
    }
  };
  const std::string source =
      "endobj\n5 0 obj\n<< /Length 34 >>\nstream\nBT /F1 24 Tf 72 600 Td \\(Fake\\) Tj ET\nendstream\nendobj\n";
  struct Case {
    const char* name;
    std::string third;  // object 3, before the page's objects
    std::string sixth;  // object 6, after them
    std::function<void(std::string&)> lines;
  } cases[] = {
      {"one ( too many", "<< /Title (a damaged (title) >>", "<< /Length 3 >>\nstream\n)))\nendstream", nullptr},
      {"one ( too many, objects on one line", "<< /Title (a damaged (title) >>",
       "<< /Length 3 >>\nstream\n)))\nendstream", oneLine},
      {"one ( too many, CR line ends", "<< /Title (a damaged (title) >>",
       "<< /Length 3 >>\nstream\n)))\nendstream", crOnly},
      // The header after it is no object's end; the next one is.
      {"one ( too many, a comment before the page", "<< /Title (a damaged (title) >>",
       "<< /Length 3 >>\nstream\n)))\nendstream",
       [](std::string& s) { replaceOnce(s, "endobj\n4 0 obj", "endobj\n% the page\n4 0 obj"); }},
      {"escaped parentheses", "<< /Title (a \\) damaged \\( (title) >>",
       "<< /Length 3 >>\nstream\n)))\nendstream", nullptr},
      {"a hexadecimal string left open", "[<0a1b2c 1 2]", "<< /Length 3 >>\nstream\n>>>\nendstream", nullptr},
      // Quoted headers with no object's end before them.
      {"nested parentheses over lines of digits", "<< /Title (x (y\n4 0 obj\n5 0 obj\n) z) >>",
       "<< /Title (a\n5 0 obj\n(b)\n4 0 obj) >>", nullptr},
      // Ends and headers quoted in strings that close.
      {"a title", "<< /Producer (x) >>", "<< /Title (endobj 5 0 obj) >>", nullptr},
      {"a note quoting source", "<< /Producer (x) >>",
       "<< /Type /Annot /Contents (Example:\n" + source + "end) >>", nullptr},
      {"a note quoting source, CR line ends", "<< /Producer (x) >>",
       "<< /Type /Annot /Contents (Example:\n" + source + "end) >>", crOnly},
      {"a note quoting two objects", "<< /Producer (x) >>",
       "<< /Note (endobj\n4 0 obj\n<< /Type /Page /MediaBox [0 0 9 9] >>\n" + source + ") /N 2 >>", nullptr},
      {"a script quoting source", "<< /Producer (x) >>",
       "<< /S /JavaScript /JS (var s = '" + source + "';) >>", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = makePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        c.third,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
        stream,
        c.sixth,
    });
    replaceOnce(bytes, "startxref", "startxxxx");
    if (c.lines) c.lines(bytes);
    EXPECT_EQ(rebuiltPageText(bytes), content);
  }
}

// The scan reads strings and comments as the lexer does, and passes over
// the data of a stream whose direct Length leads to its "endstream".
TEST(Document, RebuildReadsStringsCommentsAndStreamDataAsTheParser) {
  const std::string content = "BT /F1 24 Tf 72 700 Td (own text) Tj ET";
  const std::string stream = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                             "\nendstream";
  struct Case {
    const char* name;
    std::string fifth;  // object 5, after the content stream
  } cases[] = {
      {"a header inside a string", "<< /Title (4 0 obj (nested) \\) 4 0 obj) >>"},
      {"a header at the start of a line of a string", "<< /Title (quote\n4 0 obj\n<< >>) >>"},
      {"a header in a string after a hexadecimal string", "<< /A <34> /B (4 0 obj) >>"},
      {"a header inside a comment", "<< /A 1 % 4 0 obj\n>>"},
      {"a header in the data of a stream of direct Length",
       "<< /Length 17 >>\nstream\n4 0 obj\n(other)\n\nendstream"},
      // An unterminated string would hide the rest of the file: it does not.
      {"an unterminated string", "<< /Title (never closed >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = makePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        stream,
        c.fifth,
    });
    replaceOnce(bytes, "startxref", "startxxxx");
    EXPECT_EQ(rebuiltPageText(bytes), content);
  }
}

// ---------------------------------------------------------------------------
// A Contents array whose references read as null (a free entry, a number
// past the table, an object written null), or whose items are no stream
// (a dictionary, a number, a string), beside a stream draws the stream, as
// MuPDF and qpdf do; with no stream beside them a page of nulls stays
// empty, not lost, and one of other items is lost.

TEST(Document, NullContentsBesideAStreamKeepTheStream) {
  const std::string content = "BT /F1 24 Tf 72 700 Td (kept) Tj ET";
  auto freeFive = [](std::string& s) { replaceOnce(s, pad10(s.find("5 0 obj")) + " 00000 n", "0000000000 00001 f"); };
  struct Case {
    const char* name;
    std::string contents;
    std::function<void(std::string&)> damage;
    std::string text;  // of every stream drawn, in order
    bool lost;
  } cases[] = {
      {"a free entry first", "[5 0 R 4 0 R]", freeFive, content, false},
      {"past the table's size last", "[4 0 R 9 0 R]", nullptr, content, false},
      {"an object written null", "[6 0 R 4 0 R 6 0 R]", nullptr, content, false},
      {"all three", "[5 0 R 9 0 R 6 0 R 4 0 R]", freeFive, content, false},
      {"two streams round a null", "[4 0 R 6 0 R 4 0 R]", nullptr, content + content, false},
      {"nulls alone", "[5 0 R 9 0 R 6 0 R]", freeFive, "", false},
      {"a dictionary first", "[<< >> 4 0 R]", nullptr, content, false},
      {"a number first", "[42 4 0 R]", nullptr, content, false},
      {"a dictionary object and a string round a stream", "[7 0 R 4 0 R (text)]", nullptr, content, false},
      {"a number alone", "[42]", nullptr, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = makePdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + c.contents + " >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Length 2 >>\nstream\nBT\nendstream",
        "null",
        "<< /Type /XObject >>",
    });
    if (c.damage) c.damage(bytes);
    Doc d(bytes);
    ASSERT_TRUE(d.doc->isOk()) << d.errors;
    PdfPage* page = d.doc->catalog()->page(1);
    PdfObject contents;
    page->contents(&contents);
    std::string text;
    bool allStreams = true;
    for (int i = 0; contents.isArray() && i < contents.arrayCount(); ++i) {
      PdfObject item;
      contents.arrayGet(i, &item);
      allStreams = allStreams && item.isStream();
      if (item.isStream()) text += streamData(&item);
      item.release();
    }
    contents.release();
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(allStreams || c.text.empty()) << "the interpreter draws an array of streams only";
    EXPECT_EQ(page->contentsLost(), c.lost);
  }
}

// ---------------------------------------------------------------------------
// Pages whose dictionaries lie in three object streams (330 KB decoded
// each) that the cache (512 KB) cannot keep together, read in order: the
// streams pushed out of the cache
// go to the work file, or, when its disk has no room to spare (here: a
// reserve no disk has), stay in memory. Either way each stream is decoded
// once, not again for almost every page.

TEST(Document, ObjectStreamsPushedOutOfTheCacheAreDecodedOnceWithoutWorkDiskRoom) {
  char dir[] = "/tmp/objstm-held-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string pdf = std::string(dir) + "/streams.pdf";
  std::string command = "/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" + std::string(TEST_SCRIPTS_DIR) +
                        "/../../bench'); import objstm_bench as b; open('" + pdf +
                        "', 'wb').write(b.page_objstm_pdf(240, 3, 4096))\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string bytes = readFile(pdf);
  std::remove(pdf.c_str());
  rmdir(dir);
  for (bool room : {true, false}) {
    SCOPED_TRACE(room ? "room on the work disk" : "no room on the work disk");
    LimitsGuard limits;
    engineLimits.objectStreamCacheMaxBytes = 512 << 10;
    if (!room) engineLimits.objectStreamWorkReserveBytes = std::numeric_limits<long long>::max();
    Doc d(bytes);
    ASSERT_TRUE(d.doc->isOk()) << d.errors;
    ASSERT_EQ(d.doc->pageCount(), 240);
    // Each page's dictionary again, in order, as a conversion reads them.
    for (int p = 1; p <= 240; ++p) {
      PdfObject page;
      PdfRef ref = d.doc->catalog()->pageRef(p);
      EXPECT_TRUE(d.doc->table()->loadObject(ref.num, ref.gen, &page)->isDict("Page")) << p;
      page.release();
    }
    EXPECT_LE(d.doc->table()->objectStreamsDecoded(), 3);
  }
}
