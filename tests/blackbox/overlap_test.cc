// Many runs at once against one board, as on a multi-node system: no update
// may be lost, no door may get two records, and the graph is always whole.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/screen_text.h"
#include "support/zeb_fixture.h"

namespace zeb::testing {
namespace {

using OverlapTest = ZebTest;

constexpr int kWorkers = 8;
constexpr int kRounds = 120;
constexpr int kSharedDoors = 4;

struct Tally {
  std::map<std::string, int> expected;  // door -> INs since its last RESET
  int runs = 0;
  std::vector<std::string> failures;
};

std::map<std::string, int> AccessesInLog(const std::string& log, std::vector<std::string>* duplicates) {
  std::map<std::string, int> accesses;
  for (std::size_t at = 0; at + 41 <= log.size(); at += 41) {
    const std::string name = log.substr(at, log.find('\0', at) - at);
    const int count = static_cast<unsigned char>(log[at + 26]) | (static_cast<unsigned char>(log[at + 27]) << 8);
    if (accesses.count(name)) duplicates->push_back(name);
    accesses[name] = count;
  }
  return accesses;
}

TEST_F(OverlapTest, ConcurrentRunsLoseNothing) {
  WriteFile("ZEB.CF", PlainSettings("100", 'A'));
  Tally tally;
  std::mutex mutex;
  const auto worker = [&](int w) {
    std::mt19937 random(static_cast<unsigned>(w) * 7919u + 1u);
    std::map<std::string, int> mine;  // this worker's share of the shared doors, and its own door
    const std::string own = "Own" + std::to_string(w);
    int own_count = 0;
    int runs = 0;
    std::vector<std::string> failures;
    const auto run = [&](const std::vector<std::string>& args) {
      const ProcessResult result = Zeb(args);
      ++runs;
      if (result.exit_code != 0 || !result.standard_error.empty()) {
        std::ostringstream what;
        what << args[0] << " " << args[1] << ": exit " << result.exit_code << " " << result.standard_error;
        failures.push_back(what.str());
      }
    };
    for (int round = 0; round < kRounds; ++round) {
      const std::string door = "Door" + std::to_string(random() % kSharedDoors);
      run({door, "IN"});
      ++mine[door];
      run({door, "OUT", random() % 8 == 0 ? "" : "NOGRAPH"});
      if (round % 5 == 0) {
        run({own, "IN"});
        ++own_count;
      }
      if (round % 17 == 16) {
        run({own, "RESET", random() % 2 ? "NOGRAPH" : ""});
        own_count = 0;
      }
    }
    mine[own] = own_count;
    std::lock_guard<std::mutex> hold(mutex);
    for (const auto& [door, count] : mine) tally.expected[door] += count;
    tally.runs += runs;
    tally.failures.insert(tally.failures.end(), failures.begin(), failures.end());
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) threads.emplace_back(worker, w);
  for (std::thread& thread : threads) thread.join();

  EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " failed runs, first: " << tally.failures[0];
  std::vector<std::string> duplicates;
  const std::map<std::string, int> in_log = AccessesInLog(ReadFile("ZEB.CFL"), &duplicates);
  EXPECT_TRUE(duplicates.empty()) << "door with two records: " << duplicates.front();
  EXPECT_EQ(ReadFile("ZEB.CFL").size() % 41, 0u);
  for (const auto& [door, count] : tally.expected) {
    SCOPED_TRACE(door);
    const auto found = in_log.find(door);
    EXPECT_EQ(found == in_log.end() ? 0 : found->second, count);
  }
  for (const auto& [door, count] : in_log) EXPECT_TRUE(tally.expected.count(door)) << "unknown door " << door;

  // The graph last written is one whole screen: heading, two lines per door
  // listed, closing line.
  const std::string graph = ReadFile("graph.ans");
  ASSERT_EQ(graph.rfind("Tallyvane ver 1.04\r\n", 0), 0u);
  ASSERT_GE(graph.size(), 3u);
  EXPECT_EQ(graph.substr(graph.size() - 3), " \r\n");
  std::size_t lines = 0;
  for (std::size_t at = graph.find("\r\n"); at != std::string::npos; at = graph.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ((lines - 5) % 2, 0u) << lines << " lines";
  EXPECT_LE((lines - 5) / 2, tally.expected.size());
  std::cout << "[ overlap  ] " << kWorkers << " processes at once, " << tally.runs << " runs\n";
}

}  // namespace
}  // namespace zeb::testing
