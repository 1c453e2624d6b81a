// What a page draws for its text, such as the underline of a link or the
// stroke through struck-out words, read against the words it belongs to.
#pragma once

class KVPdfPage;

// Removes from the page's paths each thin straight line drawn for words that
// opaque paint covers afterwards: a line along a run of such words of a
// level or upright line, within the run's length and in the band from the
// words' tops to a little below their boxes, no thicker than a quarter of
// their size. The paint that covers the words covers what was drawn for
// them, so the line is not drawn over it. Lines of words that show, of
// words merely drawn invisibly and of slanted lines are kept, and so is a
// line that reaches past the covered words, and one that lies within a rule
// the page painted after that paint (page.rulesOverCovers): it lies on top.
void dropCoveredTextDecorations(KVPdfPage& page);
