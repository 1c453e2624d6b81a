// Random glyphs through the text device: word collection, the layout of
// lines, blocks and flows with their sorts, the page model, and the
// hyperlink pieces of its lines. The input is a little program:
//
//   0 x y dx dy n u...   a glyph: four coordinates, n (0-3) Unicode values
//   1 size               the font size
//   2 a b c d            the text matrix
//   3 a b c d e f        the transform
//   4 k                  font k (0-3: three named fonts and no name)
//   5 count              repeat the last glyph count times (up to 4095;
//                        2,500 glyphs in all), each at the same place or
//                        one step further
//   6 l t r b            a URI link record on the page
//   7 mode               the text render mode
//
// A coordinate is one byte that picks a special value (NaN, infinities,
// 0, -0, huge, tiny) or a byte-sized number, or, after the byte 0xFF, a
// whole double from the next eight bytes.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzByteReader.h"
#include "model/HyperlinkSegments.h"
#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "document/ByteString.h"
#include "document/Limits.h"
#include "fonts/EngineSettings.h"
#include "interpreter/GfxDrawState.h"
#include "model/KVPdf.h"

namespace {

// Specials: a tiny size and the width and height of a Letter page.
const double kExtraNumbers[] = {0.05, 612, 792};
double plainNumber(uint8_t b) { return (b - 40) * 4.0; }
const fuzzsupport::FuzzNumberCoding kNumbers = {kExtraNumbers, 3, plainNumber};

EngineSettings* installSettings() {
  static EngineSettings* settings = [] {
    // A page of 2,500 one-glyph blocks compares each with 500 neighbours
    // in each step of the layout by default: up to 1.5 s a run under the
    // fuzzing build's instrumentation, more on a loaded machine.
    // A smaller budget of pairs keeps such pages well within the time limit
    // and still passes the narrowed windows many times over.
    engineLimits.textLayoutMaxPairSteps = 1 << 16;
    EngineSettings* s = new EngineSettings("/dev/null");
    setGlobalSettings(s);
    s->setErrQuiet(1);
    s->setTextEncoding("UTF-8");
    s->suppressTextFile = 0;
    return s;
  }();
  return settings;
}

void discard(void* stream, const char* bytes, int n) {
  // Touch the bytes so that a bad length shows under the sanitizers.
  unsigned sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<unsigned char>(bytes[i]);
  *static_cast<unsigned*>(stream) += sum;
}

const int kMaxGlyphs = 2500;

const unsigned kChars[] = {'a', 'b', ' ', '-', 0x05D0, 0x05D1, 0x0627, 0x4E2D, 0xD800, 0x1F600, 0x202B, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  installSettings();
  fuzzsupport::FuzzByteReader in(data, size, kNumbers);
  unsigned sink = 0;
  TextOutputDev dev(&discard, &sink, (size & 1) == 0, (size % 7) == 3);
  GfxDrawState state(72, 72, 0, 0, 612, 792, 0, true);
  dev.beginPage(1, &state);
  dev.setPageTransform(state.transform());
  state.setFont(nullptr, 10);
  dev.changeFont(&state);
  TextPageCollector* c = dev.pageCollector();
  TextFontDesc* named[3];
  const char* names[3] = {"Arial-Bold", "Times-Italic", "Courier"};
  for (int i = 0; i < 3; ++i) {
    named[i] = new TextFontDesc(nullptr);
    named[i]->name = new ByteString(names[i]);
    c->fonts.push_back(named[i]);
  }
  TextFontDesc* unnamed = c->currentFont;

  double gx = 100, gy = 700, gdx = 5, gdy = 0;
  unsigned u[3] = {'a', 0, 0};
  int un = 1;
  std::vector<LinkRecord> links;
  int glyphs = 0;
  while (in.more()) {
    switch (in.byte() & 7) {
      case 0: {
        gx = in.number();
        gy = in.number();
        gdx = in.number();
        gdy = in.number();
        un = in.byte() & 3;
        for (int i = 0; i < un; ++i) u[i] = kChars[in.byte() % (sizeof kChars / sizeof kChars[0])];
        dev.drawGlyph(&state, gx, gy, gdx, gdy, 0, 0, u[0], 1, u, un);
        ++glyphs;
        break;
      }
      case 1:
        state.setFont(nullptr, in.number());
        dev.changeFont(&state);
        break;
      case 2: {
        double a = in.number(), b = in.number(), cc = in.number(), d = in.number();
        state.setTextMatrix(a, b, cc, d, 0, 0);
        dev.changeFont(&state);
        break;
      }
      case 3: {
        double m[6];
        for (double& v : m) v = in.number();
        state.setTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        dev.changeFont(&state);
        break;
      }
      case 4: {
        int k = in.byte() & 3;
        c->currentFont = k < 3 ? named[k] : unnamed;
        break;
      }
      case 5: {
        int count = (in.byte() << 4 | (in.byte() & 15)) & 4095;
        bool step = count & 1;
        // Glyphs that each make a block of their own are laid out in pairs
        // within a window of neighbours: 19,000 of them took 5 s under the
        // fuzzing build's instrumentation. A few thousand pass the window
        // many times over.
        for (int i = 0; i < count && glyphs < kMaxGlyphs; ++i, ++glyphs) {
          if (step) gx += gdx;
          dev.drawGlyph(&state, gx, gy, gdx, gdy, 0, 0, u[0], 1, u, un);
        }
        break;
      }
      case 6: {
        LinkRecord r;
        r.kind = 3;
        r.left = in.number();
        r.top = in.number();
        r.right = in.number();
        r.bottom = in.number();
        r.uri = "u";
        links.push_back(r);
        break;
      }
      default:
        state.setRenderMode(in.byte() & 7);
        break;
    }
  }
  dev.finishPage();

  KVPdfPage* page = dev.pageModel.pages.back();
  page->links = links;
  attachPageHyperlinks(&dev.pageModel, 0);
  assignSubTextLinks(&dev.pageModel, 0);
  for (KVPdfText* t : page->texts) {
    if (!t->linkSegments.empty()) {
      std::u32string joined;
      for (const TextLinkSegment& s : t->linkSegments) joined += s.text;
      if (joined != t->wideText) __builtin_trap();
    }
  }
  return 0;
}
