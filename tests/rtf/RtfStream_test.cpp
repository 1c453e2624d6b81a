// The document written page by page while the model grows, each page
// released once written: the same bytes as the writer of the whole model,
// and nothing at the destination when a page cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WriterTestSupport.h"
#include "RtfModelKit.h"
#include "rtf/RtfDocument.h"
#include "rtf/RtfExport.h"

namespace {

// A line in a font of its own, registered in the model as the text pass
// registers it.
KVPdfText* lineInFont(KVPdf& model, const std::u32string& text, double x0, double y0, double x1, double y1, int color,
                      const std::string& font) {
  KVPdfText* t = rtfkit::line(model, text, x0, y0, x1, y1, color);
  t->fontFamily = font;
  for (KVPdfSubText& w : t->subTexts) w.fontFamily = font;
  model.addFont(font.c_str());
  return t;
}

// Page n of a four-page model as a conversion makes it: later pages bring
// fonts and colours that sort before those of earlier pages, so every
// font and colour number of page 0 changes once page 1 is known.
void addStreamedPage(KVPdf& model, int n, const std::string& picture) {
  switch (n) {
    case 0: {
      KVPdfPage* p = rtfkit::page(model);
      p->texts.push_back(lineInFont(model, U"first page here", 72, 100, 400, 112, 0x00C000, "Times"));
      p->texts.push_back(lineInFont(model, U"plain black", 72, 130, 400, 142, 0, "Times"));
      LinkRecord uri;
      uri.kind = 3;
      uri.uri = "http://example.com/a";
      uri.left = 300, uri.right = 410, uri.top = 99, uri.bottom = 113;
      p->links.push_back(uri);
      break;
    }
    case 1: {
      KVPdfPage* p = rtfkit::page(model);
      p->texts.push_back(lineInFont(model, U"second in arial", 72, 100, 400, 112, 0x000010, "Arial"));
      // Tall and narrow: a floating text box in its own colour.
      p->floatingTexts.push_back(lineInFont(model, U"x", 450, 300, 455, 360, 0x123456, "Arial"));
      KVPdfImage* image = new KVPdfImage;
      image->path = picture;
      image->x = 100, image->y = 400, image->width = 50, image->height = 50;
      p->images.push_back(image);
      PathRecord path;
      path.kind = 2;
      path.red = 10, path.green = 20, path.blue = 30;
      path.segments.push_back(PathSegment{100, 500, 200, 500});
      path.segments.push_back(PathSegment{200, 500, 200, 600});
      path.segments.push_back(PathSegment{200, 600, 100, 500});
      p->paths.push_back(path);
      break;
    }
    case 2: {
      KVPdfPage* p = rtfkit::page(model, 842, 595);
      TableRecord table;
      table.x = 100, table.y = 200, table.width = 200, table.height = 40;
      TableCellRecord cell;
      cell.left = 100, cell.top = 200, cell.right = 300, cell.bottom = 240, cell.width = 200, cell.height = 40;
      cell.borderLeft = {true, 0.75, 0x0000C0};
      cell.borderTop = {true, 1, 0x000001};
      cell.borderBottom = {true, 2, 0};
      cell.texts.push_back(lineInFont(model, U"in a cell", 110, 210, 290, 222, 0x00FF00, "Courier"));
      table.cells.push_back(cell);
      p->tables.push_back(table);
      p->texts.push_back(lineInFont(model, U"landscape", 72, 400, 400, 412, 0, "Times"));
      break;
    }
    default: {
      KVPdfPage* p = rtfkit::page(model);
      KVPdfText* turned = lineInFont(model, U"turned words", 100, 100, 300, 112, 0xFFFFFF, "Arial");
      turned->angle = 30;
      p->texts.push_back(turned);
      p->texts.push_back(lineInFont(model, U"last page", 72, 300, 400, 312, 0x000010, "Times"));
      break;
    }
  }
}

const int kStreamedPages = 4;

// A spool whose writes fail once failNext is set.
class FailingSpool : public RtfStreamWriter {
 public:
  using RtfStreamWriter::RtfStreamWriter;
  bool failNext = false;

 protected:
  bool spool(std::string& piece) override {
    if (failNext) {
      piece.clear();
      return false;
    }
    return RtfStreamWriter::spool(piece);
  }
};

TEST(StreamedRtf, SameBytesAsTheWholeModel) {
  TempFolder folder;
  std::string picture = folder / "p.png";
  writeFile(picture, tinyPng());
  KVPdf whole;
  KVPdf streamed;
  std::string spool = folder / "pages.spool";
  {
    RtfStreamWriter writer(spool);
    for (int n = 0; n < kStreamedPages; ++n) {
      addStreamedPage(whole, n, picture);
      addStreamedPage(streamed, n, picture);
      ASSERT_TRUE(writer.addPage(streamed, static_cast<size_t>(n))) << n;
      rtfkit::releasePage(streamed, static_cast<size_t>(n));
    }
    ASSERT_TRUE(writer.finish(streamed, folder / "streamed.rtf"));
  }
  EXPECT_FALSE(fileExists(spool));
  whole.outputPath = folder / "whole.rtf";
  ASSERT_EQ(exportRtf(whole), 0);
  std::string bytes = readFile(folder / "streamed.rtf");
  EXPECT_EQ(bytes, readFile(whole.outputPath));
  RtfDocument document;
  buildRtfDocument(whole, document);
  EXPECT_EQ(bytes, document.toRtf());
  // Numbered over every page: Arial and Courier, met later, come before
  // Times on page 0, and so do the colours below its green.
  EXPECT_NE(bytes.find("{\\fonttbl{\\f0 Arial}{\\f1 Courier}{\\f2 Helvetica}{\\f3 Times}}"), std::string::npos);
  EXPECT_NE(bytes.find("\\ql{\\f3\\fs24\\cf4{first }}"), std::string::npos);
  EXPECT_NE(bytes.find("\\brdrcf3 "), std::string::npos) << bytes;
  for (char c : bytes) ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << static_cast<int>(c);
}

// A page that cannot be written fails the page and every later step;
// nothing appears at the destination and what was there stays.
TEST(StreamedRtf, AFailedPageLeavesNoFile) {
  struct Case {
    const char* name;
    int failingPage;  // -1: none fails
    int repeatedPage;  // -1: none is given twice
    bool existing;
  };
  const Case cases[] = {
      {"first page", 0, -1, false},
      {"last page", kStreamedPages - 1, -1, true},
      {"page given twice", -1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::string destination = folder / "out.rtf";
    if (c.existing) writeFile(destination, "earlier bytes");
    KVPdf model;
    {
      FailingSpool writer(folder / "pages.spool");
      bool failed = false;
      for (int n = 0; n < kStreamedPages; ++n) {
        addStreamedPage(model, n, "");
        writer.failNext = n == c.failingPage;
        bool written = writer.addPage(model, static_cast<size_t>(n));
        if (n == c.repeatedPage) written = writer.addPage(model, static_cast<size_t>(n)) && written;
        if (!written) failed = true;
        EXPECT_EQ(written, !failed) << n;
      }
      EXPECT_TRUE(failed);
      EXPECT_FALSE(writer.finish(model, destination));
    }
    EXPECT_EQ(fileExists(destination), c.existing);
    if (c.existing) {
      EXPECT_EQ(readFile(destination), "earlier bytes");
    }
    EXPECT_EQ(folderNames(folder.path()).size(), c.existing ? 1u : 0u);
  }
}

}  // namespace
