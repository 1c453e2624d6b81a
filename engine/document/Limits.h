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
  // Bytes of one literal or hexadecimal string, or of one name.
  int lexerMaxStringLength = 1 << 28;
  // Bytes searched for the "endstream" keyword after a stream whose Length
  // is wrong.
  long long parserMaxEndstreamSearch = 1LL << 26;
  // Bytes of a stream's data that a rebuild reads waiting for its Length
  // object when that object is not known yet (an attached file's size):
  // past it, the data is read again as any stream's, so that a file whose
  // Length objects lie elsewhere (in an object stream) is read that far
  // twice, once.
  long long parserMaxLengthObjectWait = 32LL << 20;
  // Bytes that one reading pass of a Flate stream may deliver.
  long long flateMaxDecodedBytes = 1LL << 30;
  // Vertices of one triangle-mesh shading and patches read for one
  // patch-mesh shading; a shading is copied whole whenever the graphics
  // state that holds it is saved, so these stay at tens of megabytes.
  int meshMaxVertices = 1 << 18;
  int meshMaxPatches = 1 << 15;
  // Samples (width x height) of one image drawn by the interpreter.
  long long imageMaxPixels = 1LL << 28;
  // Subpaths of one path being built by content operators.
  int pathMaxSubpaths = 1 << 20;
  // Form XObjects drawn by one interpreter (each nested draw counts), so
  // that forms drawing each other many times over stay bounded.
  int formMaxDraws = 1 << 17;
  // Tiling-pattern fills nested inside pattern cells, and the cells drawn
  // by one outermost pattern fill, nested fills included.
  int patternMaxNesting = 8;
  long long tilingMaxCells = 1 << 18;
  // Type 3 glyph procedures nested inside glyph procedures.
  int type3MaxNesting = 8;
  // Glyphs whose procedures run inside other glyph procedures, per
  // interpreter: each level may show many glyphs.
  int type3MaxNestedGlyphs = 1 << 16;
  // Samples of all components of one JPEG 2000 image (4 bytes each while
  // decoded).
  long long jpxMaxSamples = 1LL << 28;
  // Pixels of one JBIG2 bitmap when the image dictionary gives no size
  // (with one, twice the image's area, within this bound); the bitmaps of
  // one decoding pass together may have eight times as many.
  long long jbig2MaxPixels = 1LL << 30;
  // Pixel samples that the captured-image records of one page hold together
  // (24 bytes each); records past it keep their boxes without samples.
  long long capturePixelBudget = 1LL << 22;
  // Image records and shape records of one page past which page analysis
  // shows the page as one picture of its raster (rebuilding it from that
  // many pieces would not give an editable slide): the records' own colours
  // are then never read, and the capture lets them go.
  size_t editablePageMaxImages = 100;
  size_t editablePageMaxShapes = 1000;
  // Segments and dots that the strokes of one page under matrices that
  // stretch one way more than another are laid out in, each dash one
  // segment of the slide's XML; past it such a stroke is written as it was
  // captured.
  long long penStrokeMaxPiecesPerPage = 1LL << 17;
  // Steps of table detection on one page: the pairwise tests of rules and
  // segments, the merging of grid points and the tracing of outlines and
  // cells, which grow with the square and the cube of what the page draws.
  // Past it the page gets no tables.
  long long tableMaxWorkSteps = 1LL << 23;
  // Pixels of one picture that page analysis draws (a group of shapes, a
  // lone shape, a filled shape); a larger picture is not made.
  long long pictureMaxPixels = 1LL << 26;
  // Tests of a stroke's segments against the edges of the clip paths it was
  // painted under (segments times edges), by the two steps that read them.
  // Asking whether the clip paths cut a stroke tests a box per segment, and
  // past its bound one box over the whole stroke decides; cutting a thin
  // line's outline to the clip paths finds and sorts the crossings of
  // every segment with every edge, several times the work of a test, and
  // past its tenth as many tests keeps the outline whole.
  long long clipStrokeMaxSegmentEdgeTests = 200000;
  long long clipCutMaxSegmentEdgeTests = 20000;
  // Resource dictionaries nested inside each other (forms, patterns) that
  // the PostScript device walks for fonts before the first page.
  int psResourceScanMaxDepth = 64;
  // Page, paper and box values of PostScript output, in points, before
  // they become ints.
  int psMaxPageCoordinate = 1 << 24;
  // Decoded object streams kept parsed by one document, least recently
  // used dropped first: at most this many, and together at most this many
  // decoded bytes (the one in use is kept whatever its size).
  int objectStreamCacheMaxStreams = 16;
  long long objectStreamCacheMaxBytes = 16LL << 20;
  // Bytes the work files of object streams leave free on their disk: they
  // only spare decoding a stream again, and the package and the pictures
  // of the conversion need the room.
  long long objectStreamWorkReserveBytes = 64LL << 20;
  // Decoded object streams kept in memory past the cache's bound when the
  // work file has no room for them: pages that alternate between streams
  // would otherwise decode one again for almost every page.
  long long objectStreamHeldMaxBytes = 64LL << 20;
  // Fonts one document keeps built for its pages, least recently used
  // dropped first.
  int fontCacheMaxFonts = 256;
  // Shape segments, rules and boxes of small images that the rasterizing
  // device records on one page; past it paths and images are drawn without
  // being recorded.
  long long captureMaxRecords = 1LL << 18;
  // Dash pieces that the dashed strokes of one page may cut; past it a
  // dashed stroke is drawn solid.
  long long dashMaxPiecesPerPage = 1LL << 21;
  // Pixels of a tiling cell that the rasterizing device draws once and
  // copies to its tiles; a larger cell is drawn tile by tile.
  long long tilingCellMaxPixels = 1LL << 22;
  // Bytes of the page raster past which the rasterizing device draws no
  // form seen through as a whole on rasters of its own, and the pixels such
  // forms and their masks may draw on one page, in pages; past them a form
  // is drawn as any other.
  long long seeThroughMaxRasterBytes = 1LL << 25;
  int seeThroughMaxPagesPerPage = 8;
  // Masks of see-through forms drawn over all their clip's pixels to be
  // kept for the paints through them, on one page.
  int keptMaskMaxDrawsPerPage = 8;
  // Bytes of the backdrops that the open knockout groups of a page keep;
  // past it a group is drawn as any other.
  long long knockoutMaxBackdropBytes = 1LL << 25;
  // Bytes of one cached Type 3 glyph image; glyphs of a larger box are
  // drawn without the cache.
  int type3MaxGlyphCacheBytes = 1 << 16;
  // Compact-font charstrings written as Type 1 ones for PostScript output:
  // subroutine calls expanded inside each other, bytes of one written
  // glyph (a glyph over it is written empty, with its width), tokens read
  // while one program is written (later glyphs are written empty), and
  // charstring bytes of one written CID font.
  int cffSubrMaxDepth = 10;
  int cffCharstringMaxBytes = 65535;
  long long cffConversionMaxTokens = 1LL << 26;
  long long cffProgramMaxBytes = 1LL << 28;
  // Pairs of blocks, or of lines of one block, that one step of the text
  // layout of a page compares (text columns, free space beside blocks,
  // flows): past it each block meets fewer neighbours than its usual
  // window. Pages of up to some 8,000 blocks are laid out exactly.
  long long textLayoutMaxPairSteps = 1LL << 22;
  // Pieces a dash pattern may cut one stroke into within view; a wide
  // stroke fills each piece as a polygon of its own. Past it the stroke is
  // drawn solid.
  int strokeMaxDashPieces = 1 << 20;
  // Tokens of Type 3 glyph procedures that the text of one page reads to
  // learn which glyphs show pictures, of one glyph's procedure (with the
  // forms it draws), and forms nested in one another there: past them the
  // glyph is taken to show none.
  long long glyphPictureMaxTokensPerPage = 1LL << 22;
  int glyphPictureMaxTokens = 1 << 15;
  int glyphPictureMaxFormDepth = 4;
};

inline Limits engineLimits;
