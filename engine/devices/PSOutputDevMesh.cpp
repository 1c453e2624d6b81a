// Triangle and patch meshes in PostScript. The interpreter cuts a mesh into
// small flat fills, each a colour line and a path: for a mesh of many
// triangles that text would be far larger than a picture of the mesh. A
// mesh whose fills could take more than an image of its area is therefore
// drawn as that image: the mesh rasterized, in its own colour space, at
// kMeshDpi (less when the image or the work would pass their bounds).
#include <algorithm>
#include <cmath>
#include <vector>

#include "devices/PSOutputDev.h"
#include "document/ErrorReport.h"
#include "document/Stream.h"
#include "interpreter/GfxColorSpace.h"
#include "interpreter/GfxDrawState.h"
#include "interpreter/GfxImagePixelMap.h"
#include "interpreter/GfxShading.h"

namespace {

const double kMeshDpi = 150;
// Pixels of one mesh image, and pixel visits of its triangles.
const double kMeshMaxPixels = 1 << 22;
const double kMeshMaxWork = 1 << 26;
// What one flat fill of the subdivision takes: its colour line and its
// triangle path.
const double kBytesPerMeshFill = 100;
// Meshes whose fills take at most this much are always left to them.
const double kSmallMeshBytes = 1 << 20;
// Grid steps per side of a patch when patches are cut into triangles.
int patchSteps(int patches) { return patches <= 1024 ? 8 : patches <= 8192 ? 4 : 2; }

struct MeshCorner {
  double x, y;  // device space
  GfxComponents colour;
};

// Calls draw(a, b, c) for each triangle of the mesh in device space, with
// its corners' colours resolved through the shading's functions.
template <typename Draw>
void forEachMeshTriangle(const GfxShading* shading, const double* m, Draw draw) {
  auto toDevice = [m](double x, double y, MeshCorner* c) {
    c->x = m[0] * x + m[2] * y + m[4];
    c->y = m[1] * x + m[3] * y + m[5];
  };
  if (shading->shadingType() == 4 || shading->shadingType() == 5) {
    const GfxGouraudTriangleShading* mesh = static_cast<const GfxGouraudTriangleShading*>(shading);
    MeshCorner a, b, c;
    for (int i = 0; i < mesh->triangleCount(); ++i) {
      double x0, y0, x1, y1, x2, y2;
      mesh->triangle(i, &x0, &y0, &a.colour, &x1, &y1, &b.colour, &x2, &y2, &c.colour);
      toDevice(x0, y0, &a);
      toDevice(x1, y1, &b);
      toDevice(x2, y2, &c);
      draw(a, b, c);
    }
    return;
  }
  const GfxPatchMeshShading* mesh = static_cast<const GfxPatchMeshShading*>(shading);
  const int n = patchSteps(mesh->patchCount());
  std::vector<MeshCorner> grid(static_cast<size_t>(n + 1) * (n + 1));
  for (int p = 0; p < mesh->patchCount(); ++p) {
    const ShadingPatch* patch = mesh->patch(p);
    for (int i = 0; i <= n; ++i) {
      double u = static_cast<double>(i) / n;
      double bu[4] = {(1 - u) * (1 - u) * (1 - u), 3 * u * (1 - u) * (1 - u), 3 * u * u * (1 - u), u * u * u};
      for (int j = 0; j <= n; ++j) {
        double v = static_cast<double>(j) / n;
        double bv[4] = {(1 - v) * (1 - v) * (1 - v), 3 * v * (1 - v) * (1 - v), 3 * v * v * (1 - v), v * v * v};
        double x = 0, y = 0;
        for (int r = 0; r < 4; ++r)
          for (int s = 0; s < 4; ++s) {
            x += bu[r] * bv[s] * patch->x[r][s];
            y += bu[r] * bv[s] * patch->y[r][s];
          }
        MeshCorner& corner = grid[static_cast<size_t>(i) * (n + 1) + j];
        toDevice(x, y, &corner);
        GfxComponents stored;
        for (int k = 0; k < kGfxMaxComponents; ++k) {
          double c = (1 - u) * (1 - v) * patch->colour[0][0].c[k] + (1 - u) * v * patch->colour[0][1].c[k] +
                     u * (1 - v) * patch->colour[1][0].c[k] + u * v * patch->colour[1][1].c[k];
          stored.c[k] = static_cast<GfxCompValue>(c);
        }
        mesh->resolveColor(&stored, &corner.colour);
      }
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const MeshCorner& c00 = grid[static_cast<size_t>(i) * (n + 1) + j];
        const MeshCorner& c01 = grid[static_cast<size_t>(i) * (n + 1) + j + 1];
        const MeshCorner& c10 = grid[static_cast<size_t>(i + 1) * (n + 1) + j];
        const MeshCorner& c11 = grid[static_cast<size_t>(i + 1) * (n + 1) + j + 1];
        draw(c00, c01, c11);
        draw(c00, c11, c10);
      }
  }
}

// The most flat fills the interpreter's subdivision may make of the mesh.
double meshFillBound(const GfxShading* shading) {
  if (shading->shadingType() == 4 || shading->shadingType() == 5) {
    // Triangles are halved four times at most.
    return 256.0 * static_cast<const GfxGouraudTriangleShading*>(shading)->triangleCount();
  }
  int count = static_cast<const GfxPatchMeshShading*>(shading)->patchCount();
  // Patches are quartered down to depth 6, from a depth that grows with
  // their number.
  int start = count > 128 ? 3 : (count > 64 ? 2 : (count > 16 ? 1 : 0));
  return std::pow(4.0, 6 - start) * count;
}

// Sample bytes of one pixel of the image: the colour's components through
// the space's default decode ranges.
void toSamples(const GfxComponents& colour, int nComps, const double* low, const double* range, unsigned char* out) {
  for (int k = 0; k < nComps; ++k) {
    double v = range[k] != 0 ? (compToDouble(colour.c[k]) - low[k]) / range[k] : 0;
    double b = std::floor(v * 255 + 0.5);
    out[k] = static_cast<unsigned char>(b < 0 ? 0 : (b > 255 ? 255 : b));
  }
}

}  // namespace

