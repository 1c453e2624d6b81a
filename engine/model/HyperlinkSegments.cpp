#include "model/HyperlinkSegments.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "SaturatingCast.h"
#include "model/KVPdf.h"
#include "model/UriText.h"

namespace {

// A page of the model, or null when the index is out of range.
KVPdfPage* pageAt(KVPdf* model, int pageIndex) {
  if (!model || pageIndex < 0 || static_cast<size_t>(pageIndex) >= model->pages.size()) return nullptr;
  return model->pages[static_cast<size_t>(pageIndex)];
}

// Reading order of lines: the baseline truncated toward zero, then xMin.
// NaN is put before every number, so that the order stays a strict weak
// order whatever the values.
bool readingBefore(const KVPdfText* a, const KVPdfText* b) {
  int ba = saturatingTruncate(a->baseline), bb = saturatingTruncate(b->baseline);
  if (ba != bb) return ba < bb;
  double xa = a->xMin != a->xMin ? -HUGE_VAL : a->xMin;
  double xb = b->xMin != b->xMin ? -HUGE_VAL : b->xMin;
  return xa < xb;
}

// A piece boundary from a position in characters: truncated, and one more
// when the fraction left over is greater than 0.15.
long long cutPosition(double x) {
  if (x != x) return 0;
  if (x >= 1e15) return 1000000000000000LL;
  if (x <= -1e15) return -1000000000000000LL;
  long long t = static_cast<long long>(x);
  return x - static_cast<double>(t) > 0.15 ? t + 1 : t;
}

long long truncatePosition(double x) {
  if (x != x) return 0;
  if (x >= 1e15) return 1000000000000000LL;
  if (x <= -1e15) return -1000000000000000LL;
  return static_cast<long long>(x);
}

class LineCutter {
 public:
  explicit LineCutter(std::vector<KVPdfText*>& lines) : lines(lines), done(lines.size(), 0) {}

  size_t length(size_t t) const { return lines[t]->wideText.size(); }

  // The mean character width of a line; false for a line without text or
  // without width, which links pass over.
  bool meanWidth(size_t t, double* w) const {
    size_t n = length(t);
    if (n == 0) return false;
    double width = (lines[t]->xMax - lines[t]->xMin) / static_cast<double>(n);
    if (!(width > 0) || !std::isfinite(width)) return false;
    *w = width;
    return true;
  }

  // Appends the piece [from, to) of line t, starting no earlier than the end
  // of the line's last piece and ending no later than its text: pieces of
  // one line never overlap. An empty piece is not appended.
  void piece(size_t t, bool link, long long from, long long to, const std::string& url) {
    long long n = static_cast<long long>(length(t));
    if (from < static_cast<long long>(done[t])) from = static_cast<long long>(done[t]);
    if (to > n) to = n;
    if (to <= from) return;
    TextLinkSegment s;
    s.isLink = link;
    s.text = lines[t]->wideText.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    if (link) s.url = url;
    lines[t]->linkSegments.push_back(s);
    done[t] = static_cast<size_t>(to);
  }

  size_t cutSoFar(size_t t) const { return done[t]; }

  // Every line with pieces gets the rest of its text as a plain piece; a
  // line whose pieces hold no link keeps none.
  void finishAll() {
    for (size_t t = 0; t < lines.size(); ++t) {
      KVPdfText* line = lines[t];
      if (line->linkSegments.empty()) continue;
      piece(t, false, static_cast<long long>(done[t]), static_cast<long long>(length(t)), std::string());
      bool anyLink = false;
      for (const TextLinkSegment& s : line->linkSegments) anyLink = anyLink || s.isLink;
      if (anyLink) {
        line->hasLink = true;
      } else {
        line->linkSegments.clear();
      }
    }
  }

 private:
  std::vector<KVPdfText*>& lines;
  std::vector<size_t> done;  // end of each line's last piece
};

}  // namespace

bool locateWords(const KVPdfText& line, std::vector<std::pair<size_t, size_t>>* spans) {
  if (line.rotation != 0 || line.subTexts.empty()) return false;
  size_t cursor = 0;
  for (const KVPdfSubText& word : line.subTexts) {
    if (word.wideText.empty()) return false;
    size_t at = line.wideText.find(word.wideText, cursor);
    if (at == std::u32string::npos) return false;
    cursor = at + word.wideText.size();
    spans->emplace_back(at, cursor);
  }
  return true;
}

