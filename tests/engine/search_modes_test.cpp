// Whole search commands computed the reference way, fast on one thread and
// fast on several threads (also with a column cache too small for the
// window) must leave the same history, fit and host calls, to the bit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/candidate_search.h"
#include "engine/packed_extended.h"
#include "search_cases.h"

namespace {

struct ModeCase {
  const char *name;
  SearchOptions options;
};

std::vector<ModeCase> FastModes(int rows) {
  SearchOptions single;
  single.threads = 1;
  SearchOptions parallel;
  parallel.threads = 4;
  parallel.parallelMinWork = 0;  // small data on every thread too
  SearchOptions smallCache = parallel;
  smallCache.threads = 2;
  smallCache.columnBudgetBytes = 5 * (rows + 1) * sizeof(PackedExtended);  // five columns of the window
  return {{"fast, one thread", single}, {"fast, four threads", parallel}, {"fast, small cache", smallCache}};
}

class SearchModesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SearchSettings() = SearchOptions{};
    SetHost(nullptr);
    ResetModelState();
  }

  static std::string Run(const SearchOptions &options, const DataSet &d, SearchKind kind, int escAt) {
    SearchSettings() = options;
    return RunSearchCase(d, kind, escAt);
  }

  // The reference run, then every fast mode, compared whole.
  static void ExpectSameInEveryMode(const SearchCase &c, SearchKind kind, int escAt, int rows) {
    SearchOptions reference;
    reference.mode = SearchMode::Reference;
    const std::string expected = Run(reference, c.data, kind, escAt);
    for (const ModeCase &mode : FastModes(rows)) {
      const std::string got = Run(mode.options, c.data, kind, escAt);
      EXPECT_TRUE(got == expected) << c.name << ", " << mode.name << ", search " << static_cast<int>(kind)
                                   << ", Esc at " << escAt << "\n--- reference\n"
                                   << expected.substr(0, 3000) << "\n--- got\n"
                                   << got.substr(0, 3000);
    }
  }
};

constexpr int kRows = 24;

TEST_F(SearchModesTest, WholeSearchesGiveTheSameHistoryInEveryMode) {
  for (const SearchCase &c : SearchCases(kRows))
    for (SearchKind kind : {SearchKind::AutoFit, SearchKind::AutoExpand, SearchKind::AutoReduce})
      ExpectSameInEveryMode(c, kind, -1, kRows);
}

TEST_F(SearchModesTest, EscAfterTheKthCandidateStopsAtTheSameModel) {
  const std::vector<SearchCase> cases = SearchCases(kRows);
  for (const SearchCase &c : cases) {
    // Within the first window, at its end, in a later term or loop.
    for (int k : {1, 37, 300, 700}) ExpectSameInEveryMode(c, SearchKind::AutoFit, k, kRows);
    ExpectSameInEveryMode(c, SearchKind::AutoExpand, 90, kRows);
  }
}

// Thousands of rows: the candidates go in groups over several row blocks and
// the refits and term preparations split their row loops into pieces on
// several threads, which small cases never reach. One thread against four.
TEST_F(SearchModesTest, LargeDataGivesTheSameHistoryOnOneThreadAndOnFour) {
  constexpr int kLargeRows = 9001;
  SearchOptions single;
  single.threads = 1;
  SearchOptions parallel;
  parallel.threads = 4;
  int compared = 0;
  for (const SearchCase &c : SearchCases(kLargeRows)) {
    if (c.name != "L2 test set" && c.name != "L1 no intercept" && c.name != "signed x") continue;
    ++compared;
    const std::string expected = Run(single, c.data, SearchKind::AutoFit, -1);
    EXPECT_TRUE(Run(parallel, c.data, SearchKind::AutoFit, -1) == expected) << c.name;
    EXPECT_NE(expected.find("model 2 "), std::string::npos) << c.name << ": nothing stored";
  }
  EXPECT_EQ(compared, 3);  // a renamed case would otherwise drop out unseen
}

// The comparison is worth something only if the runs find and store models.
TEST_F(SearchModesTest, TheCasesStoreImprovements) {
  int stored = 0, cases = 0;
  for (const SearchCase &c : SearchCases(kRows)) {
    RunSearchCase(c.data, SearchKind::AutoFit);
    stored += Model.HistCount > 1 ? 1 : 0;
    ++cases;
  }
  EXPECT_GE(stored, cases - 2);
}

}  // namespace
