/*
 * Renders the in-memory rich-text document as RTF text and publishes it to a file. Runs append
 * their control words and formatted group to a shared string, and a paragraph writes its prefix
 * and then its runs. The document writes the header (font and colour tables, style sheet, paper,
 * margins and view switches) and then walks order, where each entry names a 1-based index into one
 * item list. render passes the growing string to a drain callback when it reaches a piece size and
 * again at the end. toRtf uses a drain that keeps everything, and writeToFile uses one that
 * streams to publishRtfFile.
 */
#include "rtf/RtfDocument.h"


#include <cerrno>
#include <cstdio>

#include "PublishFile.h"
#include "SaturatingCast.h"
#include "model/UriText.h"
#include "rtf/RtfText.h"

namespace {

// The style sheet, latent styles and revision table are written verbatim after the colour table
// and hold no values from the document.
const char kStyleSheet[] =
    "{\\stylesheet{\\qj \\li0\\ri0\\nowidctlpar\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0 "
    "\\fs21\\lang1033\\langfe2052\\kerning2\\loch\\f0\\hich\\af0\\dbch\\af13\\cgrid\\langnp1033\\langfenp2052 "
    "\\snext0 Normal;}{\\*\\cs10 \\additive \\ssemihidden Default Paragraph Font;}{\\*\\ts11\\tsrowd"
    "\\trftsWidthB3\\trpaddl108\\trpaddr108\\trpaddfl3\\trpaddft3\\trpaddfb3\\trpaddfr3\\tscellwidthfts0"
    "\\tsvertalt\\tsbrdrt\\tsbrdrl\\tsbrdrb\\tsbrdrr\\tsbrdrdgl\\tsbrdrdgr\\tsbrdrh\\tsbrdrv \\ql \\li0\\ri0"
    "\\widctlpar\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0 \\fs20\\lang1024\\langfe1024\\loch"
    "\\f0\\hich\\af0\\dbch\\af13\\cgrid\\langnp1024\\langfenp1024 \\snext11 \\ssemihidden Normal Table;}}"
    "{\\*\\latentstyles\\lsdstimax156\\lsdlockeddef0}{\\*\\rsidtbl \\rsid1253251\\rsid4549699\\rsid7946024"
    "\\rsid9982639\\rsid13385291}";

// These switches close the header. The trailing space ends the last control word, so the first
// item's text cannot run into it.
const char kLayoutSwitches[] =
    "\\pgbrdrhead\\pgbrdrfoot\\pgbrdrsnap\\splytwnine\\ftnlytwnine\\htmautsp\\useltbaln\\alntblind"
    "\\lytcalctblwd\\lyttblrtgr\\lnbrkrule\\nobrkwrptbl\\snaptogridincell\\allowfieldendsel\\wrppunct"
    "\\asianbrkrule\\rsidroot10699452\\newtblstyruls\\nogrowautofit ";

// Page sizes are written at 567 twips per cm, formed in single precision.
int pageTwips(float cm) { return saturatingTruncate(cm * 567.0f); }

// Margins use 1440 / 2.536 twips per cm, in double precision.
int marginTwips(float cm) { return saturatingTruncate(cm * (1440 / 2.536)); }

// A font name as table text: braces and backslashes escaped, bytes outside
// printable ASCII as "\'hh", so no name can end the table or the document.
std::string escapeFontName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : name) {
    unsigned char b = static_cast<unsigned char>(ch);
    // Braces and backslash get a leading backslash, so "a}b" becomes "a\}b". A byte 0xC3 becomes
    // "\'c3", built from its high and low nibbles.
    if (b == '{' || b == '}' || b == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 32 || b > 126) {
      out += "\\'";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

// Builds a fresh string through appendRtf, so both forms give the same text.
std::string RtfRun::toRtf() const {
  std::string out;
  appendRtf(out);
  return out;
}

void RtfRun::appendRtf(std::string& out) const {
  out += prefix;
  if (columnBreak) out += "\\column";
  out += newParagraph ? "\\pard\\plain" : "\\plain";
  if (inTable) out += "\\intbl";
  // The indent goes from cm to twips at 567 per cm, so 0.5 cm gives 283.5, written as 283. Indents
  // of 20 twips or less write no \li.
  float indent = leftIndent * 567.0f;
  if (indent > 20) appendControl(out, "\\li", saturatingTruncate(indent));
  // A negative lineSpacing stays negative: with \slmult0 it is an exact line height, so -0.5 cm
  // writes \sl-283.
  appendControl(out, "\\sl", saturatingTruncate(static_cast<float>(lineSpacing * 567.0)));
  out += "\\slmult0 \\ql{";
  // With numberKeys the font is written as a mark that is resolved once every font in the document
  // is known.
  if (numberKeys) {
    appendRtfMark(out, kRtfMarkFont, fontNumber);
  } else {
    appendControl(out, "\\f", fontNumber);
  }
  if (bold) out += "\\b";
  if (italic) out += "\\i";
  if (fontHalfPoints != 0) {
    appendControl(out, "\\fs", fontHalfPoints);
  } else {
    out += "\\fs18";
  }
  if (hidden) out += "\\v";
  // A spacer writes only \par, with no text. Its height comes from the \sl written above.
  if (spacer) {
    out += "\\par";
  } else if (isHyperlink && !percentEncodeUri(url).empty()) {
    if (numberKeys) {
      // The colour mark goes into its own string because hyperlinkRtf takes the colour as text in
      // this case.
      std::string color;
      appendRtfMark(color, kRtfMarkLinkColor, colorNumber);
      out += hyperlinkRtf(wideText, url, color);
    } else {
      out += hyperlinkRtf(wideText, url, colorNumber);
    }
  } else {
    if (numberKeys) {
      appendRtfMark(out, kRtfMarkTextColor, colorNumber);
    } else if (colorNumber != 0) {
      appendControl(out, "\\cf", colorNumber);
    }
    // A lone space is written bare, without an escaped group around it.
    if (wideText == U" ") {
      out += ' ';
    } else {
      out += '{';
      appendEscapedRtf(out, wideText);
      out += '}';
    }
  }
  // Closes the formatting group opened after \ql.
  out += "}";
  if (paragraphEnd) out += "\\par";
  out += "\n";
}

// The returned run count is also the 1-based position of the new run.
int RtfParagraph::addRun(const std::u32string& wideText, int fontNumber, int fontHalfPoints, bool bold,
                         bool italic, int colorNumber, bool inTable, bool isHyperlink) {
  std::unique_ptr<RtfRun> run(new RtfRun);
  run->wideText = wideText;
  run->fontNumber = fontNumber;
  run->fontHalfPoints = fontHalfPoints;
  run->bold = bold;
  run->italic = italic;
  run->colorNumber = colorNumber;
  run->inTable = inTable;
  run->isHyperlink = isHyperlink;
  runs.push_back(std::move(run));
  return static_cast<int>(runs.size());
}

// All six values use pageTwips (567 per cm), so a 21 cm width writes \pgwsxn11907. Margins are
// written in the order left, right, top, bottom.
void RtfParagraph::setSectionBreak(float width, float height, float top, float bottom, float left, float right) {
  prefix = appendInt("\\sect\\sbkpage\\sectd\\pard\\plain\\pgwsxn", pageTwips(width));
  prefix += appendInt("\\pghsxn", pageTwips(height));
  prefix += appendInt("\\margl", pageTwips(left));
  prefix += appendInt("\\margr", pageTwips(right));
  prefix += appendInt("\\margt", pageTwips(top));
  prefix += appendInt("\\margb", pageTwips(bottom));
}

std::string RtfParagraph::toRtf() const {
  std::string out;
  appendRtf(out);
  return out;
}

void RtfParagraph::appendRtf(std::string& out) const {
  out += prefix;
  for (const auto& run : runs) run->appendRtf(out);
}

// The order entry stores the new list size, which is the item's 1-based index that appendItems
// expects.
int RtfDocument::addParagraph() {
  paragraphs.emplace_back(new RtfParagraph);
  order.push_back({static_cast<int>(paragraphs.size()), RtfItemRef::kParagraph});
  return static_cast<int>(paragraphs.size());
}

// Passes null bytes, so the picture is read from path when it is rendered.
int RtfDocument::addPicture(const std::string& path, double x, double y, double width, double height) {
  return addPicture(path, nullptr, x, y, width, height);
}

int RtfDocument::addPicture(const std::string& path, std::shared_ptr<const std::string> bytes, double x, double y,
                            double width, double height) {
  std::unique_ptr<RtfPicture> picture(new RtfPicture);
  picture->path = path;
  picture->bytes = std::move(bytes);
  picture->x = x;
  picture->y = y;
  picture->width = width;
  picture->height = height;
  pictures.push_back(std::move(picture));
  order.push_back({static_cast<int>(pictures.size()), RtfItemRef::kPicture});
  return static_cast<int>(pictures.size());
}

int RtfDocument::addDrawing() {
  drawings.emplace_back(new RtfDrawing);
  order.push_back({static_cast<int>(drawings.size()), RtfItemRef::kDrawing});
  return static_cast<int>(drawings.size());
}

int RtfDocument::addTableBox(int left, int top, int right, int bottom) {
  std::unique_ptr<RtfTableBox> box(new RtfTableBox);
  box->left = left;
  box->top = top;
  box->right = right;
  box->bottom = bottom;
  tableBoxes.push_back(std::move(box));
  order.push_back({static_cast<int>(tableBoxes.size()), RtfItemRef::kTableBox});
  return static_cast<int>(tableBoxes.size());
}

int RtfDocument::addTextBox(double x, double y, double width, double height, std::unique_ptr<RtfRun> run) {
  std::unique_ptr<RtfTextBox> box(new RtfTextBox);
  box->x = x;
  box->y = y;
  box->width = width;
  box->height = height;
  box->run = std::move(run);
  textBoxes.push_back(std::move(box));
  order.push_back({static_cast<int>(textBoxes.size()), RtfItemRef::kTextBox});
  return static_cast<int>(textBoxes.size());
}

std::string buildFontTable(const std::string& list) {
  std::string out;
  int number = 0;
  size_t start = 0;
  // Using <= lets a final name without a trailing ';' be read. Empty names are skipped without
  // using up a number, so "A;;B" gives "{\f0 A}{\f1 B}". An empty list gives an empty string.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) {
      out += appendInt("{\\f", number++) + " " + escapeFontName(list.substr(start, end - start)) + "}";
    }
    start = end + 1;
  }
  return out;
}

