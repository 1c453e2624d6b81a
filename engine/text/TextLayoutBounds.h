// The named bounds of the text layout: what a page may make the collector
// and the layout keep or compare, so that hostile pages stay near-linear.
#pragma once

#include <algorithm>
#include <cstddef>

#include "document/Limits.h"

// Every coordinate and size that enters a word is held within this bound,
// so that sums and differences of a few of them stay finite whatever a file
// draws; NaN never enters.
const double kTextCoordLimit = 1e9;

// Each glyph whose advance is below 3 units both ways is tiny; past this
// many tiny glyphs on a page the rest are dropped.
constexpr int kMaxTinyChars = 50000;

// The layout compares blocks with blocks, and the lines of a block with
// each other, to find text columns, free space and flows. Each is compared
// with at most this many neighbours in the order of that step, so that a
// page of tens of thousands of scattered words stays linear; pages with
// fewer blocks (and blocks with fewer lines) are laid out exactly.
constexpr int kLayoutPairWindow = 500;

// The window of one step of the layout over count blocks (or the lines of
// one block): kLayoutPairWindow, narrowed so that count windows together
// stay within engineLimits.textLayoutMaxPairSteps. The pairs one step
// compares then stay near that budget however many blocks a page makes.
inline size_t layoutPairWindow(size_t count) {
  const long long budget = engineLimits.textLayoutMaxPairSteps;
  if (count == 0 || budget / static_cast<long long>(count) >= kLayoutPairWindow) return kLayoutPairWindow;
  return static_cast<size_t>(std::max<long long>(1, budget / static_cast<long long>(count)));
}

// Words looked at while the blocks of one rotation gather their words:
// this many per word of the rotation, and a base.
constexpr long long kGatherWorkPerWord = 1000;
constexpr long long kGatherWorkBase = 1000000;

// Opaque areas painted over text are compared with the words drawn before
// them: at most this many word-area tests per page, so that a page of many
// fills after much text stays linear, and at most this many areas kept per
// page (later ones hide nothing). Areas thinner than the smallest side
// taken (rules, hairlines) hide no word and are not kept.
constexpr long long kCoverTestBudget = 1LL << 24;
constexpr size_t kMaxCoverAreas = 100000;
constexpr double kCoverMinSide = 1.0;

// A page being finished looks at its stop request (when it has one) after
// this many steps of layout work: a step is a word looked at or a pair of
// blocks compared, and a line built (in a block or in the page model) or
// placed among its block's columns (at most kLayoutPairWindow pairs)
// counts kStopStepsPerLine. That is a look every millisecond or so, at no
// cost worth measuring.
constexpr long long kStopPollSteps = 1 << 16;
constexpr long long kStopStepsPerLine = 512;
