#include "rtf/RtfExport.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <set>
#include <memory>
#include <utility>
#include <vector>

#include "FileOperations.h"
#include "SaturatingCast.h"
#include "model/HyperlinkSegments.h"
#include "model/KVPdf.h"
#include "model/UriText.h"
#include "rtf/RtfColumns.h"
#include "rtf/RtfDocument.h"
#include "rtf/RtfText.h"

namespace {

const float kPointsPerCmF = 28.346f;
// The smallest gap written as a spacer paragraph; a smaller one goes into
// the next line's height.
const double kSpacerPoints = 10;
// The largest page side RTF readers take, 22 inches; a larger page is
// written at this size with its content scaled to match.
const double kMaxRtfPagePoints = 22 * 72;

// Half-points of a word size kept within 1 to 4000 points.
int halfPoints(double size) {
  if (!(size >= 1)) return 2;
  if (size > 4000) return 8000;
  return saturatingTruncate(size * 2);
}

// A copy of one page that the column finder and the link matcher may
// rewrite: its lines (with the cells' lines), links and tables.
class PageCopy {
 public:
  explicit PageCopy(const KVPdfPage& source) : page(new KVPdfPage) {
    root.pages.push_back(page);
    page->owner = &root;
    page->width = source.width;
    page->height = source.height;
    page->links = source.links;
    for (const KVPdfText* t : source.texts) page->texts.push_back(copyLine(*t));
    for (const KVPdfText* t : source.floatingTexts) page->floatingTexts.push_back(copyLine(*t));
    page->tables = source.tables;
    std::map<const KVPdfText*, KVPdfText*> copies;
    for (TableRecord& table : page->tables) {
      for (TableCellRecord& cell : table.cells) {
        for (KVPdfText*& line : cell.texts) {
          auto found = copies.find(line);
          if (found == copies.end()) found = copies.emplace(line, copyLine(*line)).first;
          line = found->second;
        }
      }
    }
  }

  KVPdf root;
  KVPdfPage* page;  // owned by root

 private:
  KVPdfText* copyLine(const KVPdfText& source) {
    KVPdfText* line = new KVPdfText(source);
    line->inColumn = false;
    line->columnIndex = 0;
    line->layoutNumber = 0;
    line->floating = false;
    line->multiColumn = false;
    line->startsLayout = false;
    assignLineLinks(page->links, line);
    return line;
  }
};

// The document-wide colour numbers: the line colours of the model and the
// colour of every word, in ascending order.
class ColorTable {
 public:
  void add(int color) { numbers.emplace(color, 0); }
  void add(const std::set<int>& colors) {
    for (int c : colors) add(c);
  }
  void number() {
    int n = 0;
    for (auto& entry : numbers) entry.second = n++;
  }
  int of(int color) const {
    auto found = numbers.find(color);
    return found == numbers.end() ? static_cast<int>(numbers.size()) : found->second;
  }
  std::string body() const {
    std::string out;
    for (const auto& entry : numbers) {
      int c = entry.first;
      out += appendInt("\\red", c & 255) + appendInt("\\green", (c >> 8) & 255) + appendInt("\\blue", (c >> 16) & 255) +
             ";";
    }
    return out + "\\red0\\green0\\blue255;";
  }

 private:
  std::map<int, int> numbers;
};

void addLineColors(std::set<int>& colors, const KVPdfText* line) {
  colors.insert(line->color);
  for (const KVPdfSubText& w : line->subTexts) colors.insert(w.color);
}

// Writes one page's flow, floating words and tables into the document.
class PageWriter {
 public:
  // With showHidden, text drawn invisibly is written as ordinary text: the
  // page carries no picture for it to lie over.
  // With fontKeys, font and colour numbers are written as keys (see
  // RtfRun::numberKeys): a font by the order in which fontKeys first met
  // its name, a colour by its value.
  PageWriter(const KVPdf& model, const ColorTable& colors, RtfDocument& document, const KVPdfPage& page,
             bool sizeDiffers, bool showHidden, RtfFontKeys* fontKeys)
      : model(model), colors(colors), document(document), page(page), sizeDiffers(sizeDiffers),
        showHidden(showHidden), fontKeys(fontKeys) {}

  void writeFlow() {
    for (const KVPdfText* t : page.texts) writeLine(*t);
  }

