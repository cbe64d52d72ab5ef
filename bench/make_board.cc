// Writes a benchmark board: DIR/ZEB.CF, the display settings of a typical
// board (20 rows, ranked by minutes, colour strings with escape markers),
// and DIR/ZEB.CFL with DOORS records. The last record is always the door
// "Chess" and no visit is open anywhere, so "zeb Chess OUT" leaves the log
// as it is and can be run again and again on the same board.
//
//   make_board DIR DOORS
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "doorlog/door_record.h"

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

std::string Settings(const std::string& directory) {
  // "^" stands for ESC and "~" ends each colour string.
  return directory + "/DOORSTAT.ANS    the graph file\r\n"
         "20              most doors listed\r\n"
         "M               M ranks by minutes used\r\n"
         "~               terminator\r\n"
         "^               escape marker\r\n"
         "^[0;1;37m~      heading, title, brackets\r\n"
         "^[0;1;36m~      door names\r\n"
         "^[0;1;33m~      times accessed\r\n"
         "^[0;32m~        last used\r\n"
         "^[0;1;35m~      average minutes\r\n"
         "^[0m~           closing\r\n";
}

// Names of up to 20 characters, all different: a word and a number.
std::string DoorName(std::size_t index) {
  static const char* const kWords[] = {"Star Traders", "Trivia", "Hangman", "Trade Wars", "LORD",
                                       "Usurper", "Pit", "Barren Realms", "Lemonade", "Solar Realms"};
  return std::string(kWords[index % 10]) + " " + std::to_string(index);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_board DIR DOORS\n");
    return 2;
  }
  const std::string directory = argv[1];
  const long doors = std::atol(argv[2]);
  if (doors < 1) {
    std::fprintf(stderr, "make_board: DOORS must be at least 1\n");
    return 2;
  }

  std::mt19937 random(static_cast<unsigned>(doors));
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> accesses(1, 400);
  std::uniform_int_distribution<int> minutes(1, 90);
  std::string log;
  log.reserve(static_cast<std::size_t>(doors) * zeb::kRecordSize);
  for (long i = 0; i < doors; ++i) {
    const bool last = i == doors - 1;
    zeb::DoorRecord record = zeb::NewRecord(last ? "Chess" : DoorName(static_cast<std::size_t>(i)));
    // Many doors were tried once and left at once; they all rank alike.
    if (kind(random) < 3 && !last) {
      record.times_accessed = 1;
    } else {
      record.times_accessed = static_cast<std::uint16_t>(accesses(random));
      record.total_seconds = static_cast<std::uint32_t>(record.times_accessed) * 60u *
                             static_cast<std::uint32_t>(minutes(random));
    }
    record.SetLastUsed(zeb::DateText(2026, 1 + kind(random), 1 + 2 * kind(random)));
    const zeb::RecordBytes bytes = zeb::EncodeRecord(record);
    log.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  if (!WriteFile(directory + "/ZEB.CF", Settings(directory)) || !WriteFile(directory + "/ZEB.CFL", log)) {
    std::fprintf(stderr, "make_board: cannot write into %s\n", directory.c_str());
    return 1;
  }
  return 0;
}
