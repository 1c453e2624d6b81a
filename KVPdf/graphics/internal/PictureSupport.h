// Helpers shared by the picture steps (shape groups and page pictures);
// those the page context uses too are in PictureBasics.h.
#pragma once

#include <string>

#include "PictureBasics.h"
#include "KVPdf/graphics/PictureCanvas.h"

class KVPdfPage;
class PageContext;
class PictureFolder;
struct StoredPicture;
class SplashRaster;

// The fill rule a path was painted with: even-odd for "f*", "B*", "b*" and
// shading bands, non-zero for the others.
PictureFillRule fillRuleForKind(int paintKind);

// Stores the canvas as a PNG named prefix in the context's folder and, only
// when it was stored, appends a picture with the box (points) and key to
// its page. Returns whether the picture was added.
bool addCanvasPicture(const PageContext& context, const PictureCanvas& canvas, const char* prefix, double x,
                      double y, double width, double height, int key);
// Appends the stored picture (its file or its held bytes) with the box
// (points) and key to the page.
void addPagePicture(KVPdfPage* page, const StoredPicture& picture, double x, double y, double width, double height,
                    int key);

// The part of the rectangle (x, y, width, height; raster pixels) that lies
// on the raster, as part[] = x0, y0, x1, y1. False when nothing of it does.
bool rasterPartOf(const SplashRaster* raster, int x, int y, int width, int height, long long part[4]);

// Cuts the rectangle (x, y, width, height; raster pixels) out of the
// context's page raster, keeping only the part that lies on it, and adds it
// to its page as a picture named prefix whose box is that part in points
// (pixels times the scale). Nothing when the raster is missing, nothing of
// the rectangle lies on it, or the file cannot be written. A part the page
// already cut shows that picture again (see PictureFolder::pageCutOut).
bool addRasterCutOut(const PageContext& context, int x, int y, int width, int height, const char* prefix, int key);
