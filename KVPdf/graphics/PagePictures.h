// Page pictures: after a page's raster pass, the captured images and the
// filled straight-edged shapes become PNG pictures of the page model, and a
// busy page becomes one whole-page picture.
//
// A page is busy when it captured more than 100 images or more than 1000
// shapes, or when its captures passed their budget. A busy page gets one
// picture of its whole raster ("_PageImg_<page index>.png", encoded once per
// page from memory, or the raster PNG an earlier step of the page
// wrote) at (0, 0) with the page's size, keyed by the first captured
// image's sequence number (0 without images); nothing else of this step.
//
// Otherwise:
// - every captured image is cut out of the page raster ("PageImgMasksub_"):
//   the part of its box that lies on the raster, placed at that part's box
//   in points (raster pixels times the capture scale when it is at least
//   0.1, else 0.72); the cut-outs are taken from the raster in memory;
//   an image drawn see-through (at an opacity below 1 or through a soft
//   mask), or a form laid over the page as a whole (SplashOutputDev.h),
//   whose record holds its own colours and opacity is instead a
//   picture of those with an alpha channel ("PageImgSeeThrough_"), at the
//   box of its samples, so that the shapes it tints keep their own
//   pictures below it;
// - images drawn too small for a picture of their own that lie side by
//   side (a picture in thin bands, a mosaic of tiny images) are cut out
//   together, one picture per region (ImageRegions.h), keyed by the region's
//   first image; the captured images a region takes in are not cut out on
//   their own; a small image alone is a region of its own. A page whose
//   regions and other images are more than 100 is busy;
// - every filled shape of straight segments, other than a shading's bands
//   and what is painted inside a shading (ShapeGroups.h draws those), whose
//   box (of its coordinates truncated to whole points) is 3 to 1300 points
//   wide and high is drawn
//   on a transparent bitmap of that box ("GraphicFillImg_"): its segments
//   joined into one polygon, closed, filled by the rule it was painted
//   with, antialiased; a translucent one leaves out the areas of the
//   cut-outs below it on the slide, which already show it, and is not
//   added when nothing of it is left; a filled bar too thin for that box
//   (its sides running across or down the page, or slanted, or mitred: an
//   outline of four corners) is an outline along its middle as wide as the
//   bar, in its colour and opacity; any other fill too thin or small for
//   that box (a thin triangle, a bar with a fifth corner, a chart's
//   marker) is drawn on a picture of the whole points its box reaches, at
//   least one each way; a fill too large for a picture is the
//   part of the raster under its box ("PageImgsub_");
// - the cut-outs of the raster of both steps that overlap are joined into
//   one (CutOutAreas.h), so no raster pixel is written twice, before the
//   shapes are drawn; the images' own pictures are never joined.
// Shapes show only within the clip box they were painted in: a shape
// wholly outside it gives no picture. A shape's picture keeps only what
// lies inside the clip paths it was painted under, and a thin bar is cut
// along its middle where they cut it (ShapeClip.h).
// Keys are capture sequence numbers, shared by images and shapes, so they
// tell paint order. A picture whose file cannot be written is not added.
#pragma once

#include <string>

#include "KVPdf/graphics/PageContext.h"

class EngineSettings;
class KVPdf;
class PageRasterSource;
class PictureFolder;

// The picture step of the page of the context.
void extractPagePictures(PageContext& context);

// Frees the page's captured shapes, which the vector and picture steps
// alone read, so that the later steps of a page of many shapes (tables,
// which take the rules) do not run beside them.
void releaseShapeCaptures(EngineSettings& settings);

// Keeps one picture per key on the page, the first in list order, and puts
// them in ascending key order (the shape pictures come before this step's
// pictures, so a shape drawn there keeps that picture). A picture whose
// path is keepPath (the whole-page picture of a busy page: the folder's
// page raster PNG) is always kept, after the picture chosen for its key.
void dedupePageImages(KVPdf* model, int pageIndex, const std::string& keepPath = std::string());

// Stores the page raster, encoded from memory, as a PNG named pngPrefix +
// number (PictureFolder::storePicture: an earlier picture of the same
// pixels serves instead), and records it as the folder's page raster PNG.
// False, and nothing recorded, when it cannot be written.
bool writePageRasterPng(const PageRasterSource* source, PictureFolder* folder, const char* pngPrefix, int number);
