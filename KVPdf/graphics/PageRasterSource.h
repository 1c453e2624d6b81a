// What page analysis reads from the rasterizing device after a page's raster
// pass: the page raster, and whether the page's captures passed their
// budget. The rasterizing device provides it (by implementing this
// interface, or through a small adapter); FixedPageRaster serves a raster
// held elsewhere (tests, fuzzing, benchmarks).
#pragma once

class SplashRaster;

class PageRasterSource {
 public:
  virtual ~PageRasterSource() = default;
  // The raster of the page just rendered, or null when the page has none.
  virtual const SplashRaster* pageRaster() const = 0;
  // Some painted paths of the page were drawn but not recorded because the
  // page's captures passed their budget: the page counts as busy.
  virtual bool capturesOverBudget() const = 0;
};

class FixedPageRaster : public PageRasterSource {
 public:
  explicit FixedPageRaster(const SplashRaster* rasterA, bool overBudgetA = false)
      : raster(rasterA), overBudget(overBudgetA) {}
  const SplashRaster* pageRaster() const override { return raster; }
  bool capturesOverBudget() const override { return overBudget; }

 private:
  const SplashRaster* raster;
  bool overBudget;
};
