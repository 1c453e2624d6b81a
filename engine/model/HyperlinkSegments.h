// Hyperlinks on the text of a page: the lines of the page put in reading
// order and cut into plain and linked pieces where URI links cross them.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "model/PageRecords.h"

class KVPdf;
class KVPdfText;

// Sorts the lines of the page (baseline truncated toward zero, then left
// edge; equal lines keep their order) and cuts every line that a URI link
// record with a clickable target (isClickableLinkTarget) crosses into link
// segments; a link to any other target cuts nothing, so its text stays
// plain in every writer. The cut: a line written left to right whose
// words are found in its text at the words whose middles lie within the
// link's rectangle, any other line by character positions estimated from
// the line's mean character width. The pieces of a line never overlap;
// joined, they give the line's text. A line receives segments only when at
// least one of them is a link, and then its hasLink flag is set.
void attachPageHyperlinks(KVPdf* model, int pageIndex);

// Gives each word of the page that a go-to or URI record's rectangle holds
// (with 10 points of slack left and right and 1 above and below) the
// record's position in the page's link list as its link index.
void assignSubTextLinks(KVPdf* model, int pageIndex);

// The same for the words of one line (a line of the page, a floating line or
// a line of a table cell) against the page's links. Where several records
// hold a word, the last one in the list wins.
void assignLineLinks(const std::vector<LinkRecord>& links, KVPdfText* line);

// Where each word of a line lies in the line's wide text, as [begin, end)
// character ranges: found in order, each after the one before. False when a
// word is empty or cannot be found (text reordered for right-to-left runs),
// or for a line that is not written left to right.
bool locateWords(const KVPdfText& line, std::vector<std::pair<size_t, size_t>>* spans);