bool PSOutputDev::paintMeshShading(GfxDrawState* state, const GfxShading* shading) {
  int type = shading->shadingType();
  if (type < 4 || type > 7) return false;
  glyphCacheable = false;  // a shading in a Type 3 glyph keeps its colours
  const double* m = state->transform();
  // The mesh's box in device space, within the clip.
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0, work = 0;
  bool any = false;
  forEachMeshTriangle(shading, m, [&](const MeshCorner& a, const MeshCorner& b, const MeshCorner& c) {
    double tx0 = std::min({a.x, b.x, c.x}), tx1 = std::max({a.x, b.x, c.x});
    double ty0 = std::min({a.y, b.y, c.y}), ty1 = std::max({a.y, b.y, c.y});
    if (!std::isfinite(tx0) || !std::isfinite(tx1) || !std::isfinite(ty0) || !std::isfinite(ty1)) return;
    xMin = any ? std::min(xMin, tx0) : tx0;
    xMax = any ? std::max(xMax, tx1) : tx1;
    yMin = any ? std::min(yMin, ty0) : ty0;
    yMax = any ? std::max(yMax, ty1) : ty1;
    any = true;
    // Pixel visits at 72 dpi: the rows and the box of each triangle.
    work += (ty1 - ty0 + 1) * (tx1 - tx0 + 2);
  });
  xMin = std::max(xMin, state->clipXMin());
  yMin = std::max(yMin, state->clipYMin());
  xMax = std::min(xMax, state->clipXMax());
  yMax = std::min(yMax, state->clipYMax());
  double scale = kMeshDpi / 72;
  const GfxColorSpace* space = shading->colorSpace();
  int nComps = space->componentCount();
  bool visible = any && xMax > xMin && yMax > yMin;
  double pixels = visible ? (xMax - xMin) * (yMax - yMin) * scale * scale : 0;
  // Small meshes keep the interpreter's fills.
  if (meshFillBound(shading) * kBytesPerMeshFill <= std::max(pixels * nComps * 1.25, kSmallMeshBytes)) return false;
  if (!visible) return true;
  // Level 3 paints meshes itself: the mesh data, its colours resolved.
  if (languageLevel == 4) {
    emitMeshShading(shading);
    return true;
  }
  if (pixels > kMeshMaxPixels) scale *= std::sqrt(kMeshMaxPixels / pixels);
  // Triangles far larger than the area (or many over each other) cost more
  // to visit than the image holds: a coarser image.
  if (work * scale * scale > kMeshMaxWork) scale = std::sqrt(kMeshMaxWork / work);
  int width = std::max(1, static_cast<int>(std::ceil((xMax - xMin) * scale)));
  int height = std::max(1, static_cast<int>(std::ceil((yMax - yMin) * scale)));
  double sx = width / (xMax - xMin), sy = height / (yMax - yMin);

  double low[kGfxMaxComponents], range[kGfxMaxComponents];
  space->defaultDecodeRanges(low, range, 255);
  std::vector<unsigned char> samples(static_cast<size_t>(width) * height * nComps, 0);
  // Pixels no triangle paints are masked out (a set bit).
  const int maskRow = (width + 7) / 8;
  std::vector<unsigned char> mask(static_cast<size_t>(maskRow) * height, 0xff);
  bool covered = true;

  forEachMeshTriangle(shading, m, [&](const MeshCorner& a, const MeshCorner& b, const MeshCorner& c) {
    // Pixel space: rows from the top of the area.
    double px[3] = {(a.x - xMin) * sx, (b.x - xMin) * sx, (c.x - xMin) * sx};
    double py[3] = {(yMax - a.y) * sy, (yMax - b.y) * sy, (yMax - c.y) * sy};
    double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
    if (!std::isfinite(area) || area == 0) return;
    int row0 = std::max(0, static_cast<int>(std::floor(std::min({py[0], py[1], py[2]}))));
    int row1 = std::min(height - 1, static_cast<int>(std::ceil(std::max({py[0], py[1], py[2]}))));
    int col0 = std::max(0, static_cast<int>(std::floor(std::min({px[0], px[1], px[2]}))));
    int col1 = std::min(width - 1, static_cast<int>(std::ceil(std::max({px[0], px[1], px[2]}))));
    const MeshCorner* corners[3] = {&a, &b, &c};
    // Pixels whose centre lies in the triangle, edges included (with a
    // little slack so that neighbours leave no gap).
    const double slack = -1e-9 * std::fabs(area);
    for (int row = row0; row <= row1; ++row) {
      double y = row + 0.5;
      for (int col = col0; col <= col1; ++col) {
        double x = col + 0.5;
        double w0 = ((px[1] - x) * (py[2] - y) - (px[2] - x) * (py[1] - y)) / area;
        double w1 = ((px[2] - x) * (py[0] - y) - (px[0] - x) * (py[2] - y)) / area;
        double w2 = 1 - w0 - w1;
        if (w0 < slack || w1 < slack || w2 < slack) continue;
        GfxComponents colour;
        for (int k = 0; k < nComps; ++k) {
          colour.c[k] = static_cast<GfxCompValue>(w0 * corners[0]->colour.c[k] + w1 * corners[1]->colour.c[k] +
                                                  w2 * corners[2]->colour.c[k]);
        }
        toSamples(colour, nComps, low, range, &samples[(static_cast<size_t>(row) * width + col) * nComps]);
        mask[static_cast<size_t>(row) * maskRow + col / 8] &= static_cast<unsigned char>(~(0x80 >> (col & 7)));
      }
    }
  });

  // The unit square onto the area, in the current user space.
  double inv[6];
  double det = m[0] * m[3] - m[1] * m[2];
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return true;
  inv[0] = m[3] / det;
  inv[1] = -m[1] / det;
  inv[2] = -m[2] / det;
  inv[3] = m[0] / det;
  inv[4] = (m[2] * m[5] - m[3] * m[4]) / det;
  inv[5] = (m[1] * m[4] - m[0] * m[5]) / det;
  double u[6] = {xMax - xMin, 0, 0, yMax - yMin, xMin, yMin};
  double c[6] = {u[0] * inv[0] + u[1] * inv[2],        u[0] * inv[1] + u[1] * inv[3],
                 u[2] * inv[0] + u[3] * inv[2],        u[2] * inv[1] + u[3] * inv[3],
                 u[4] * inv[0] + u[5] * inv[2] + inv[4], u[4] * inv[1] + u[5] * inv[3] + inv[5]};
  // A transform whose inverse overflows (entries of no size with one huge)
  // maps the area onto no finite square: nothing to paint.
  for (double v : c) {
    if (!std::isfinite(v)) return true;
  }
  PdfObject none;
  none.makeNull();
  MemStream image(reinterpret_cast<const char*>(samples.data()), 0, static_cast<FileOffset>(samples.size()), &none);
  GfxImagePixelMap map(8, nullptr, space->clone());
  if (!map.isValid()) return true;
  for (int row = 0; row < height && covered; ++row)
    for (int col = 0; col < width && covered; ++col)
      if (mask[static_cast<size_t>(row) * maskRow + col / 8] & (0x80 >> (col & 7))) covered = false;
  emitText("q\n");
  emitMatrix("", c, " cm\n");
  if (covered) {
    drawPicture(state, nullptr, &image, width, height, &map, nullptr, false);
  } else {
    MemStream stencil(reinterpret_cast<const char*>(mask.data()), 0, static_cast<FileOffset>(mask.size()), &none);
    drawPictureWithStencil(state, nullptr, &image, width, height, &map, &stencil, width, height, false);
  }
  emitText("Q\n");
  return true;
}

