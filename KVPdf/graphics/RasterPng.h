// The page raster as a PNG file: the rasterizer writes the raster as a PPM
// file, this turns that file into a PNG through FreeImage. Nothing else in
// the converter talks to FreeImage, and its input is only a PPM file that
// this process has just written.
#pragma once

// Loads the PPM at ppmPath and saves it as a PNG at pngPath. False when the
// PPM cannot be loaded or the PNG cannot be saved.
bool convertPpmToPng(const char* ppmPath, const char* pngPath);