  void writeFloatingLines() {
    for (const KVPdfText* line : page.floatingTexts) {
      for (const KVPdfSubText& w : line->subTexts) {
        std::unique_ptr<RtfRun> run(new RtfRun);
        run->wideText = w.wideText;
        run->fontNumber = fontOf(w.fontFamily);
        run->fontHalfPoints = halfPoints(w.fontSize);
        run->bold = w.bold;
        run->italic = w.italic;
        run->hidden = w.hidden && !showHidden;
        run->colorNumber = colorOf(line->color);
        run->numberKeys = fontKeys != nullptr;
        setLink(*run, w);
        document.addTextBox(w.xMin / kPointsPerCm, w.yMin / kPointsPerCm, (w.xMax - w.xMin) / kPointsPerCm,
                            (w.yMax - w.yMin) / kPointsPerCm, std::move(run));
      }
    }
  }

  void writeTables() {
    for (const TableRecord& r : page.tables) writeTable(r);
  }

  // Each turned line is one text box of its words, upright before the turn
  // and turned about its centre onto the area the line covers on the page,
  // by its angle to the nearest degree.
  void writeTurnedLines(const std::vector<std::unique_ptr<KVPdfText>>& lines) {
    for (const auto& line : lines) {
      RtfParagraph words;
      addWords(words, *line, 0, 0, false, false, false);
      if (words.runs.empty()) continue;
      // A box holds one line: no space after its last word.
      std::u32string& end = words.runs.back()->wideText;
      if (!line->subTexts.back().joinedToNext && !end.empty() && end.back() == U' ') end.pop_back();
      UprightLineBox box = uprightLineBox(*line);
      // The drawing format keeps the frame of a shape turned nearer to a
      // quarter or three quarters than to none or a half as the frame it
      // covers once turned so far: width and height swap about the centre.
      if (box.quarterTurns & 1) {
        double centreX = box.x + box.width / 2, centreY = box.y + box.height / 2;
        std::swap(box.width, box.height);
        box.x = centreX - box.width / 2;
        box.y = centreY - box.height / 2;
      }
      document.addTextBox(box.x / kPointsPerCm, box.y / kPointsPerCm, box.width / kPointsPerCm,
                          box.height / kPointsPerCm, std::move(words.runs.front()));
      RtfTextBox& written = *document.textBoxes.back();
      written.rotation = static_cast<int>(std::lround(box.degrees)) % 360;
      for (size_t i = 1; i < words.runs.size(); ++i) written.moreRuns.push_back(std::move(words.runs[i]));
    }
  }

 private:
  int fontOf(const std::string& family) const {
    if (!fontKeys) return model.fontIndex(family.c_str());
    return fontKeys->emplace(family, static_cast<int>(fontKeys->size())).first->second;
  }

  int colorOf(int color) const { return fontKeys ? color : colors.of(color); }

  // Gaps are never taller than the page. Each is one spacer paragraph of
  // that height, so its cost does not grow with it.
  double boundedGap(double gap) const {
    if (!(gap > 0)) return 0;
    double limit = page.height > 0 ? page.height : 0;
    return gap > limit ? limit : gap;
  }

  void addSpacer(RtfParagraph& paragraph, double points, bool inTable) {
    paragraph.addRun(U"", 0, 0, false, false, 0, inTable, false);
    RtfRun* spacer = paragraph.lastRun();
    spacer->spacer = true;
    spacer->lineSpacing = -points / kPointsPerCm;
  }

  // The URI link of a word when its target may be clickable, else null.
  const LinkRecord* clickableLink(const KVPdfSubText& w) const {
    if (w.linkIndex < 0 || static_cast<size_t>(w.linkIndex) >= page.links.size()) return nullptr;
    const LinkRecord& link = page.links[static_cast<size_t>(w.linkIndex)];
    if (link.kind != 3 || !isClickableLinkTarget(link.uri)) return nullptr;
    return &link;
  }

  void setLink(RtfRun& run, const KVPdfSubText& w) const {
    if (const LinkRecord* link = clickableLink(w)) {
      run.isHyperlink = true;
      run.url = link->uri;
    }
  }

