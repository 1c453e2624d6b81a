#include "CellLines.h"

#include <algorithm>
#include <utility>

#include "model/HyperlinkSegments.h"
#include "model/KVPdfText.h"
#include "model/Utf8Text.h"

namespace {

// The link pieces of line that fall into its characters [from, to), cut
// at those ends. The pieces of the line follow one another through its text.
std::vector<TextLinkSegment> linkPiecesWithin(const KVPdfText& line, size_t from, size_t to) {
  std::vector<TextLinkSegment> out;
  size_t at = 0;
  for (const TextLinkSegment& segment : line.linkSegments) {
    size_t begin = at, end = at + segment.text.size();
    at = end;
    size_t a = std::max(begin, from), b = std::min(end, to);
    if (a >= b) continue;
    TextLinkSegment piece = segment;
    piece.text = segment.text.substr(a - begin, b - a);
    out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace

std::vector<std::unique_ptr<KVPdfText>> cutLineAtWords(const KVPdfText& line, const std::vector<size_t>& firstWords) {
  std::vector<std::unique_ptr<KVPdfText>> pieces;
  const size_t words = line.subTexts.size();
  std::vector<size_t> starts{0};
  for (size_t w : firstWords)
    if (w > starts.back() && w < words) starts.push_back(w);
  if (starts.size() < 2) return pieces;
  std::vector<std::pair<size_t, size_t>> spans;
  if (!locateWords(line, &spans) || spans.size() != words) return pieces;

  for (size_t k = 0; k < starts.size(); ++k) {
    const bool first = k == 0, last = k + 1 == starts.size();
    const size_t a = starts[k], b = last ? words : starts[k + 1];
    const size_t from = first ? 0 : spans[a].first;
    const size_t to = last ? line.wideText.size() : spans[b - 1].second;
    std::unique_ptr<KVPdfText> piece(new KVPdfText(line));
    piece->subTexts.assign(line.subTexts.begin() + static_cast<std::ptrdiff_t>(a),
                           line.subTexts.begin() + static_cast<std::ptrdiff_t>(b));
    piece->wideText = line.wideText.substr(from, to - from);
    piece->text = wideToUtf8(piece->wideText);
    if (!first) piece->xMin = line.subTexts[a].xMin;
    if (!last) piece->xMax = line.subTexts[b - 1].xMax;
    // A piece is written in its own words' style: the line took the style
    // of its first word, which may be another cell's.
    if (!first) {
      const KVPdfSubText& lead = line.subTexts[a];
      piece->fontFamily = lead.fontFamily;
      piece->fontSize = fontSizeInHundredths(lead.fontSize);
      piece->color = lead.color;
      piece->bold = lead.bold;
      piece->italic = lead.italic;
      piece->hidden = lead.hidden;
      piece->filled = lead.filled;
      piece->outlined = lead.outlined;
      piece->outlineColor = lead.outlineColor;
      piece->outlineWidth = lead.outlineWidth;
    }
    piece->linkSegments.clear();
    piece->hasLink = false;
    if (line.hasLink) {
      std::vector<TextLinkSegment> links = linkPiecesWithin(line, from, to);
      bool anyLink = std::any_of(links.begin(), links.end(), [](const TextLinkSegment& s) { return s.isLink; });
      // A line holds pieces only when one of them is a link.
      if (anyLink) {
        piece->linkSegments = std::move(links);
        piece->hasLink = true;
      }
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}
