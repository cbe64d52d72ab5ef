// The graph screen: title, heading, two lines per listed door, closing line.
//
// Colour strings go in front of the texts they colour, so columns are lined
// up by byte counts: a text left-justified in a width is followed by spaces up
// to that many bytes, and one longer than the width is written whole. The
// figures label [a/mu] carries five colour strings; its width adds the scan
// lengths of those strings so that it takes name_width + 1 visible columns
// once the escape sequences take none. Bars are bar_width cells of the code
// page 437 half blocks 0xDC (accesses) and 0xDF (minutes), spaces where a bar
// has ended. Every LF of the finished text, whether from the layout, a colour
// string or a door name, is written as CR LF.
#ifndef ZEB_GRAPH_GRAPH_WRITER_H_
#define ZEB_GRAPH_GRAPH_WRITER_H_

#include <string>

#include "doorlog/door_record.h"
#include "graph/display_settings.h"
#include "graph/ranking.h"

namespace zeb {

// The complete graph file bytes: the listed doors of `ranking`, in ranked
// order, drawn from the records the ranking read.
std::string BuildGraph(const DisplaySettings& settings, const Ranking& ranking);

}  // namespace zeb

#endif  // ZEB_GRAPH_GRAPH_WRITER_H_