  // The words of a line as runs; the first starts the paragraph. Returns
  // the first run, or null for a line without words.
  RtfRun* addWords(RtfParagraph& paragraph, const KVPdfText& t, double spacing, float indent, bool startsParagraph,
                   bool columnBreak, bool inTable) {
    RtfRun* first = nullptr;
    RtfRun* previous = nullptr;
    for (const KVPdfSubText& w : t.subTexts) {
      std::u32string text = w.wideText;
      if (!w.joinedToNext) text += U' ';
      int font = fontOf(w.fontFamily);
      int size = halfPoints(w.fontSize);
      int color = colorOf(w.color);
      // The words of one link in one style share a field, so its target is
      // written once, not once per word.
      const LinkRecord* link = clickableLink(w);
      if (link && previous && previous->isHyperlink && previous->url == link->uri && previous->fontNumber == font &&
          previous->fontHalfPoints == size && previous->bold == w.bold && previous->italic == w.italic &&
          previous->colorNumber == color) {
        previous->wideText += text;
        continue;
      }
      paragraph.addRun(text, font, size, w.bold, w.italic, color, inTable, false);
      RtfRun* run = paragraph.lastRun();
      run->numberKeys = fontKeys != nullptr;
      previous = run;
      run->lineSpacing = spacing;
      run->hidden = w.hidden && !showHidden;
      setLink(*run, w);
      if (!first) {
        first = run;
        run->leftIndent = indent;
        run->newParagraph = startsParagraph;
        run->columnBreak = columnBreak;
      }
    }
    return first;
  }

  const ColumnLayoutRecord* layoutOf(const KVPdfText& t) const {
    if (t.layoutNumber < 1 || static_cast<size_t>(t.layoutNumber) > page.columnLayouts.size()) return nullptr;
    return &page.columnLayouts[static_cast<size_t>(t.layoutNumber - 1)];
  }

  std::string sectionStart(const ColumnLayoutRecord& layout) const {
    std::string out = "\\sect\\sectd";
    if (sizeDiffers) {
      out += appendInt("\\pgwsxn", saturatingTruncate(static_cast<float>(page.width / kPointsPerCm) * 567.0f));
      out += appendInt("\\pghsxn", saturatingTruncate(static_cast<float>(page.height / kPointsPerCm) * 567.0f));
    }
    out += "\\sbknone ";
    int n = layout.columnCount;
    if (n < 2) return out;
    if (n > ColumnLayoutRecord::kMaxColumns) n = ColumnLayoutRecord::kMaxColumns;
    out += appendInt("\\cols", n);
    for (int k = 1; k <= n; ++k) {
      if (k == 1) {
        out += appendInt("\\marglsxn", saturatingTruncate(20 * layout.regionLeft)) + "\\colno1" +
               appendInt("\\colw", saturatingTruncate(20 * (layout.columnLeft[1] - layout.regionLeft)));
      } else if (k < n) {
        out += appendInt("\\colno", k) +
               appendInt("\\colw", saturatingTruncate(20 * (layout.columnLeft[k] - layout.columnLeft[k - 1])));
      } else {
        out += appendInt("\\colno", n) + appendInt("\\colw", saturatingTruncate(20 * (page.width - layout.columnLeft[n - 1])));
      }
    }
    return out;
  }

  void writeLine(const KVPdfText& t) {
    RtfParagraph& paragraph = *document.lastParagraph();
    const ColumnLayoutRecord* layout = layoutOf(t);
    bool manyColumns = layout && layout->columnCount >= 2;
    double top = t.yMin;
    double h = t.yMax - t.yMin;
    double spacing = 0;
    float indent = 0;
    double currentBottom;
    bool columnBreak = false;
    if (!previous) {
      // The first line of a page is measured from the page top.
      double gap = boundedGap(top);
      if (gap > 0) addSpacer(paragraph, gap, false);
      double left = t.xMin - (manyColumns ? layout->regionLeft : 0);
      indent = static_cast<float>(left) / kPointsPerCmF;
      if (indent < 0) indent = 0;
      spacing = -static_cast<float>(h) / kPointsPerCmF;
      currentBottom = t.yMax;
    } else {
      if (t.layoutNumber == previous->layoutNumber) {
        currentBottom = t.yMax > bottomPrev ? t.yMax : bottomPrev;
        bottomPrev = previous->yMax;
      } else {
        currentBottom = t.yMax;
      }
      if (t.startsLayout) {
        if (RtfRun* last = paragraph.lastRun()) last->paragraphEnd = true;
        double gap = boundedGap(top - bottomPrev);
        if (gap >= kSpacerPoints) {
          addSpacer(paragraph, gap, false);
          gap = 0;
        }
        double left;
        if (t.columnIndex > 0 && layout && t.columnIndex < ColumnLayoutRecord::kMaxColumns) {
          left = t.xMin - layout->columnLeft[t.columnIndex];
        } else {
          left = t.xMin - (manyColumns ? layout->regionLeft : 0);
        }
        indent = static_cast<float>(left) / kPointsPerCmF;
        spacing = -(h + gap) / kPointsPerCm;
      } else {
        spacing = lineRun ? lineRun->lineSpacing : -h / kPointsPerCm;
      }
      columnBreak = t.multiColumn;
    }
    RtfRun* first = addWords(paragraph, t, spacing, indent, true, columnBreak, false);
    if (first) lineRun = first;
    bottomPrev = currentBottom;
    if (first && t.inColumn && layout && t.layoutNumber > sectionCounter) {
      first->prefix = sectionStart(*layout);
      sectionCounter = t.layoutNumber;
    }
    previous = &t;
  }