namespace {

// The URI links of a page whose targets may be clickable, in the page's
// order: a link to anything else cuts no line, so its text stays plain.
std::vector<const LinkRecord*> clickableUriLinks(const std::vector<LinkRecord>& links) {
  std::vector<const LinkRecord*> out;
  for (const LinkRecord& r : links)
    if (r.kind == 3 && isClickableLinkTarget(r.uri)) out.push_back(&r);
  return out;
}

// Where the words of a line lie in its text, when they can be placed.
struct PlacedWords {
  bool placed = false;
  std::vector<std::pair<size_t, size_t>> spans;
};

std::vector<PlacedWords> placeWords(const std::vector<KVPdfText*>& lines) {
  std::vector<PlacedWords> words(lines.size());
  for (size_t t = 0; t < lines.size(); ++t) words[t].placed = locateWords(*lines[t], &words[t].spans);
  return words;
}

// A linked piece of a line found through its words.
struct WordCut {
  size_t from, to;
  const std::string* url;
};

// Lines whose words are placed are cut at the words a link covers: from
// the first word whose middle lies within the link's rectangle to the last
// one. Where two links claim a word, the piece that starts first keeps it.
void cutAtWords(const std::vector<const LinkRecord*>& links, const std::vector<KVPdfText*>& lines,
                const std::vector<PlacedWords>& words, LineCutter& cutter) {
  size_t count = lines.size();
  std::vector<std::vector<WordCut>> wordCuts(count);
  for (const LinkRecord* link : links) {
    const LinkRecord& r = *link;
    for (size_t t = 0; t < count; ++t) {
      const KVPdfText* line = lines[t];
      if (!words[t].placed || !(r.top < line->baseline && line->baseline < r.bottom)) continue;
      bool any = false;
      WordCut cut = {0, 0, &r.uri};
      for (size_t k = 0; k < line->subTexts.size(); ++k) {
        const KVPdfSubText& word = line->subTexts[k];
        double middle = (word.xMin + word.xMax) / 2;
        if (!(middle >= r.left && middle <= r.right)) continue;
        if (!any) cut.from = words[t].spans[k].first;
        cut.to = words[t].spans[k].second;
        any = true;
      }
      if (any) wordCuts[t].push_back(cut);
    }
  }
  for (size_t t = 0; t < count; ++t) {
    std::stable_sort(wordCuts[t].begin(), wordCuts[t].end(),
                     [](const WordCut& a, const WordCut& b) { return a.from < b.from; });
    for (const WordCut& cut : wordCuts[t]) {
      // Words an earlier piece took stay with it: this piece starts at its
      // first word not yet taken.
      size_t start = cut.from;
      size_t done = cutter.cutSoFar(t);
      if (start < done) {
        start = cut.to;
        for (const auto& span : words[t].spans) {
          if (span.first >= done && span.first < start) start = span.first;
        }
      }
      long long from = static_cast<long long>(start), to = static_cast<long long>(cut.to);
      cutter.piece(t, false, static_cast<long long>(cutter.cutSoFar(t)), from, std::string());
      cutter.piece(t, true, from, to, *cut.url);
    }
  }
}

// The other lines are cut at character positions estimated from their mean
// character width. Each link, in the page's order, cuts the first line from
// where the last one stopped whose baseline it spans and that it reaches:
// at the line's head, in its middle, its tail, or the whole line.
void cutByWidths(const std::vector<const LinkRecord*>& links, const std::vector<KVPdfText*>& lines,
                 const std::vector<PlacedWords>& words, LineCutter& cutter) {
  size_t count = lines.size();
  // The pending line: a line cut by a link that starts or lies inside it,
  // whose rest may still be cut by the next record.
  size_t pendingLine = 0;
  bool pending = false;
  double pendingWidth = 0;
  size_t scanStart = 0;

  auto closePending = [&] {
    if (!pending) return;
    cutter.piece(pendingLine, false, static_cast<long long>(cutter.cutSoFar(pendingLine)),
                 static_cast<long long>(cutter.length(pendingLine)), std::string());
    pending = false;
  };

  for (const LinkRecord* link : links) {
    const LinkRecord& r = *link;
    long long iL = truncatePosition(r.left);
    long long iR = truncatePosition(r.right);
    for (size_t t = scanStart; t < count; ++t) {
      KVPdfText* line = lines[t];
      if (words[t].placed || !(r.top < line->baseline && line->baseline < r.bottom)) continue;
      double w;
      if (!cutter.meanWidth(t, &w)) continue;
      long long n = static_cast<long long>(cutter.length(t));
      long long ix0 = truncatePosition(line->xMin);
      long long ix1 = truncatePosition(line->xMax);
      bool endsInside = iR < ix1 && ix1 - iR > 2;
      bool isPending = pending && pendingLine == t;

      if (iL <= ix0) {
        if (endsInside) {
          // A head link: the start of the line.
          if (isPending) continue;
          closePending();
          pendingLine = t;
          pendingWidth = w;
          pending = true;
          cutter.piece(t, true, 0, cutPosition((r.right - line->xMin) / w), r.uri);
          scanStart = t;
        } else {
          // The link covers the whole line.
          cutter.piece(t, true, 0, n, r.uri);
          scanStart = t + 1;
        }
        break;
      }
      if (iL < ix1) {
        if (endsInside) {
          // A middle link.
          if (!isPending) {
            closePending();
            pendingLine = t;
            pendingWidth = w;
            pending = true;
            scanStart = t;
          }
          long long k0 = cutPosition((r.left - line->xMin) / pendingWidth);
          long long len = cutPosition((r.right - r.left) / pendingWidth);
          cutter.piece(t, false, static_cast<long long>(cutter.cutSoFar(t)), k0, std::string());
          cutter.piece(t, true, k0, k0 + std::max(0LL, len), r.uri);
        } else if (isPending) {
          // A tail link on the pending line covers its rest.
          long long j = std::min(std::max(0LL, truncatePosition((line->xMax - r.left) / pendingWidth)), n);
          cutter.piece(t, false, static_cast<long long>(cutter.cutSoFar(t)), n - j, std::string());
          cutter.piece(t, true, n - j, n, r.uri);
          pending = false;
          scanStart = t + 1;
        } else if (iL - ix0 < 4) {
          // Starting a few points into the line: the whole line.
          cutter.piece(t, true, 0, n, r.uri);
          scanStart = t + 1;
        } else {
          long long j = std::min(std::max(0LL, cutPosition((line->xMax - r.left) / w)), n);
          cutter.piece(t, false, 0, n - j, std::string());
          cutter.piece(t, true, n - j, n, r.uri);
          scanStart = t + 1;
        }
        break;
      }
      // The link starts after the line ends.
    }
  }
  closePending();
}

}  // namespace

