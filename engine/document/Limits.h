// Named bounds on what input may make the engine build. Every size or depth
// that a file controls is checked against one of these before it can reach
// the memory layer or the call stack; passing a bound is reported and the
// reader goes on with what it has.
//
// The values are the defaults in force; tests and fuzz builds may lower them
// through engineLimits.
#pragma once

struct Limits {
  // Arrays and dictionaries nested inside each other in one object.
  int parserMaxNesting = 512;
  // Elements of one array, entries of one dictionary.
  int parserMaxContainerItems = 1 << 24;
  // Bytes of one literal or hexadecimal string.
  int lexerMaxStringLength = 1 << 28;
  // Bytes that one reading pass of a Flate stream may deliver.
  long long flateMaxDecodedBytes = 1LL << 30;
  // Samples of all components of one JPEG 2000 image (4 bytes each while
  // decoded).
  long long jpxMaxSamples = 1LL << 28;
  // Pixels of one JBIG2 bitmap when the image dictionary gives no size
  // (with one, twice the image's area, within this bound); the bitmaps of
  // one decoding pass together may have eight times as many.
  long long jbig2MaxPixels = 1LL << 30;
};

inline Limits engineLimits;