  void writeTable(const TableRecord& r) {
    int left = saturatingTruncate(r.x * 20);
    document.addTableBox(left, saturatingTruncate(r.y * 20), saturatingTruncate((r.x + r.width) * 20),
                         saturatingTruncate((r.y + r.height) * 20));
    RtfTableBox& box = *document.lastTableBox();
    int row = 0;
    for (const TableCellRecord& c : r.cells) {
      if (c.row > row || !box.lastRow()) {
        box.addRow();
        if (c.row > row) row = c.row;
      }
      box.lastRow()->addCell(c.mergeStart, c.mergeContinue,
                             static_cast<float>(saturatingTruncate(c.right * 20) - static_cast<double>(left)), 3,
                             static_cast<float>(c.width * 20));
      setCellBorders(c, *box.lastRow()->lastCell());
      // A cell merged into the one above shows nothing: its text is written
      // once, in the cell that heads the merge.
      if (!c.mergeContinue) writeCellText(c, box.lastRow()->lastCell()->paragraph);
    }
  }

  // The page's rules along the cell's edges; an edge without one gets no
  // line. Widths are kept within what readers draw: 1 to 75 twips.
  void setCellBorders(const TableCellRecord& c, RtfTableCell& cell) const {
    const TableCellBorder* sides[4] = {&c.borderLeft, &c.borderTop, &c.borderRight, &c.borderBottom};
    for (int k = 0; k < 4; ++k) {
      const TableCellBorder& b = *sides[k];
      double twips = b.width * 20;
      cell.borderWidth[k] = !b.drawn ? 0 : !(twips >= 1) ? 1 : twips > 75 ? 75 : saturatingTruncate(twips);
      cell.borderColor[k] = b.drawn ? colorOf(b.color) : -1;
    }
    cell.colorKeys = fontKeys != nullptr;
  }

  void writeCellText(const TableCellRecord& c, RtfParagraph& paragraph) {
    const KVPdfText* before = nullptr;
    double bottom = 0;
    for (const KVPdfText* ct : c.texts) {
      double h = ct->yMax - ct->yMin;
      double currentBottom = ct->yMax;
      double spacing;
      float indent = 0;
      bool starts = true;
      if (!before) {
        double gap = boundedGap(ct->yMin - c.top);
        if (gap >= 2 * kSpacerPoints) {
          addSpacer(paragraph, gap, true);
          gap = 0;
        }
        indent = static_cast<float>(ct->xMin - c.left) / kPointsPerCmF;
        if (indent < 0) indent = 0;
        spacing = -(static_cast<float>(gap) + static_cast<float>(h)) / kPointsPerCmF;
      } else {
        if (ct->layoutNumber == before->layoutNumber) {
          currentBottom = ct->yMax > bottom ? ct->yMax : bottom;
          bottom = before->yMax;
        }
        int d = saturatingTruncate(ct->baseline - before->baseline);
        if (d > -2 && d < 2) {
          RtfRun* last = paragraph.lastRun();
          spacing = last ? last->lineSpacing : 0;
          starts = false;
        } else {
          if (RtfRun* last = paragraph.lastRun()) last->paragraphEnd = true;
          double gap = boundedGap(ct->yMin - bottom);
          if (gap >= kSpacerPoints) {
            addSpacer(paragraph, gap, true);
            gap = 0;
          }
          float cellIndent = static_cast<float>((ct->xMin - c.left) / kPointsPerCm);
          if (cellIndent > 0) indent = cellIndent;
          spacing = -(h + gap) / kPointsPerCm;
        }
      }
      addWords(paragraph, *ct, spacing, indent, starts, false, true);
      bottom = currentBottom;
      before = ct;
    }
  }

