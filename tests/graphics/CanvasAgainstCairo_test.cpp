// Pictures drawn by the engine's rasterizer against the same drawing by
// cairo, which drew them before: fills by both rules, curves, strokes of
// several widths with their miter joins, tight thick curves (whose
// flattened pieces meet round, as cairo's do), round and square caps,
// translucent paints, clip
// rectangles off the pixel grid, drawing without antialiasing and cleared
// rectangles. Edges are sampled differently (cairo measures how much of a
// pixel a shape covers, the rasterizer counts which of 4 x 4 samples a
// shape touches), so a pixel may differ by up to kChannelTolerance in a
// channel (premultiplied); more than that only on a share of kOffShare of
// the pixels: where a curve grazes a pixel, or, without antialiasing, where
// an edge runs through a pixel's centre.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KVPdf/graphics/PictureCanvas.h"

// Named, so that the one-unit build keeps its helpers apart from those of
// the other tests of the folder.
namespace against_cairo {

// The largest difference in any channel, out of 255, at which a pixel still counts as matching.
const int kChannelTolerance = 64;
// The share of pixels allowed past the tolerance: 0.006 * 160 * 120 = 115.2, so at most 115
// pixels.
const double kOffShare = 0.006;

// One drawing as both sides make it: a path of moves, lines, curves and
// closes, then a paint.
struct Pen {
  // Each member forwards to one side's path call, so a case's draw code builds the same path on
  // both sides.
  std::function<void(double, double)> moveTo, lineTo;
  std::function<void(double, double, double, double, double, double)> curveTo;
  std::function<void()> closePath;
};

// Places five points on a circle of radius r, starting straight up.
void star(const Pen& pen, double cx, double cy, double r) {
  for (int i = 0; i < 5; ++i) {
    // Stepping 4π/5, two fifths of a turn, joins every second point, so the path crosses itself
    // into a pentagram. Its centre has winding 2, so non-zero fills it and even-odd leaves it
    // empty.
    double a = -M_PI / 2 + i * 4 * M_PI / 5;
    double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    if (i == 0)
      pen.moveTo(x, y);
    else
      pen.lineTo(x, y);
  }
  pen.closePath();
}

void circle(const Pen& pen, double cx, double cy, double r, bool clockwise) {
  // Four cubic Béziers, one per quarter, with control points 0.5522847498 r along the tangents,
  // the usual approximation of a circle.
  const double k = 0.5522847498 * r;
  // With s = 1 the path runs from angle 0 towards +y first, clockwise on a y-down surface; s = -1
  // runs the other way, which the non-zero ring relies on.
  double s = clockwise ? 1 : -1;
  pen.moveTo(cx + r, cy);
  pen.curveTo(cx + r, cy + s * k, cx + k, cy + s * r, cx, cy + s * r);
  pen.curveTo(cx - k, cy + s * r, cx - r, cy + s * k, cx - r, cy);
  pen.curveTo(cx - r, cy - s * k, cx - k, cy - s * r, cx, cy - s * r);
  pen.curveTo(cx + k, cy - s * r, cx + r, cy - s * k, cx + r, cy);
  pen.closePath();
}

// An open path (no closePath) with sharp turns, for strokes with free ends and miter joins.
void zigzag(const Pen& pen, double y) {
  pen.moveTo(8, y);
  pen.lineTo(40, y - 22);
  pen.lineTo(70, y + 9);
  pen.lineTo(110, y - 30);
  pen.lineTo(150, y);
}

// What a case draws, on either side: each step takes a pen and a painter.
struct Painter {
  // Paint steps take colour components from 0 to 255; fill and stroke also take an alpha from 0 to
  // 1, while strokeCapped draws opaque.
  std::function<void(int, int, int, bool evenOdd, double alpha)> fill;
  std::function<void(int, int, int, double width, double alpha)> stroke;
  std::function<void(int, int, int, double width, PictureLineCap cap)> strokeCapped;
  // clip takes two corners, x0, y0, x1, y1, and each side turns them into a width and height.
  std::function<void(double, double, double, double)> clip;
  std::function<void()> resetClip;
  std::function<void(bool)> antialias;
  std::function<void(double, double, double, double)> clear;
};

struct DrawCase {
  const char* name;
  std::function<void(const Pen&, const Painter&)> draw;
};

// Both sides draw on 160 x 120 pixels.
const int kWidth = 160, kHeight = 120;

std::vector<DrawCase> drawCases() {
  return {
      {"star, non-zero", [](const Pen& p, const Painter& d) { star(p, 80, 60, 55); d.fill(200, 30, 40, false, 1); }},
      {"star, even-odd", [](const Pen& p, const Painter& d) { star(p, 80, 60, 55); d.fill(20, 90, 200, true, 1); }},
      {"ring, even-odd",
       [](const Pen& p, const Painter& d) {
         circle(p, 80, 60, 50, true);
         // The inner circle runs the same way as the outer one, so even-odd leaves the hole; the
         // radius 25.3 keeps its edge off the pixel grid.
         circle(p, 80, 60, 25.3, true);
         d.fill(0, 120, 60, true, 1);
       }},
      {"ring, non-zero both ways",
       [](const Pen& p, const Painter& d) {
         circle(p, 80, 60, 50, true);
         // Drawn the other way, the inner circle brings the winding back to 0, so non-zero also
         // leaves a hole.
         circle(p, 80, 60, 25.3, false);
         d.fill(90, 40, 160, false, 1);
       }},
      {"hairline stroke", [](const Pen& p, const Painter& d) { zigzag(p, 70); d.stroke(0, 0, 0, 0.5, 1); }},
      {"one-pixel stroke", [](const Pen& p, const Painter& d) { zigzag(p, 70); d.stroke(10, 10, 10, 1, 1); }},
      {"three-pixel stroke", [](const Pen& p, const Painter& d) { zigzag(p, 70); d.stroke(200, 0, 0, 3, 1); }},
      {"wide stroke, miter joins", [](const Pen& p, const Painter& d) { zigzag(p, 70); d.stroke(0, 80, 200, 9.5, 1); }},
      {"stroked curve",
       [](const Pen& p, const Painter& d) {
         circle(p, 80, 60, 40.5, true);
         d.stroke(40, 40, 40, 2.2, 1);
       }},
      {"tight thick loop",
       [](const Pen& p, const Painter& d) {
         p.moveTo(20, 110);
         // The control points cross over each other, so the curve loops back on itself; at width
         // 14 the stroke's sides fold over in the tight turn.
         p.curveTo(150, 10, -30, 10, 100, 110);
         d.stroke(200, 20, 20, 14, 1);
       }},
      {"thick cusp",
       [](const Pen& p, const Painter& d) {
         p.moveTo(60, 110);
         p.curveTo(150, 10, 50, 10, 140, 110);
         d.stroke(20, 20, 160, 12, 1);
       }},
      {"round caps",
       [](const Pen& p, const Painter& d) {
         p.moveTo(30, 80);
         p.curveTo(60, 20, 100, 20, 130, 80);
         // Width 22 makes the caps at the open ends span many pixels.
         d.strokeCapped(0, 110, 40, 22, pictureCapRound);
       }},
      {"square caps",
       [](const Pen& p, const Painter& d) {
         p.moveTo(35, 95);
         p.curveTo(60, 30, 100, 20, 125, 55);
         d.strokeCapped(120, 20, 120, 20, pictureCapSquare);
       }},
      {"translucent fills over each other",
       [](const Pen& p, const Painter& d) {
         circle(p, 60, 60, 40, true);
         d.fill(255, 0, 0, false, 0.4);
         circle(p, 100, 60, 40, true);
         d.fill(0, 0, 255, false, 0.7);
       }},
      {"translucent stroke over a fill",
       [](const Pen& p, const Painter& d) {
         star(p, 80, 60, 55);
         d.fill(250, 220, 0, false, 1);
         zigzag(p, 70);
         d.stroke(0, 0, 0, 6, 0.5);
       }},
      {"clip off the pixel grid",
       [](const Pen& p, const Painter& d) {
         // The corners 30.25, 20.6 and 90.4, 70.3 fall inside pixels, so the clip edges cover only
         // parts of those pixels.
         d.clip(30.25, 20.6, 90.4, 70.3);
         circle(p, 80, 60, 55, true);
         d.fill(0, 150, 150, false, 1);
         // The zigzag is drawn after the clip is lifted and reaches outside it.
         d.resetClip();
         zigzag(p, 100);
         d.stroke(0, 0, 0, 2, 1);
       }},
      {"without antialiasing",
       [](const Pen& p, const Painter& d) {
         d.antialias(false);
         star(p, 80, 60, 55);
         d.fill(120, 60, 0, true, 1);
         // Turned back on so that the setting ends with the case.
         d.antialias(true);
       }},
      {"cleared rectangle",
       [](const Pen& p, const Painter& d) {
         circle(p, 80, 60, 55, true);
         d.fill(60, 60, 200, false, 1);
         // Clears a rectangle with fractional edges out of the filled circle.
         d.clear(50.5, 30.25, 40.3, 35.6);
       }},
  };
}

// The case through PictureCanvas; pixels as cairo keeps them (premultiplied
// ARGB) from the unpremultiplied ones the canvas reads.
std::vector<unsigned char> drawOnCanvas(const DrawCase& c) {
  std::unique_ptr<PictureCanvas> canvas = PictureCanvas::create(kWidth, kHeight, 1 << 20);
  PictureCanvas* k = canvas.get();
  Pen pen{[k](double x, double y) { k->moveTo(x, y); }, [k](double x, double y) { k->lineTo(x, y); },
          [k](double a, double b, double e, double f, double g, double h) { k->curveTo(a, b, e, f, g, h); },
          [k] { k->closePath(); }};
  Painter painter{
      [k](int r, int g, int b, bool eo, double a) {
        k->fill(r, g, b, eo ? pictureFillEvenOdd : pictureFillNonZero, a);
        // beginPath after each paint starts the next step with an empty path, just as cairo_fill
        // and cairo_stroke leave cairo's path empty.
        k->beginPath();
      },
      [k](int r, int g, int b, double w, double a) {
        k->stroke(r, g, b, w, a);
        k->beginPath();
      },
      [k](int r, int g, int b, double w, PictureLineCap cap) {
        // Draws an opaque stroke with the given cap.
        k->stroke(r, g, b, w, 1.0, cap);
        k->beginPath();
      },
      [k](double x0, double y0, double x1, double y1) { k->clipToRect(x0, y0, x1 - x0, y1 - y0); },
      [k] { k->resetClip(); }, [k](bool on) { k->setAntialias(on); },
      [k](double x, double y, double w, double h) { k->clearRect(x, y, w, h); }};
  c.draw(pen, painter);
  std::vector<unsigned char> out;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      unsigned char rgba[4];
      k->readPixel(x, y, rgba);
      // Premultiplies each colour by alpha with rounding, as cairo stores pixels. For example, red
      // 200 at alpha 102 gives (20400 + 127) / 255 = 80.
      for (int i = 0; i < 3; ++i) out.push_back(static_cast<unsigned char>((rgba[i] * rgba[3] + 127) / 255));
      out.push_back(rgba[3]);
    }
  return out;
}

