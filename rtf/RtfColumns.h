// The column finder of the rich-text writer: how the text lines of a page
// sit in columns. Lines that lie side by side form groups (a line standing
// over another joins it only when they share most of their height); a group's
// columns come from its lines' horizontal extents; a group whose columns
// line up with the layout before continues it, otherwise it opens a new
// layout. The finder rewrites the page it is given (the writer gives it a
// copy): it sets each line's layout, column and flags, moves tall narrow
// lines and lines that fit no column to floatingTexts, and rebuilds texts
// in reading order, layout by layout and column by column, each line once.
//
// The work is linear in the page's lines apart from a sort: groups hold at
// most 61 lines and layouts at most 50 columns (a group with more has the
// rest merged into its last column).
#pragma once

class KVPdfPage;
class KVPdfText;

void findPageColumns(KVPdfPage* page);

// Points in a centimetre, as the writer measures page sizes and margins.
const double kPointsPerCm = 28.346;

// Page margins in cm (kPointsPerCm points per cm) from the page's lines; the
// defaults (2.5 top and left, 1.5 right and bottom) for a page without lines.
double pageTopMargin(const KVPdfPage* page);
double pageLeftMargin(const KVPdfPage* page);
double pageRightMargin(const KVPdfPage* page);
double pageBottomMargin(const KVPdfPage* page);

// True when a line on line's baseline (within 1 point, going forward from
// line in texts) fits none of the first count columns of the page's
// regionColumnLeft and regionColumnRight; true for a count of 0. Only the
// edges of those count columns are read.
bool lineOutsideColumns(const KVPdfPage* page, const KVPdfText* line, int count);