  const KVPdf& model;
  const ColorTable& colors;
  RtfDocument& document;
  const KVPdfPage& page;
  bool sizeDiffers;
  bool showHidden;
  RtfFontKeys* fontKeys;
  const KVPdfText* previous = nullptr;
  double bottomPrev = 0;
  RtfRun* lineRun = nullptr;
  int sectionCounter = 0;
};

void addDrawing(RtfDocument& document, const PathRecord& path) {
  document.addDrawing();
  RtfDrawing& d = *document.lastDrawing();
  d.kind = path.kind;
  d.red = path.red;
  d.green = path.green;
  d.blue = path.blue;
  d.lineWidth = path.lineWidth;
  d.segments = path.segments;
}

// Lines set within this many degrees of left to right (a page scanned a
// little askew) stay in the flow as written.
const double kFlowSkewDegrees = 2;

// Moves the lines written in another direction than left to right, or set
// at an angle past kFlowSkewDegrees, out of the page's flow and floating
// lines, keeping their order.
std::vector<std::unique_ptr<KVPdfText>> takeTurnedLines(KVPdfPage& page) {
  std::vector<std::unique_ptr<KVPdfText>> turned;
  for (std::vector<KVPdfText*>* list : {&page.texts, &page.floatingTexts}) {
    size_t kept = 0;
    for (KVPdfText* line : *list) {
      bool aslant = (line->rotation & 3) != 0 || std::fabs(line->angle) >= kFlowSkewDegrees;
      if (aslant && !line->subTexts.empty()) {
        turned.emplace_back(line);
      } else {
        (*list)[kept++] = line;
      }
    }
    list->resize(kept);
  }
  return turned;
}

int pageSizeTwips(double points) { return saturatingTruncate(static_cast<float>(points / kPointsPerCm) * 567.0f); }

}  // namespace

namespace {

// The document-wide tables and the first page's paper. Word colours do not
// change when a page is copied, so the colour table comes from the model's
// pages.
// The colours of the page's words, lines and drawn cell borders.
void addPageColors(std::set<int>& colors, const KVPdfPage& source) {
  for (const KVPdfText* t : source.texts) addLineColors(colors, t);
  for (const KVPdfText* t : source.floatingTexts) addLineColors(colors, t);
  for (const TableRecord& table : source.tables) {
    for (const TableCellRecord& cell : table.cells) {
      for (const KVPdfText* t : cell.texts) addLineColors(colors, t);
      for (const TableCellBorder* b : {&cell.borderLeft, &cell.borderTop, &cell.borderRight, &cell.borderBottom})
        if (b->drawn) colors.insert(b->color);
    }
  }
}

// The header's tables from the model's fonts and colours and the colours
// of pages already met (colours), and the first page's paper.
void startDocument(const KVPdf& model, RtfDocument& document, ColorTable& colors) {
  std::string fonts;
  for (const std::string& name : model.fontNames) fonts += name + ";";
  document.setFontList(fonts);
  for (int c : model.colors) colors.add(c);
  colors.number();
  document.setColorTable(colors.body());
  if (model.pages.empty()) return;
  const KVPdfPage& first = *model.pages[0];
  double f = pageFitFactor(first, kMaxRtfPagePoints);
  document.setPaperWidth(static_cast<float>(first.width * f / kPointsPerCm));
  document.setPaperHeight(static_cast<float>(first.height * f / kPointsPerCm));
  document.setMarginLeft(0);
  document.setMarginTop(0);
  document.setMarginRight(0);
  document.setMarginBottom(0);
}

// Adds the items of page i to document. The page's working copy lives only
// while the page is written.
void addPageItems(const KVPdf& model, const ColorTable& colors, size_t i, RtfDocument& document,
             RtfFontKeys* fontKeys = nullptr) {
  const KVPdfPage& source = *model.pages[i];
  PageCopy copy(source);
  double f = pageFitFactor(source, kMaxRtfPagePoints);
  scalePage(*copy.page, f);
  // Turned lines stay out of the flow and its columns: each is a turned box.
  std::vector<std::unique_ptr<KVPdfText>> turned = takeTurnedLines(*copy.page);
  findPageColumns(copy.page);
  const KVPdfPage& page = *copy.page;
  document.addParagraph();
  if (i > 0) {
    document.lastParagraph()->setSectionBreak(static_cast<float>(page.width / kPointsPerCm),
                                              static_cast<float>(page.height / kPointsPerCm), 0, 0, 0, 0);
  }
  const KVPdfPage& first = *model.pages[0];
  double firstFactor = pageFitFactor(first, kMaxRtfPagePoints);
  bool sizeDiffers = pageSizeTwips(page.width) != pageSizeTwips(first.width * firstFactor) ||
                     pageSizeTwips(page.height) != pageSizeTwips(first.height * firstFactor);
  double cmFactor = f / kPointsPerCm;
  for (const KVPdfImage* image : source.images) {
    document.addPicture(image->path, image->bytes, image->x * cmFactor, image->y * cmFactor, image->width * cmFactor,
                        image->height * cmFactor);
  }
  for (const PathRecord& path : source.paths) {
    if (f == 1) {
      addDrawing(document, path);
      continue;
    }
    PathRecord scaled = path;
    scalePath(scaled, f);
    addDrawing(document, scaled);
  }
  PageWriter writer(model, colors, document, page, sizeDiffers, !pageHasGraphics(source), fontKeys);
  writer.writeFlow();
  writer.writeFloatingLines();
  writer.writeTables();
  writer.writeTurnedLines(turned);
}

}  // namespace