std::vector<unsigned char> drawWithCairo(const DrawCase& c) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(s);
  // Butt caps, miter joins and a miter limit of 10 set cairo's stroke style explicitly, so every
  // case's strokes are compared under it.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10.0);
  Pen pen{[cr](double x, double y) { cairo_move_to(cr, x, y); }, [cr](double x, double y) { cairo_line_to(cr, x, y); },
          [cr](double a, double b, double e, double f, double g, double h) { cairo_curve_to(cr, a, b, e, f, g, h); },
          [cr] { cairo_close_path(cr); }};
  Painter painter{
      [cr](int r, int g, int b, bool eo, double a) {
        cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a);
        cairo_set_fill_rule(cr, eo ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
      },
      [cr](int r, int g, int b, double w, double a) {
        cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a);
        cairo_set_line_width(cr, w);
        cairo_stroke(cr);
      },
      [cr](int r, int g, int b, double w, PictureLineCap cap) {
        // An opaque source, matching the canvas stroke drawn with alpha 1.0.
        cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
        cairo_set_line_width(cr, w);
        cairo_set_line_cap(cr, cap == pictureCapRound    ? CAIRO_LINE_CAP_ROUND
                               : cap == pictureCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
        cairo_stroke(cr);
        // Back to butt caps, so later strokes in the case don't keep this cap.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      },
      [cr](double x0, double y0, double x1, double y1) {
        // Drops any leftover path, so only the rectangle becomes the clip.
        cairo_new_path(cr);
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        cairo_clip(cr);
      },
      [cr] { cairo_reset_clip(cr); },
      [cr](bool on) { cairo_set_antialias(cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE); },
      [cr](double x, double y, double w, double h) {
        // save and restore keep the CLEAR operator, which makes covered pixels fully transparent,
        // to this rectangle alone.
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        cairo_restore(cr);
      }};
  c.draw(pen, painter);
  // Finishes pending drawing before the pixels are read directly.
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  std::vector<unsigned char> out;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // ARGB32 pixels are native 32-bit words with alpha in the top byte; they are reordered to R,
      // G, B, A, the order drawOnCanvas produces.
      uint32_t p = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
      out.push_back(static_cast<unsigned char>(p >> 16));
      out.push_back(static_cast<unsigned char>(p >> 8));
      out.push_back(static_cast<unsigned char>(p));
      out.push_back(static_cast<unsigned char>(p >> 24));
    }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

TEST(CanvasAgainstCairo, DrawsWhatCairoDrewWithinTheTolerance) {
  for (const DrawCase& c : drawCases()) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> ours = drawOnCanvas(c), theirs = drawWithCairo(c);
    // Both vectors hold kWidth * kHeight * 4 bytes.
    ASSERT_EQ(ours.size(), theirs.size());
    int off = 0, worst = 0;
    long inked = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
      int most = 0;
      // A pixel's difference is its largest difference over the four channels.
      for (int k = 0; k < 4; ++k) most = std::max(most, std::abs(ours[i + k] - theirs[i + k]));
      worst = std::max(worst, most);
      if (most > kChannelTolerance) ++off;
      // Counts the pixels that cairo drew on at all.
      if (theirs[i + 3]) ++inked;
    }
    // The drawing is there at all.
    EXPECT_GT(inked, 100);
    // For example, 115 off pixels pass and 116 fail.
    EXPECT_LE(off, static_cast<int>(kOffShare * kWidth * kHeight)) << "worst channel difference " << worst;
  }
}

}  // namespace against_cairo