// This drain keeps the text and reports success, so the whole document accumulates in out.
std::string RtfDocument::toRtf() const {
  std::string out;
  render(out, [](std::string&) { return true; });
  return out;
}

// When items stop early, the closing brace is never added. The last drain call receives the
// closing brace and any remaining text.
bool RtfDocument::render(std::string& out, const std::function<bool(std::string&)>& drain) const {
  appendHeader(out);
  if (!appendItems(out, drain)) return false;
  out += "}";
  return drain(out);
}

void RtfDocument::appendHeader(std::string& out) const {
  out += "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052";
  out += "{\\fonttbl" + buildFontTable(fontListText) + "}";
  out += "{\\colortbl" + colorTableBody + "}";
  out += kStyleSheet;
  out += "{\\*\\generator Msftedit 5.41.21.2500;}";
  // With both sides unset the page is A4. Otherwise each unset side falls back to its A4 value on
  // its own.
  if (paperWidth <= 0 && paperHeight <= 0) {
    out += "\\paperw11906\\paperh16838";
  } else {
    out += paperWidth > 0 ? appendInt("\\paperw", pageTwips(paperWidth)) : "\\paperw11906";
    out += paperHeight > 0 ? appendInt("\\paperh", pageTwips(paperHeight)) : "\\paperh16838";
  }
  // Margins use marginTwips, about 567.8 per cm, so 2 cm writes \margl1135. A margin of 0 or less
  // writes 0.
  out += appendInt("\\margl", marginLeft > 0 ? marginTwips(marginLeft) : 0);
  out += appendInt("\\margr", marginRight > 0 ? marginTwips(marginRight) : 0);
  out += appendInt("\\margt", marginTop > 0 ? marginTwips(marginTop) : 0);
  out += appendInt("\\margb", marginBottom > 0 ? marginTwips(marginBottom) : 0);
  // A gutter below 1 twip writes \gutter0.
  out += gutter < 1 ? "\\gutter0" : appendInt("\\gutter", gutter);
  if (!windowCaption.empty()) out += "{\\windowcaption " + windowCaption + "}";
  out += defaultTab < 1 ? "\\deftab420" : appendInt("\\deftab", defaultTab);
  out += "\\ftnbj\\aenddoc\\hyphcaps0\\formshade";
  out += sectionMode == 1 ? "\\vertsect" : "\\horzsect";
  out += "\\viewkind1\\viewscale100";
  out += kLayoutSwitches;
}

