// Drives the rasterizer with paths, clips, dashes, paint settings, images,
// stencil masks and glyphs read from the input: every byte sequence must
// paint within the raster, finish quickly and leave nothing behind.
#include <cstdint>
#include <cstring>
#include <vector>

#include "CaptureSinks.h"
#include "document/Limits.h"
#include "raster/BlendFunctions.h"
#include "raster/SplashFont.h"
#include "raster/SplashPattern.h"
#include "raster/SplashRaster.h"
#include "raster/SplashRasterizer.h"
#include "raster/SplashVecPath.h"

namespace {

// Consumes the input front to back; once it is spent every read yields 0, so decoding never fails
// on short input.
struct Reader {
  const uint8_t* p;
  size_t left;
  int byte() {
    if (!left) return 0;
    --left;
    return *p++;
  }
  // Mostly coordinates around the raster; sometimes raw doubles (huge,
  // infinite, NaN).
  double number() {
    // When the low three bits of the kind byte are 7 and eight bytes remain, those bytes are
    // copied as a raw double, which may be huge, infinite or NaN.
    int kind = byte();
    if ((kind & 7) == 7 && left >= 8) {
      double d;
      std::memcpy(&d, p, 8);
      p += 8;
      left -= 8;
      return d;
    }
    // Otherwise two bytes form a signed 16-bit value divided by 64, giving steps of 1/64 within
    // about ±512; for example, 256 gives 4.0.
    int v = static_cast<int16_t>((byte() << 8) | byte());
    return v / 64.0;
  }
};

// Source rows cut cyclically from a few bytes of the input.
struct Samples {
  // Never empty when used, since cases 21 and 22 push at least one byte before drawing.
  std::vector<unsigned char> bytes;
  int rowBytes = 0;
  // Keeps its position from one row to the next, so rows continue the cycle instead of restarting
  // it.
  size_t at = 0;
};

// Fills each row cyclically: with samples a b c and 4 bytes a row, rows read "a b c a", then "b c
// a b".
void nextRow(void* d, unsigned char* row) {
  Samples* s = static_cast<Samples*>(d);
  for (int i = 0; i < s->rowBytes; ++i) row[i] = s->bytes[s->at++ % s->bytes.size()];
}

// Image sizes: mostly small, sometimes large enough to be scaled far down.
int imageSide(Reader& in) {
  int b = in.byte();
  // With the high bit set the side is 1 + 8 × the low seven bits, up to 1017 (0x85 gives 41);
  // otherwise 1 to 32.
  return b & 0x80 ? 1 + (b & 0x7f) * 8 : 1 + (b & 0x1f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engineLimits.capturePixelBudget = 1 << 12;
  engineLimits.strokeMaxDashPieces = 1 << 12;
  Reader in{data, size};
  ImageListSink sink;
  std::vector<CapturedImage>& images = sink.images;
  // Shared through the capture target, so the pixel count keeps growing across every captured
  // image in this run.
  long long pixels = 0;
  ImageCaptureTarget capture;
  capture.sink = &sink;
  capture.pixelCount = &pixels;
  int mode = in.byte() % 7;
  // A small 48 × 40 raster; the next byte sets a value from 1 to 4 and another byte's low bit a
  // flag.
  SplashRaster raster(48, 40, 1 + in.byte() % 4, mode, (in.byte() & 1) != 0);
  SplashRasterizer rz(&raster);
  unsigned char white[4] = {255, 255, 255, 255};
  rz.clear(white);
  SplashVecPath* path = new SplashVecPath();
  int ops = 0;
  // Stops when the input is spent or after 400 operations, whichever comes first.
  while (in.left > 0 && ops++ < 400) {
    // Operations 0 to 23 are listed below; 24 falls to the default, which starts a fresh path.
    int op = in.byte() % 25;
    switch (op) {
      case 0: { double x = in.number(); path->startSubpath(x, in.number()); break; }
      case 1: { double x = in.number(); path->addLine(x, in.number()); break; }
      case 2: {
        double c[6];
        for (double& v : c) v = in.number();
        path->addCurve(c[0], c[1], c[2], c[3], c[4], c[5]);
        break;
      }
      case 3: {
        double c[4];
        for (double& v : c) v = in.number();
        path->addClockwiseArc(c[0], c[1], c[2], c[3]);
        break;
      }
      case 4: path->closeSubpath(); break;
      case 5: rz.fillPath(path, false); break;
      case 6: rz.fillPath(path, true); break;
      case 7: rz.strokePath(path); break;
      case 8: rz.intersectClipPath(path, (in.byte() & 1) != 0); break;
      case 9: rz.xorFillPath(path, false); break;
      case 10: rz.pushState(); break;
      case 11: rz.popState(); break;
      case 12: rz.setLineWidth(in.number()); break;
      case 13: {
        double d[4];
        int n = in.byte() % 5;
        // At most four dash lengths fit in d, so n is capped at 4; the phase is read after them.
        for (int i = 0; i < n; ++i) d[i] = in.number();
        rz.setLineDash(d, n, in.number());
        break;
      }
      case 14: rz.setLineCap(in.byte() % 4); break;
      case 15: rz.setLineJoin(in.byte() % 4); break;
      case 16: rz.setMiterLimit(in.number()); break;
      case 17: rz.setFillAlpha(in.number()); rz.setStrokeAlpha(in.number()); break;
      case 18: rz.setBlendFunction(blendFunctionForMode(in.byte() % 17)); break;
      case 19: {
        unsigned char c0[4] = {0, 0, 0, 0}, c1[4];
        for (unsigned char& b : c1) b = static_cast<unsigned char>(in.byte());
        SplashPattern* paint;
        // A halftone from black to the read colour over a dither, or else a plain solid colour.
        if (in.byte() & 1) paint = new SplashHalftone(c0, c1, new SplashDither(10), in.number());
        else paint = new SplashSolidColor(c1);
        rz.setFillPaint(paint);
        // The stroke setter receives a duplicate, so fill and stroke are each given their own
        // object.
        rz.setStrokePaint(paint->duplicate());
        break;
      }
      case 20: {
        double c[4];
        for (double& v : c) v = in.number();
        rz.intersectClipRect(c[0], c[1], c[2], c[3]);
        break;
      }
      case 21:
      case 22: {
        int w = imageSide(in), h = imageSide(in);
        double m[6];
        // A byte per entry chooses whether it is scaled by 64, pushing images well past the
        // raster.
        for (double& v : m) v = in.number() * (in.byte() & 1 ? 1 : 64);
        Samples samples;
        // The bound reads a fresh byte on every test, so the count varies, but the first test
        // always passes and at least one sample is pushed.
        for (int i = 0; i < 1 + in.byte() % 8; ++i) samples.bytes.push_back(in.byte());
        const ImageCaptureTarget* target = in.byte() & 1 ? &capture : nullptr;
        int sourceMode = in.byte() % 8;
        // A mask takes one byte per pixel; an image takes one byte per component of the chosen
        // source mode.
        samples.rowBytes = w * (op == 21 ? 1 : componentsForMode(sourceMode));
        if (op == 21) rz.fillImageMask(nextRow, &samples, w, h, m, target);
        else rz.drawImage(nextRow, &samples, sourceMode, w, h, m, target);
        // Drops captured images once more than 64 pile up, so a long input does not hold them all.
        if (images.size() > 64) images.clear();
        break;
      }
      case 23: {
        unsigned char bits[64];
        for (unsigned char& b : bits) b = static_cast<unsigned char>(in.byte());
        bool aa = in.byte() & 1;
        int gw = 1 + in.byte() % 8, gh = 1 + in.byte() % 8;
        // Offsets run from -8 to 7 and sides from 1 to 8, so 8 × 8 at one byte per pixel fits in
        // the 64 bytes read.
        GlyphBitmap g{in.byte() % 16 - 8, in.byte() % 16 - 8, gw, gh, aa, bits, false};
        double x = in.number();
        rz.paintGlyph(x, in.number(), &g);
        break;
      }
      default:
        delete path;
        path = new SplashVecPath();
        break;
    }
    // Applied after every operation, so flatness alternates between 1 and 2 as the input runs.
    rz.setFlatness(in.byte() & 0x40 ? 1.0 : 2.0);
  }
  delete path;
  return 0;
}
