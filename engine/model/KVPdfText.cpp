#include "model/KVPdfText.h"

#include <cmath>
#include <utility>

int fontSizeInHundredths(double points) {
  double hundredths = std::round(points * 100);
  if (!(hundredths > -2147483648.0 && hundredths < 2147483648.0)) return 0;
  return static_cast<int>(hundredths);
}

UprightLineBox uprightLineBox(const KVPdfText& line) {
  UprightLineBox box;
  if (line.angle != 0 && std::isfinite(line.angle)) {
    // The band the glyphs cover: along the baseline from the origin, from
    // the descent below it to the ascent above it. Up is a quarter turn
    // back from the direction.
    double a = line.angle * (3.14159265358979323846 / 180);
    double ux = std::cos(a), uy = std::sin(a);
    double upX = uy, upY = -ux;
    double lift = (line.ascent - line.descent) / 2;
    double centreX = line.originX + ux * line.length / 2 + upX * lift;
    double centreY = line.originY + uy * line.length / 2 + upY * lift;
    box.width = line.length;
    box.height = line.ascent + line.descent;
    box.x = centreX - box.width / 2;
    box.y = centreY - box.height / 2;
    box.degrees = line.angle < 0 ? line.angle + 360 : line.angle;
    if (box.degrees >= 360) box.degrees -= 360;
    box.quarterTurns = static_cast<int>(std::floor(box.degrees / 90 + 0.5)) & 3;
    return box;
  }
  box.x = line.xMin;
  box.y = line.yMin;
  box.width = line.xMax - line.xMin;
  box.height = line.yMax - line.yMin;
  box.quarterTurns = line.rotation & 3;
  if (box.quarterTurns & 1) {
    box.x += (box.width - box.height) / 2;
    box.y += (box.height - box.width) / 2;
    std::swap(box.width, box.height);
  }
  box.degrees = 90 * box.quarterTurns;
  return box;
}

KVPdfSubText::~KVPdfSubText() = default;

KVPdfText::~KVPdfText() = default;

void KVPdfText::copyTextFields(const KVPdfText& source, KVPdfText& destination) {
  if (&source == &destination) return;
  bool hasLink = destination.hasLink;
  std::vector<TextLinkSegment> segments;
  segments.swap(destination.linkSegments);
  destination = source;
  destination.hasLink = hasLink;
  destination.linkSegments.swap(segments);
}

bool KVPdfText::operator<(const KVPdfText& other) const {
  // Truncation toward zero of baselines far outside the int range would be
  // undefined; such lines sort by the clamped value.
  auto truncated = [](double v) -> long long {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return 9200000000000000000LL;
    if (v <= -9.2e18) return -9200000000000000000LL;
    return static_cast<long long>(v);
  };
  long long a = truncated(baseline), b = truncated(other.baseline);
  if (a != b) return a < b;
  return xMin < other.xMin;
}