bool RtfDocument::appendItems(std::string& out, const std::function<bool(std::string&)>& drain) const {
  // The items are drained in pieces, so a long document is never held
  // whole.
  const size_t kPiece = 1 << 20;
  // Entries whose index is below 1 or past the end of their list, and entries of unknown kind, are
  // skipped.
  for (const RtfItemRef& ref : order) {
    size_t i = static_cast<size_t>(ref.index - 1);
    switch (ref.kind) {
      case RtfItemRef::kParagraph:
        if (ref.index >= 1 && i < paragraphs.size()) paragraphs[i]->appendRtf(out);
        break;
      case RtfItemRef::kPicture:
        if (ref.index >= 1 && i < pictures.size()) out += pictures[i]->toRtf();
        break;
      case RtfItemRef::kDrawing:
        if (ref.index >= 1 && i < drawings.size()) out += drawings[i]->toRtf();
        break;
      case RtfItemRef::kTableBox:
        if (ref.index >= 1 && i < tableBoxes.size()) out += tableBoxes[i]->toRtf();
        break;
      case RtfItemRef::kTextBox:
        if (ref.index >= 1 && i < textBoxes.size()) out += textBoxes[i]->toRtf();
        break;
      default:
        break;
    }
    // Draining happens only between whole items, so a piece can exceed 1 MiB by one item. A false
    // result from drain stops rendering.
    if (out.size() >= kPiece && !drain(out)) return false;
  }
  return true;
}

bool RtfDocument::writeToFile(const std::string& path) const {
  // The buffer is local to the producer, and render hands its pieces straight to publishRtfFile's
  // drain.
  return publishRtfFile(path, [this](const RtfDrain& drain) {
    std::string buffer;
    return render(buffer, drain);
  });
}

bool publishRtfFile(const std::string& path, const std::function<bool(const RtfDrain&)>& produce) {
  // An empty path fails at once, before any file is touched.
  if (path.empty()) return false;
  std::string written;
  int error = 0;
  // written and error are filled by writeFileWhole but not read here. Success means only that it
  // reported kDone.
  return writeFileWhole(path, PublishPolicy::kReplace, produce, written, error) == PublishStep::kDone;
}
