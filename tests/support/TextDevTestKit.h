// Helpers of the text-device tests: engine settings with UTF-8 text, and a
// page driven glyph by glyph through the device's own hooks, the way the
// interpreter drives it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/TextOutputDev.h"
#include "text/TextPage.h"
#include "text/TextWord.h"
#include "document/ByteString.h"
#include "fonts/EngineSettings.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"
#include "model/KVPdf.h"
#include "model/Utf8Text.h"

namespace textkit {

// Engine settings installed for one test: UTF-8 text, the text file not
// suppressed unless asked.
class Settings {
 public:
  explicit Settings(const std::string& config = "", int suppress = 0) {
    char name[] = "/tmp/textdev-config-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      if (!config.empty()) {
        ssize_t n = write(fd, config.data(), config.size());
        (void)n;
      }
      close(fd);
      path = name;
    }
    settings = new EngineSettings(path.c_str());
    setGlobalSettings(settings);
    settings->setTextEncoding("UTF-8");
    settings->suppressTextFile = suppress;
  }
  ~Settings() {
    setGlobalSettings(nullptr);
    delete settings;
    if (!path.empty()) unlink(path.c_str());
  }
  EngineSettings* operator->() { return settings; }

 private:
  std::string path;
  EngineSettings* settings;
};

inline void appendText(void* stream, const char* bytes, int n) {
  static_cast<std::string*>(stream)->append(bytes, static_cast<size_t>(n));
}

inline std::string utf8(const std::u32string& s) { return wideToUtf8(s); }

// One page of a text device fed directly. User space has y upward with the
// page's origin at the bottom-left, as on an unrotated PDF page.
class GlyphPage {
 public:
  explicit GlyphPage(double width = 612, double height = 792, bool rawOrder = false, bool physical = true)
      : dev(&appendText, &output, physical, rawOrder) {
    state = new GfxDrawState(72, 72, 0, 0, width, height, 0, true);
    dev.beginPage(1, state);
    dev.setPageTransform(state->transform());
    setFont(nullptr, 10);
  }
  ~GlyphPage() { delete state; }

  TextPageCollector* collector() { return dev.pageCollector(); }
  KVPdfPage* page() { return dev.pageModel.pages.back(); }

  // The state's font (no font object) and size; the device hears of it.
  void setFont(const char* name, double size) {
    state->setFont(nullptr, size);
    dev.changeFont(state);
    if (name) {
      // Distinct named fonts without font objects: one descriptor per name.
      TextPageCollector* c = collector();
      TextFontDesc* found = nullptr;
      for (TextFontDesc* d : c->fonts) {
        if (d->name && d->name->compareCString(name) == 0) found = d;
      }
      if (!found) {
        found = new TextFontDesc(nullptr);
        found->name = new ByteString(name);
        c->fonts.push_back(found);
      }
      c->currentFont = found;
    } else if (unnamedFonts > 0) {
      // A further font without a name: a descriptor of its own.
      TextFontDesc* d = new TextFontDesc(nullptr);
      collector()->fonts.push_back(d);
      collector()->currentFont = d;
    }
  }
  // Makes the next setFont(nullptr, ...) give a distinct unnamed font.
  void distinctUnnamedFonts() { ++unnamedFonts; }

  void setTextMatrix(double a, double b, double c, double d) {
    state->setTextMatrix(a, b, c, d, 0, 0);
    dev.changeFont(state);
  }

  void setFillRgb(double r, double g, double b) {
    GfxColorSpace* cs = new GfxDeviceRGBColorSpace();
    state->replaceFillSpace(cs);
    GfxComponents c = {};
    c.c[0] = doubleToComp(r);
    c.c[1] = doubleToComp(g);
    c.c[2] = doubleToComp(b);
    state->setFillColor(&c);
  }

  // One glyph at user position (x, y) with the advance dx, dy, of the
  // characters given (UTF-8), taking nBytes bytes of the content.
  void glyph(double x, double y, double dx, const std::string& text, double dy = 0, int nBytes = 1) {
    std::u32string u = utf8ToWide(text);
    std::vector<unsigned> values(u.begin(), u.end());
    unsigned code = values.empty() ? 0 : values[0];
    dev.drawGlyph(state, x, y, dx, dy, 0, 0, code, nBytes, values.data(), static_cast<int>(values.size()));
  }

  // The characters of the text one after another from x, each advance wide.
  void run(double x, double y, double advance, const std::string& text) {
    for (char32_t c : utf8ToWide(text)) {
      glyph(x, y, advance, utf8(std::u32string(1, c)));
      x += advance;
    }
  }

  // Ends the page: layout and page model.
  void finish() { dev.finishPage(); }

  // The lines of the page model, "|"-joined.
  std::string lines() {
    std::string s;
    for (KVPdfText* t : page()->texts) s += (s.empty() ? "" : "|") + t->text;
    return s;
  }

  std::string output;
  TextOutputDev dev;
  GfxDrawState* state;
  int unnamedFonts = 0;
};

}  // namespace textkit

namespace textkit {

// The words waiting in the pools, rotation by rotation, in bucket order.
inline std::vector<TextWordRun*> pooledWords(TextPageCollector* c) {
  std::vector<TextWordRun*> out;
  for (int r = 0; r < 4; ++r) {
    TextWordPool* pool = c->pools[r];
    if (!pool || pool->isEmpty()) continue;
    int b;
    for (bool more = pool->firstBucketFrom(pool->minBucket(), &b); more; more = pool->firstBucketFrom(b + 1, &b)) {
      for (TextWordRun* w = pool->head(b); w; w = w->next) out.push_back(w);
    }
  }
  return out;
}

inline std::string wordText(const TextWordRun* w) {
  return wideToUtf8(std::u32string(w->chars.begin(), w->chars.end()));
}

// The texts of the pooled words, "|"-joined (closing the open word first).
inline std::string pooledTexts(GlyphPage& p) {
  p.collector()->closeWord();
  std::string s;
  for (TextWordRun* w : pooledWords(p.collector())) s += (s.empty() ? "" : "|") + wordText(w);
  return s;
}

}  // namespace textkit