// The mesh as a shading of type 4 (triangles, consecutive ones that share
// an edge written as one more vertex) or type 7 (patches, all sixteen
// points), its data an array of numbers, each corner's colour resolved
// through the functions; painted by shfill.
void PSOutputDev::emitMeshShading(const GfxShading* shading) {
  const GfxColorSpace* space = shading->colorSpace();
  int nComps = space->componentCount();
  bool triangles = shading->shadingType() == 4 || shading->shadingType() == 5;
  emitFormatted("<< /ShadingType %d /ColorSpace ", triangles ? 4 : 7);
  emitColorSpace(space, false, true);
  emitText("\n/DataSource [\n");
  auto vertex = [&](int flag, double x, double y, const GfxComponents& colour) {
    emitFormatted("%d %g %g", flag, x, y);
    for (int k = 0; k < nComps; ++k) emitFormatted(" %g", compToDouble(colour.c[k]));
    emitText("\n");
  };
  if (triangles) {
    const GfxGouraudTriangleShading* mesh = static_cast<const GfxGouraudTriangleShading*>(shading);
    int last[3] = {-1, -1, -1};  // the previous triangle as written
    for (int i = 0; i < mesh->triangleCount(); ++i) {
      int v[3];
      double x[3], y[3];
      GfxComponents c[3];
      mesh->triangleVertices(i, &v[0], &v[1], &v[2]);
      mesh->triangle(i, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
      // Flag 1 continues from the previous triangle's last two corners,
      // flag 2 from its first and last.
      int flag = 0, fresh = -1;
      for (int f = 1; f <= 2 && !flag; ++f) {
        int keepA = f == 1 ? last[1] : last[0], keepB = last[2];
        if (keepA < 0 || keepA == keepB) continue;
        int others = 0, at = -1;
        for (int k = 0; k < 3; ++k) {
          if (v[k] == keepA || v[k] == keepB) ++others;
          else at = k;
        }
        if (others == 2 && at >= 0) {
          flag = f;
          fresh = at;
          int next[3] = {keepA, keepB, v[at]};
          std::copy(next, next + 3, last);
        }
      }
      if (flag) {
        vertex(flag, x[fresh], y[fresh], c[fresh]);
      } else {
        for (int k = 0; k < 3; ++k) vertex(0, x[k], y[k], c[k]);
        std::copy(v, v + 3, last);
      }
    }
  } else {
    const GfxPatchMeshShading* mesh = static_cast<const GfxPatchMeshShading*>(shading);
    // Points in the order the data holds them: the boundary from [0][0]
    // round to [1][0], then [1][1], [1][2], [2][2], [2][1].
    static const int kOrder[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                                      {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};
    for (int p = 0; p < mesh->patchCount(); ++p) {
      const ShadingPatch* patch = mesh->patch(p);
      emitText("0");
      for (const auto& at : kOrder) emitFormatted(" %g %g", patch->x[at[0]][at[1]], patch->y[at[0]][at[1]]);
      emitText("\n");
      static const int kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      for (const auto& corner : kCorners) {
        GfxComponents colour;
        mesh->resolveColor(&patch->colour[corner[0]][corner[1]], &colour);
        for (int k = 0; k < nComps; ++k) emitFormatted(k ? " %g" : "%g", compToDouble(colour.c[k]));
        emitText("\n");
      }
    }
  }
  emitText("] >> shfill\n");
}
