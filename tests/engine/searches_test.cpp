#include "engine/searches.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "engine/candidate_search.h"
#include "engine/coefficient_stats.h"
#include "engine/model_history.h"
#include "engine/number_format.h"
#include "engine/regression.h"
#include "engine/term_library.h"
#include "engine_fixture.h"

namespace {

// Records what a search shows; Esc arrives on a chosen message pump.
struct FakeHost : UiHost {
  std::vector<std::string> log;  // the calls that matter for order
  std::vector<std::string> status;
  std::vector<std::string> prompts;
  std::vector<std::pair<double, double>> progress;
  std::vector<int> reloads;
  int pumps = 0;
  int escAtPump = -1;
  int autoFitClicks = 0;
  bool runAutoFitOnClick = false;
  bool failShowStatisticsOnce = false;
  // Custom-Reduce's check list.
  std::vector<std::string> offered;
  std::vector<bool> ticks;
  bool answerOk = true;

  void EnableUi(bool idle) override { log.push_back(idle ? "idle" : "busy"); }
  void ShowProgress(double done, double total) override { progress.emplace_back(done, total); }
  void SetStatusText(const std::string &t) override { status.push_back(t); }
  void SetEscPromptText(const std::string &t) override { prompts.push_back(t); }
  void ProcessMessages() override {
    if (++pumps == escAtPump) Model.EscPressed = true;
  }
  void ShowStatistics() override {
    log.push_back("statistics");
    if (failShowStatisticsOnce) {
      failShowStatisticsOnce = false;
      throw std::bad_alloc();
    }
  }
  void FillHistoryGrid() override { log.push_back("history " + std::to_string(Model.HistCount)); }
  void ReloadModel(int id) override {
    log.push_back("reload " + std::to_string(id));
    reloads.push_back(id);
    UiHost::ReloadModel(id);
  }
  void EnableAutoExpand() override { log.push_back("expand on"); }
  void ShowReduceCommands() override { log.push_back("reduce shown"); }
  void InformationBox(const std::string &t) override { log.push_back("info " + t); }
  void ErrorBox(const std::string &t) override { log.push_back("error " + t); }
  bool ChooseTermsToRemove(const std::vector<std::string> &labels, std::vector<bool> &ticked) override {
    offered = labels;
    ticked = ticks;
    return answerOk;
  }
  void ClickAutoFit() override {
    log.push_back("autofit");
    ++autoFitClicks;
    if (runAutoFitOnClick) AutoFit();
  }
  bool Logged(const std::string &entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
  bool StatusShown(const std::string &prefix) const {
    return std::any_of(status.begin(), status.end(), [&](const std::string &s) { return s.rfind(prefix, 0) == 0; });
  }
};

class SearchTest : public EngineTest {
 protected:
  FakeHost host;
  void SetUp() override {
    EngineTest::SetUp();
    SetHost(&host);
  }
  void Open(const DataSet &d) { OpenDataSetAsPlaced(d); }
};

// y = 3 + 2 ln x on x = 1..20.
DataSet LogData(std::vector<int> terms = {0}, int level = 2) {
  DataSet d;
  d.x = Range(1, 20);
  for (Extended x : d.x) d.y.push_back(3 + 2 * std::log(x));
  d.terms = terms;
  d.level = level;
  return d;
}

constexpr int kLnIndex[] = {80, 144, 227};  // ln x in the fast, medium and high library

// y = 1 + 2 x + 10 ln x + a little noise, with terms x, x^(1/2) (weak, p 0.64),
// ln x and x^3 (weak, p 0.58).
DataSet ReduceData() {
  DataSet d;
  d.x = Range(1, 30);
  for (int i = 1; i <= 30; ++i)
    d.y.push_back(1 + 2 * i + 10 * std::log(static_cast<Extended>(i)) + 0.4L * std::sin(7.0L * i));
  d.terms = {0, 26, kLnIndex[2], 2};
  return d;
}

TEST_F(SearchTest, AutoFitFindsTheLogarithmAtEveryLevel) {
  for (int level = 0; level <= 2; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    host = FakeHost{};
    Open(LogData({0}, level));
    AutoFit();
    const ModelState &m = Model;
    EXPECT_EQ(m.TermFuncs[2][1], kLnIndex[level]);
    EXPECT_GT(m.RSquared, 1 - 1e-15L);
    // Position 2 is the last of a two-term model: every gain of loop 1 is stored.
    EXPECT_GE(m.HistCount, 2);
    for (int k = 2; k <= m.HistCount; ++k) EXPECT_GT(m.HistRSquared[k], m.HistRSquared[k - 1]);
    EXPECT_EQ(host.reloads.back(), m.HistCount);
    EXPECT_EQ(m.CurrentModelId, m.HistCount);
    EXPECT_EQ(m.HistFuncs[2][1][m.HistCount], kLnIndex[level]);
    EXPECT_FALSE(m.Cancelled);
    EXPECT_EQ(host.log.front(), "busy");
    EXPECT_EQ(host.log.back(), "idle");
    // The reloaded model is shown: its statistics follow the reload.
    const auto reload = std::find(host.log.begin(), host.log.end(), "reload " + std::to_string(m.HistCount));
    ASSERT_NE(reload, host.log.end());
    EXPECT_EQ(*(reload + 1), "statistics");
    EXPECT_TRUE(host.Logged("expand on"));
    EXPECT_TRUE(host.Logged("reduce shown"));
    EXPECT_FALSE(host.Logged("info Search aborted by user."));
  }
}

TEST_F(SearchTest, AutoFitStatusTextsAndProgress) {
  Open(LogData({0}, 0));
  AutoFit();
  ASSERT_GE(host.status.size(), 4u);
  EXPECT_EQ(host.status[0], "**** Loop 1 **** ");
  EXPECT_EQ(host.prompts[0], "Press [Esc] to Cancel the 1st loop");
  EXPECT_EQ(host.prompts[1], "Press [Esc] to Cancel the 2nd loop");
  EXPECT_EQ(host.status[1].rfind("Searching ... [1/1]; R-Squared = ", 0), 0u) << host.status[1];
  // Window -16..124 of the fast library: 141 candidates from 0 % to 100 %.
  ASSERT_EQ(host.progress.size() % 141, 0u);
  EXPECT_EQ(host.progress[0], std::make_pair(0.0, 1.0));
  EXPECT_EQ(host.progress[140], std::make_pair(1.0, 1.0));
  EXPECT_DOUBLE_EQ(host.progress[1].first, 1.0 / 140);
  EXPECT_EQ(host.pumps, static_cast<int>(host.progress.size()));
}

TEST_F(SearchTest, AutoFitWithoutImprovementEndsAfterLoopOne) {
  // An exact line on x = +-1: nothing can beat R-squared 1 strictly.
  Open({{-1, 1, -1, 1, -1, 1}, {1, 5, 1, 5, 1, 5}});
  ASSERT_EQ(Model.RSquared, 1);
  AutoFit();
  EXPECT_TRUE(host.StatusShown("**** Loop 1"));
  EXPECT_FALSE(host.StatusShown("**** Loop 2"));
  EXPECT_EQ(Model.HistCount, 1);
  EXPECT_EQ(host.reloads, std::vector<int>{1});
  EXPECT_EQ(Model.TermFuncs[2][1], 0);
}

TEST_F(SearchTest, AutoFitStoresLoopOneGainsBeforeTheLastPositionAtTheEnd) {
  // y = 3 + 2 ln x + 5 x^2 with terms x and x^2: only position 2 gains (x ->
  // ln x), in loop 1, where no store follows; the run stores the result.
  DataSet d = LogData({0, 1});
  for (std::size_t i = 0; i < d.y.size(); ++i) d.y[i] += 5 * d.x[i] * d.x[i];
  Open(d);
  AutoFit();
  const ModelState &m = Model;
  EXPECT_EQ(m.HistCount, 2);
  EXPECT_EQ(m.HistFuncs[2][1][2], kLnIndex[2]);
  EXPECT_EQ(m.HistFuncs[3][1][2], 1);
  EXPECT_EQ(host.reloads, std::vector<int>{2});
  EXPECT_TRUE(host.Logged("history 2"));  // stored before the list is rebuilt
  EXPECT_EQ(m.TermFuncs[2][1], kLnIndex[2]);
  EXPECT_GT(m.RSquared, 1 - 1e-15L);
}

TEST_F(SearchTest, EscInLoopOneAfterAnUnstoredGainStoresAndReloadsIt) {
  // An earlier model reloaded, then Esc after a gain that loop 1 held unstored:
  // the gain is stored and shown, not dropped for the start model.
  DataSet d = LogData({0, 1});
  for (std::size_t i = 0; i < d.y.size(); ++i) d.y[i] += 5 * d.x[i] * d.x[i];
  Open(d);
  Model.TermFuncs[3][1] = 2;  // model 2: x and x^3
  FillTermColumn(3);
  FitModel(true);
  AddToHistory();
  ASSERT_TRUE(ReloadStoredModel(1));
  host.escAtPump = 300;  // position 2, after ln x (candidate 244) was accepted
  AutoFit();
  const ModelState &m = Model;
  EXPECT_TRUE(m.Cancelled);
  ASSERT_EQ(m.HistCount, 3);
  EXPECT_EQ(m.HistFuncs[2][1][3], kLnIndex[2]);
  EXPECT_EQ(m.HistFuncs[3][1][3], 1);
  EXPECT_TRUE(host.Logged("history 3"));  // stored before the list is rebuilt
  EXPECT_EQ(host.reloads, std::vector<int>{3});
  EXPECT_EQ(m.CurrentModelId, 3);
  EXPECT_EQ(m.TermFuncs[2][1], kLnIndex[2]);
  EXPECT_EQ(m.RSquared, m.HistRSquared[3]);
  EXPECT_GT(m.HistRSquared[3], m.HistRSquared[1]);
  EXPECT_EQ(host.log.back(), "info Search aborted by user.");
}

// Notes the best R-squared at the start of every loop of AutoFit.
struct LoopHost : FakeHost {
  std::vector<Extended> loopStart;
  void SetStatusText(const std::string &t) override {
    FakeHost::SetStatusText(t);
    if (t.rfind("**** Loop", 0) == 0) loopStart.push_back(Model.BestRSquared);
  }
};

// Curves that no library function matches, so that AutoFit needs several
// loops whose gains shrink below 1e-3 before they vanish.
DataSet SlowData(int curve) {
  DataSet d;
  d.x = Range(1, 30);
  d.level = 0;
  for (Extended x : d.x)
    d.y.push_back(curve == 0 ? 1 / (1 + x) + 0.01L * std::sin(3 * x) : std::exp(-(x - 15) * (x - 15) / 50));
  d.terms = curve == 0 ? std::vector<int>{0, 1, 2} : std::vector<int>{0, 1, 2, 3};
  return d;
}

TEST_F(SearchTest, AutoFitLoopsWhileALoopGainsMoreThan1e7) {
  for (int curve = 0; curve <= 1; ++curve) {
    SCOPED_TRACE("curve " + std::to_string(curve));
    LoopHost loops;
    SetHost(&loops);
    Open(SlowData(curve));
    AutoFit();
    std::vector<double> best;  // per loop, as doubles: start of loop 1, end of every loop
    for (Extended r : loops.loopStart) best.push_back(static_cast<double>(r));
    best.push_back(static_cast<double>(Model.BestRSquared));
    const std::size_t n = best.size() - 1;
    auto gain = [&](std::size_t loop) {
      return static_cast<Extended>(best[loop]) - static_cast<Extended>(best[loop - 1]);
    };
    ASSERT_GE(n, 3u) << "the data no longer need three loops";
    bool smallGain = false;
    for (std::size_t k = 1; k < n; ++k) {
      EXPECT_GT(gain(k), 1e-7L) << "loop " << k << " ended the run too late";
      smallGain = smallGain || gain(k) < 1e-3L;
    }
    EXPECT_LE(gain(n), 1e-7L) << "loop " << n << " should not have been the last";
    ASSERT_TRUE(smallGain) << "the data no longer have a gain below 1e-3 that goes on";
    // Loop 2 on stores every gain: the run ends on its best model.
    EXPECT_EQ(Model.HistRSquared[Model.HistCount], Model.BestRSquared);
    EXPECT_EQ(loops.reloads.back(), Model.HistCount);
  }
}

// The term whose design column holds a candidate instead of its accepted
// function: the one being searched (0 when none differs).
int TermUnderSearch() {
  const ModelState &m = Model;
  for (int j = 2; j <= m.TermCount; ++j)
    for (int i = 1; i <= m.ObsCount; ++i)
      if (m.Design[i][j] != TermValue(m.TermFuncs[j][1], m.VarData[i][2])) return j;
  return 0;
}

struct OrderHost : FakeHost {
  std::vector<std::vector<int>> visits;  // per loop, the terms in the order searched
  void SetEscPromptText(const std::string &t) override {
    FakeHost::SetEscPromptText(t);
    visits.emplace_back();
  }
  void ProcessMessages() override {
    FakeHost::ProcessMessages();
    const int term = TermUnderSearch();
    auto &loop = visits.back();
    if (term != 0 && (loop.empty() || loop.back() != term)) loop.push_back(term);
  }
};

TEST_F(SearchTest, HeuristicOrderVisitsTheTermsInTheDrawnOrderInEveryLoop) {
  // Only the reference computation writes each candidate into Design, where
  // the probe sees it; the fast one visits the same terms in the same order
  // (search_modes_test compares whole runs).
  SearchSettings().mode = SearchMode::Reference;
  struct Restore {
    ~Restore() { SearchSettings() = SearchOptions{}; }
  } restore;
  // The order is drawn from the clock: run until it is not the plain one.
  for (int attempt = 0; attempt < 30; ++attempt) {
    OrderHost order;
    SetHost(&order);
    Open(SlowData(1));
    Model.UseHeuristics = true;
    AutoFit();
    const ModelState &m = Model;
    std::vector<int> drawn;
    for (int t = 2; t <= m.TermCount; ++t) drawn.push_back(m.ShuffleOrder[t - 1] + 1);
    ASSERT_GE(order.visits.size(), 2u);
    for (std::size_t loop = 0; loop < order.visits.size(); ++loop)
      EXPECT_EQ(order.visits[loop], drawn) << "loop " << loop + 1;
    if (!std::is_sorted(drawn.begin(), drawn.end())) return;
  }
  FAIL() << "30 draws in a row gave the plain order";
}

TEST_F(SearchTest, FruitlessAutoFitAfterAReloadKeepsTheReloadedModel) {
  Open(LogData({kLnIndex[2]}));  // model 1 is already the best
  Model.TermFuncs[2][1] = 0;      // model 2: the plain x
  FillTermColumn(2);
  FitModel(true);
  AddToHistory();
  ASSERT_TRUE(ReloadStoredModel(1));
  AutoFit();
  EXPECT_EQ(Model.HistCount, 2);
  EXPECT_EQ(host.reloads, std::vector<int>{1});
  EXPECT_EQ(Model.CurrentModelId, 1);
  EXPECT_EQ(Model.TermFuncs[2][1], kLnIndex[2]);
}

TEST_F(SearchTest, EscCancelsAfterTheCandidateInHandAndReloadsTheNewestModel) {
  Open(LogData({0}));
  host.escAtPump = 40;
  AutoFit();
  const ModelState &m = Model;
  EXPECT_EQ(host.pumps, 40);  // no candidate after the one in hand
  EXPECT_TRUE(m.Cancelled);
  EXPECT_FALSE(m.EscPressed);
  EXPECT_TRUE(host.StatusShown("Search aborted by user."));
  EXPECT_FALSE(host.StatusShown("**** Loop 2"));
  EXPECT_FALSE(host.Logged("expand on"));
  EXPECT_TRUE(host.Logged("reduce shown"));
  // The box comes last, after the reload of the newest stored model.
  ASSERT_GE(host.log.size(), 3u);
  EXPECT_EQ(host.log.back(), "info Search aborted by user.");
  EXPECT_EQ(host.reloads.back(), m.HistCount);
  EXPECT_EQ(m.RSquared, m.HistRSquared[m.HistCount]);
  // The best of the first 40 candidates (indices -16..23) was kept.
  EXPECT_GE(m.TermFuncs[2][1], -16);
  EXPECT_LE(m.TermFuncs[2][1], 23);
}

TEST_F(SearchTest, NaNRSquaredEndsAfterOneLoop) {
  // A log-linear Y with a zero: ln 0 = -Inf makes every R-squared NaN.
  DataSet d = LogData();
  d.y[4] = -std::numeric_limits<Extended>::infinity();
  Open(d);
  ASSERT_TRUE(std::isnan(Model.RSquared));
  AutoFit();
  EXPECT_TRUE(host.StatusShown("**** Loop 1"));
  EXPECT_FALSE(host.StatusShown("**** Loop 2"));
  EXPECT_EQ(Model.HistCount, 1);
  EXPECT_EQ(host.log.back(), "idle");
}

TEST_F(SearchTest, AutoExpandAddsTheBestNewTermThenRunsAutoFit) {
  DataSet d = LogData();
  for (std::size_t i = 0; i < d.y.size(); ++i) d.y[i] += 0.5L * d.x[i];
  Open(d);  // y = 3 + 0.5 x + 2 ln x, model a0 + a1 x
  AutoExpand();
  const ModelState &m = Model;
  EXPECT_EQ(m.TermCount, 3);
  EXPECT_EQ(m.TermFuncs[3][1], kLnIndex[2]);
  EXPECT_EQ(m.TermFactors[3][0], 1);
  EXPECT_EQ(m.TermFactors[3][2], 2);
  EXPECT_GT(m.RSquared, 1 - 1e-15L);
  // Every accepted candidate is stored, each better than the one before.
  EXPECT_GE(m.HistCount, 2);
  for (int k = 2; k <= m.HistCount; ++k) {
    EXPECT_EQ(m.HistFactors[0][0][k], 3);
    EXPECT_GT(m.HistRSquared[k], m.HistRSquared[k - 1]);
  }
  EXPECT_EQ(host.reloads.back(), m.HistCount);
  EXPECT_EQ(host.status.front(), "Searching ... [1/1]; R-Squared = " + FormatStat(m.HistRSquared[1]));
  EXPECT_EQ(host.autoFitClicks, 1);
  EXPECT_EQ(host.log.back(), "autofit");
}

TEST_F(SearchTest, EscDuringAutoExpandKeepsTheBestTermSoFarThenRunsAutoFit) {
  DataSet d = LogData();
  for (std::size_t i = 0; i < d.y.size(); ++i) d.y[i] += 0.5L * d.x[i];
  Open(d);
  host.escAtPump = 300;  // after ln x (candidate 244)
  AutoExpand();
  const ModelState &m = Model;
  EXPECT_EQ(host.pumps, 300);
  EXPECT_EQ(m.TermCount, 3);
  EXPECT_EQ(m.TermFuncs[3][1], kLnIndex[2]);
  EXPECT_EQ(host.reloads.back(), m.HistCount);
  ASSERT_GE(host.log.size(), 3u);
  EXPECT_EQ(host.log[host.log.size() - 2], "info Search aborted by user.");
  EXPECT_EQ(host.log.back(), "autofit");
}

TEST_F(SearchTest, EscDuringAutoReduceKeepsTheStoredRemovalThenRunsAutoFit) {
  Open(ReduceData());
  host.escAtPump = 1;
  AutoReduce();
  const ModelState &m = Model;
  EXPECT_EQ(m.HistCount, 2);  // the first removal only
  EXPECT_EQ(m.TermCount, 4);
  EXPECT_EQ(host.reloads.back(), 2);
  EXPECT_EQ(host.log[host.log.size() - 2], "info Search aborted by user.");
  EXPECT_EQ(host.log.back(), "autofit");
}

TEST_F(SearchTest, FirstCandidateOfTheWindowIsTriedAndProgressRunsOverTheWindow) {
  // The best function is 2^x, index -16: the first of the fast window
  // -16..124 (141 candidates), which runs from 0 % to 100 %.
  const struct {
    const char *name;
    void (*run)();
    Extended slope;  // of the plain x in y
    int term;        // where 2^x must end up
  } cases[] = {{"AutoFit", AutoFit, 0, 2}, {"AutoExpand", AutoExpand, 2, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    host = FakeHost{};
    DataSet d;
    d.x = Range(1, 12);
    d.level = 0;
    for (Extended x : d.x) d.y.push_back(1 + c.slope * x + 3 * std::exp2(x));
    Open(d);
    c.run();
    EXPECT_EQ(Model.TermCount, c.term);
    EXPECT_EQ(Model.TermFuncs[c.term][1], -16);
    ASSERT_GE(host.progress.size(), 141u);
    EXPECT_EQ(host.progress[0], std::make_pair(0.0, 1.0));
    EXPECT_DOUBLE_EQ(host.progress[1].first, 1.0 / 140);
    EXPECT_EQ(host.progress[140], std::make_pair(1.0, 1.0));
  }
}

TEST_F(SearchTest, AutoExpandRefusedByTheRowCount) {
  Open({{1, 2, 3, 4}, {2, 1, 4, 3}, {0, 1}});  // three terms, four rows
  ASSERT_FALSE(CanAddTerm(Model.TermCount, Model.FitCount));
  AutoExpand();
  EXPECT_EQ(Model.TermCount, 3);
  EXPECT_EQ(Model.HistCount, 1);
  EXPECT_TRUE(host.StatusShown(
      "New equations cannot be added because the number of variables cannot exceed the number of observations "
      "minus 2. :/"));
  EXPECT_EQ(host.reloads, std::vector<int>{1});
  EXPECT_EQ(host.autoFitClicks, 1);
}

TEST_F(SearchTest, AutoExpandWithoutGainLeavesTheModelAndRunsAutoFitOnIt) {
  Open({{-1, 1, -1, 1, -1, 1}, {1, 5, 1, 5, 1, 5}});
  AutoExpand();
  EXPECT_EQ(Model.TermCount, 2);
  EXPECT_EQ(Model.HistCount, 1);
  EXPECT_EQ(host.reloads, std::vector<int>{1});
  EXPECT_EQ(host.autoFitClicks, 1);
}

TEST_F(SearchTest, AutoReduceRemovesTheLargerPFirstAndRenumbers) {
  Open(ReduceData());
  const ModelState &m = Model;
  ASSERT_EQ(m.TermCount, 5);
  ASSERT_LT(m.CoefP[2], m.Alpha);
  ASSERT_LT(m.CoefP[4], m.Alpha);
  ASSERT_GT(m.CoefP[3], m.Alpha);
  ASSERT_GT(m.CoefP[5], m.Alpha);
  ASSERT_GT(m.CoefP[3], m.CoefP[5]);
  ASSERT_EQ(m.WorstTerm, 3);

  AutoReduce();
  // Term 3 went first; the former terms 4 and 5 are now terms 3 and 4.
  EXPECT_EQ(m.HistFactors[0][0][2], 4);
  EXPECT_EQ(m.HistFuncs[2][1][2], 0);
  EXPECT_EQ(m.HistFuncs[3][1][2], kLnIndex[2]);
  EXPECT_EQ(m.HistFuncs[4][1][2], 2);
  EXPECT_TRUE(host.StatusShown("Removing ... [4]; R-Squared = "));
  EXPECT_EQ(host.progress.front(), std::make_pair(0.0, 4.0));
  // Then x^3, still insignificant; x and ln x stay.
  ASSERT_EQ(m.HistCount, 3);
  EXPECT_EQ(m.HistFactors[0][0][3], 3);
  EXPECT_EQ(m.HistFuncs[2][1][3], 0);
  EXPECT_EQ(m.HistFuncs[3][1][3], kLnIndex[2]);
  EXPECT_TRUE(host.StatusShown("Removing ... [3]; R-Squared = "));
  EXPECT_EQ(host.reloads.back(), m.HistCount);
  EXPECT_EQ(m.BestRSquared, m.HistRSquared[m.HistCount]);
  EXPECT_EQ(host.autoFitClicks, 1);
}

TEST_F(SearchTest, AutoReduceGoesDownToTwoTermsAndNoFurther) {
  // y = 3 + 2 ln x + noise on x = 1..20 with the terms x and ln x (only x
  // insignificant); pure noise with x^2 and x (both insignificant, x^2 the
  // worse) and with x, x^2 and x^3: each run ends with two terms.
  const struct {
    const char *name;
    std::vector<int> terms;
    Extended lnWeight, noise;
    int firstRemoved, removals;
    int keptFunction;  // of term 2 at the end
  } cases[] = {{"only term 2 of 3 insignificant", {0, kLnIndex[2]}, 2, 0.5L, 2, 1, kLnIndex[2]},
               {"both insignificant", {1, 0}, 0, 1, 2, 1, 0},
               {"three insignificant", {0, 1, 2}, 0, 1, 4, 2, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    host = FakeHost{};
    DataSet d;
    d.x = Range(1, 20);
    for (int i = 1; i <= 20; ++i)
      d.y.push_back(3 + c.lnWeight * std::log(static_cast<Extended>(i)) + c.noise * std::sin(7.0L * i));
    d.terms = c.terms;
    Open(d);
    const ModelState &m = Model;
    ASSERT_EQ(m.WorstTerm, c.firstRemoved);
    AutoReduce();
    EXPECT_EQ(m.HistCount, 1 + c.removals);
    EXPECT_EQ(m.TermCount, 2);
    EXPECT_EQ(m.HistFactors[0][0][m.HistCount], 2);
    EXPECT_EQ(m.TermFuncs[2][1], c.keptFunction);
    EXPECT_EQ(host.autoFitClicks, 1);
    // The two-term limit, not a lack of candidates, ended the last two runs.
    EXPECT_EQ(m.WorstTerm, c.lnWeight != 0 ? -1 : 2);
  }
}

TEST_F(SearchTest, CustomReduceRemovesTickedTermsFromTheLastAndStoresOnce) {
  DataSet d = ReduceData();
  d.terms = {0, 26, kLnIndex[2], 2, 1};  // six terms, five items
  Open(d);
  host.ticks = {false, true, false, true, false};  // items 1 and 3: terms 3 and 5
  CustomReduce();
  const ModelState &m = Model;
  ASSERT_EQ(host.offered.size(), 5u);
  EXPECT_EQ(host.offered[0], "a1 \xC2\xB7 x");
  EXPECT_EQ(host.offered[4], "a5 \xC2\xB7 x^2");
  EXPECT_EQ(m.HistCount, 2);
  EXPECT_EQ(m.HistFactors[0][0][2], 4);
  EXPECT_EQ(m.TermCount, 4);
  EXPECT_EQ(m.TermFuncs[2][1], 0);
  EXPECT_EQ(m.TermFuncs[3][1], kLnIndex[2]);
  EXPECT_EQ(m.TermFuncs[4][1], 1);
  EXPECT_EQ(host.reloads, std::vector<int>{2});
  EXPECT_EQ(host.autoFitClicks, 1);
}

TEST_F(SearchTest, CustomReduceCancelledChangesNothing) {
  Open(ReduceData());
  host.answerOk = false;
  CustomReduce();
  EXPECT_EQ(Model.TermCount, 5);
  EXPECT_EQ(Model.HistCount, 1);
  EXPECT_TRUE(host.reloads.empty());
  EXPECT_EQ(host.autoFitClicks, 0);
}

TEST_F(SearchTest, CustomReduceWithoutInterceptNeverOffersTheConstant) {
  DataSet d = ReduceData();
  d.intercept = false;
  Open(d);
  host.answerOk = false;
  CustomReduce();
  ASSERT_EQ(host.offered.size(), 4u);
  EXPECT_EQ(host.offered[0], "a1 \xC2\xB7 x");
}

TEST_F(SearchTest, FailureShowsCalculationErrorAndReloadsTheNewestModel) {
  const struct {
    const char *name;
    void (*run)();
    int autoFitClicks;
  } searches[] = {{"AutoFit", AutoFit, 0},
                  {"AutoExpand", AutoExpand, 1},
                  {"AutoReduce", AutoReduce, 1},
                  {"CustomReduce", CustomReduce, 0}};
  for (const auto &s : searches) {
    SCOPED_TRACE(s.name);
    host = FakeHost{};
    Open(ReduceData());
    host.ticks = {true, false, false, false};
    host.failShowStatisticsOnce = true;
    s.run();
    EXPECT_EQ(host.autoFitClicks, s.autoFitClicks);
    EXPECT_EQ(host.log.back(), s.autoFitClicks ? "autofit" : "error Calculation error.");
    EXPECT_TRUE(host.Logged("error Calculation error."));
    EXPECT_EQ(host.reloads.back(), Model.HistCount);
    EXPECT_EQ(Model.CurrentModelId, Model.HistCount);
    EXPECT_EQ(Model.RSquared, Model.HistRSquared[Model.HistCount]);
    EXPECT_EQ(Model.TermCount, Model.HistFactors[0][0][Model.HistCount]);
  }
}

TEST_F(SearchTest, ExpandFollowedByTheRealAutoFit) {
  DataSet d = LogData();
  for (std::size_t i = 0; i < d.y.size(); ++i) d.y[i] += 0.5L * d.x[i];
  Open(d);
  host.runAutoFitOnClick = true;
  AutoExpand();
  EXPECT_EQ(Model.TermCount, 3);
  EXPECT_GT(Model.RSquared, 1 - 1e-15L);
  EXPECT_EQ(Model.CurrentModelId, host.reloads.back());
  EXPECT_EQ(host.log.back(), "idle");
}

TEST(SearchHelpersTest, OrdinalText) {
  const struct { int n; const char *text; } cases[] = {
      {0, "0th"}, {1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"}, {13, "13th"},
      {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {101, "101st"}, {111, "111th"}, {112, "112th"}, {-1, "-1st"}};
  for (const auto &c : cases) EXPECT_EQ(OrdinalText(c.n), c.text);
}

TEST(SearchHelpersTest, ShuffleOrderIsAPermutation) {
  ResetModelState();
  ShuffleOrderFill(1);
  EXPECT_EQ(Model.ShuffleOrder[1], 1);
  ShuffleOrderFill(50);
  std::vector<int> seen(Model.ShuffleOrder.begin() + 1, Model.ShuffleOrder.begin() + 51);
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i + 1);
  ResetModelState();
}

}  // namespace