void buildRtfDocument(const KVPdf& model, RtfDocument& document) {
  std::set<int> pageColors;
  for (const KVPdfPage* source : model.pages) addPageColors(pageColors, *source);
  ColorTable colors;
  colors.add(pageColors);
  startDocument(model, document, colors);
  for (size_t i = 0; i < model.pages.size(); ++i) addPageItems(model, colors, i, document);
}

std::string rtfDestinationProblem(const std::string& path) {
  const char* kind = notOwnFileKind(path);
  // A link that leads nowhere is not written through: it is refused when
  // the document is put in place, so it is named here.
  struct stat st;
  if (!kind && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0)
    kind = "a dangling link";
  if (!kind) return "";
  return "cannot write the RTF document to \"" + path + "\": it is " + kind +
         ", and a document is written only to a file of its own";
}

namespace {

// True when path may take the document; otherwise the reason goes to
// problem (when given) and nothing is made.
bool destinationTakesRtf(const std::string& path, std::string* problem) {
  std::string why = rtfDestinationProblem(path);
  if (why.empty()) return true;
  if (problem) *problem = why;
  return false;
}

}  // namespace

int exportRtf(const KVPdf& model, std::string* problem) {
  if (!destinationTakesRtf(model.outputPath, problem)) return -1;
  // The same text as buildRtfDocument's document, made and written page by
  // page, so that only one page's items are held at a time.
  RtfDocument header;
  std::set<int> pageColors;
  for (const KVPdfPage* source : model.pages) addPageColors(pageColors, *source);
  ColorTable colors;
  colors.add(pageColors);
  startDocument(model, header, colors);
  bool written = publishRtfFile(model.outputPath, [&](const RtfDrain& drain) {
    std::string out;
    header.appendHeader(out);
    for (size_t i = 0; i < model.pages.size(); ++i) {
      RtfDocument page;
      addPageItems(model, colors, i, page);
      if (!page.appendItems(out, drain)) return false;
    }
    out += "}";
    return drain(out);
  });
  return written ? 0 : -1;
}

