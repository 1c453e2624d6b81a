// The PDF blend modes in their usual order: the graphics state holds one,
// and the rasterizer's blend table is indexed by it.
#pragma once

enum GfxBlendKind {
  blendNormal = 0,
  blendMultiply = 1,
  blendScreen = 2,
  blendOverlay = 3,
  blendDarken = 4,
  blendLighten = 5,
  blendColorDodge = 6,
  blendColorBurn = 7,
  blendHardLight = 8,
  blendSoftLight = 9,
  blendDifference = 10,
  blendExclusion = 11,
  blendHue = 12,
  blendSaturation = 13,
  blendColor = 14,
  blendLuminosity = 15
};
