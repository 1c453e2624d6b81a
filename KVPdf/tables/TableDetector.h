// Table detection: the ruling lines and boxes captured while a page was
// painted become the page's tables, with their cells, spans, fills and the
// text lines that lie in each cell.
#pragma once

#include <vector>

#include "document/CaptureRecords.h"
#include "StopCheck.h"

class EngineSettings;
class KVPdf;
class KVPdfPage;

// Detects the tables of one page from its captured rules (capture units:
// points from the top-left corner, y down) and appends them to the page's
// tables. Rules that only repeat a box's sides or are too small get kind 0
// in the captured list itself; the list's order is the paint order.
//
// The page's text lines whose top-left corner lies strictly inside a cell
// move into that cell (one cell each: the smallest that holds it; the row
// pieces of a cell that spans rows share its lines) and leave the page's
// texts, staying owned by the page. A line whose words run on into other
// cells is first replaced by its pieces, one per cell, with their link
// pieces. Each cell edge is bordered only by a line the page draws along
// it (a thin rule, a stroked box's side or a stroked path). Stroked paths that only draw a table's
// border (one-segment paths along a border the table draws) leave the page's
// paths; a line inside a cell stays. Outlines that fail validation, and
// grids none of whose cells takes a text line, stay in the page's tables
// with accepted false and no cells.
//
// The work is bounded by engineLimits.tableMaxWorkSteps: past it the page
// gets no tables, its lines and paths stay as they were, one error is
// reported and the result is false.
//
// stopCheck, when given, is the conversion's stop request, asked as the work
// goes on: once it answers true the detection ends as above, but quietly
// (the page is being thrown away).
bool detectTables(const std::vector<CapturedRule>& capturedRules, KVPdfPage* page,
                  const StopCheck& stopCheck = nullptr);

// detectTables over the settings' captured rules and the page at pageIndex
// of the model; nothing happens without such a page.
void detectPageTables(const EngineSettings& settings, KVPdf* model, int pageIndex,
                      const StopCheck& stopCheck = nullptr);