namespace {

// The longest mark the writer makes: kind and a signed decimal int.
const size_t kLongestMark = 16;

// The control word and number of one mark's text (kind and key, without
// the bytes around it) appended to out; false for a mark the writer does
// not make.
bool resolveMark(const std::string& mark, const KVPdf& model, const ColorTable& colors,
                 const std::vector<const std::string*>& fontNames, std::string& out) {
  if (mark.size() < 2) return false;
  size_t i = 1;
  bool negative = mark[i] == '-';
  if (negative) ++i;
  if (i == mark.size()) return false;
  long long key = 0;
  for (; i < mark.size(); ++i) {
    if (mark[i] < '0' || mark[i] > '9') return false;
    key = key * 10 + (mark[i] - '0');
    if (key > 1LL << 32) return false;
  }
  if (negative) key = -key;
  if (key < INT_MIN || key > INT_MAX) return false;
  int value = static_cast<int>(key);
  switch (mark[0]) {
    case kRtfMarkFont:
      if (value < 0 || static_cast<size_t>(value) >= fontNames.size()) return false;
      appendControl(out, "\\f", model.fontIndex(fontNames[static_cast<size_t>(value)]->c_str()));
      return true;
    case kRtfMarkTextColor:
      if (colors.of(value) != 0) appendControl(out, "\\cf", colors.of(value));
      return true;
    case kRtfMarkLinkColor:
      appendControl(out, "\\cf", colors.of(value));
      return true;
    case kRtfMarkBorderColor:
      appendControl(out, "\\brdrcf", colors.of(value));
      return true;
    default:
      return false;
  }
}

// The spooled pages from the start of file, each mark replaced by its
// control word, handed to drain in pieces (the last piece is left in out).
bool copyResolved(std::FILE* file, const KVPdf& model, const ColorTable& colors, const RtfFontKeys& fontKeys,
                  std::string& out, const RtfDrain& drain) {
  std::vector<const std::string*> fontNames(fontKeys.size(), nullptr);
  for (const auto& entry : fontKeys) {
    if (entry.second < 0 || static_cast<size_t>(entry.second) >= fontNames.size()) return false;
    fontNames[static_cast<size_t>(entry.second)] = &entry.first;
  }
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  const size_t kPiece = 1 << 20;
  std::vector<char> buffer(1 << 16);
  std::string pending;
  for (;;) {
    size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    if (n == 0) break;
    pending.append(buffer.data(), n);
    size_t pos = 0;
    for (;;) {
      size_t start = pending.find(kRtfMarkStart, pos);
      if (start == std::string::npos) {
        out.append(pending, pos, std::string::npos);
        pos = pending.size();
        break;
      }
      out.append(pending, pos, start - pos);
      pos = start;
      size_t end = pending.find(kRtfMarkEnd, start);
      if (end == std::string::npos) break;
      if (!resolveMark(pending.substr(start + 1, end - start - 1), model, colors, fontNames, out)) return false;
      pos = end + 1;
    }
    pending.erase(0, pos);
    if (pending.size() > kLongestMark) return false;
    if (out.size() >= kPiece && !drain(out)) return false;
  }
  return !std::ferror(file) && pending.empty();
}

}  // namespace

RtfStreamWriter::RtfStreamWriter(const std::string& spoolPath) : spoolPath(spoolPath) {
  file = std::fopen(spoolPath.c_str(), "wb+");
  failed = file == nullptr;
  if (failed) noteSpoolError();
}

RtfStreamWriter::~RtfStreamWriter() {
  if (!file) return;
  std::fclose(file);
  std::remove(spoolPath.c_str());
}

void RtfStreamWriter::noteSpoolError() {
  if (spoolErrorNumber == 0) spoolErrorNumber = errno != 0 ? errno : EIO;
}

bool RtfStreamWriter::spool(std::string& piece) {
  errno = 0;
  bool written = std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
  if (!written) noteSpoolError();
  piece.clear();
  return written;
}

bool RtfStreamWriter::addPage(const KVPdf& model, size_t index) {
  // Pages go in once each, in order: the first page's paper and every
  // section break depend on it.
  if (failed || index != pagesAdded || index >= model.pages.size()) {
    failed = true;
    return false;
  }
  addPageColors(pageColors, *model.pages[index]);
  ColorTable unnumbered;
  RtfDocument page;
  addPageItems(model, unnumbered, index, page, &fontKeys);
  std::string out;
  RtfDrain toSpool = [this](std::string& piece) { return spool(piece); };
  if (!page.appendItems(out, toSpool) || !spool(out)) failed = true;
  ++pagesAdded;
  return !failed;
}

bool RtfStreamWriter::finish(const KVPdf& model, const std::string& path, std::string* problem) {
  if (!destinationTakesRtf(path, problem)) return false;
  if (failed || pagesAdded != model.pages.size()) return false;
  errno = 0;
  if (std::fflush(file) != 0) {
    noteSpoolError();
    return false;
  }
  RtfDocument header;
  ColorTable colors;
  colors.add(pageColors);
  startDocument(model, header, colors);
  return publishRtfFile(path, [&](const RtfDrain& drain) {
    std::string out;
    header.appendHeader(out);
    if (!copyResolved(file, model, colors, fontKeys, out, drain)) return false;
    out += "}";
    return drain(out);
  });
}
