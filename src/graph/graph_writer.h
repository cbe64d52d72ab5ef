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

#include <cstdint>
#include <functional>
#include <string>

#include "doorlog/door_record.h"
#include "graph/display_settings.h"
#include "graph/ranking.h"

namespace zeb {

// Reads the record with the given number afresh from the log; a missing or
// torn record reads as zero-completed.
using RecordReader = std::function<DoorRecord(std::uint32_t record_number)>;

// The complete graph file bytes. Calls `read_record` once for each listed
// door, in ranked order.
std::string BuildGraph(const DisplaySettings& settings, const Ranking& ranking,
                       const RecordReader& read_record);

}  // namespace zeb

#endif  // ZEB_GRAPH_GRAPH_WRITER_H_
