// Text lines cut where the cells of a table divide them.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class KVPdfText;

// The pieces of line that begin at the words firstWords names (ascending
// word positions; each piece runs to the next one, the last to the line's
// end; position 0 is implied). Each piece is a line of its own: the words,
// their part of the text (the gaps between pieces dropped), their box
// along the line (the first piece keeps the line's left edge, the last its
// right edge), the style of its first word and its part of the line's link
// pieces. Empty when the line cannot be cut by its words (a turned line,
// words not found in its text) or when no cut lies inside it.
std::vector<std::unique_ptr<KVPdfText>> cutLineAtWords(const KVPdfText& line, const std::vector<size_t>& firstWords);