void attachPageHyperlinks(KVPdf* model, int pageIndex) {
  KVPdfPage* page = pageAt(model, pageIndex);
  if (!page) return;
  std::vector<KVPdfText*>& lines = page->texts;
  std::stable_sort(lines.begin(), lines.end(), readingBefore);
  std::vector<const LinkRecord*> links = clickableUriLinks(page->links);
  if (links.empty() || lines.empty()) return;
  LineCutter cutter(lines);
  std::vector<PlacedWords> words = placeWords(lines);
  cutAtWords(links, lines, words, cutter);
  cutByWidths(links, lines, words, cutter);
  cutter.finishAll();
}

void assignLineLinks(const std::vector<LinkRecord>& links, KVPdfText* line) {
  for (size_t i = 0; i < links.size(); ++i) {
    const LinkRecord& r = links[i];
    if (r.kind != 0 && r.kind != 3) continue;
    for (KVPdfSubText& word : line->subTexts) {
      if (word.xMin >= r.left - 10 && word.xMax <= r.right + 10 && word.yMin >= r.top - 1 &&
          word.yMax <= r.bottom + 1) {
        word.linkIndex = static_cast<int>(i);
      }
    }
  }
}

void assignSubTextLinks(KVPdf* model, int pageIndex) {
  KVPdfPage* page = pageAt(model, pageIndex);
  if (!page) return;
  for (KVPdfText* line : page->texts) assignLineLinks(page->links, line);
}
