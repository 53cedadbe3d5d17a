#pragma once

// Generated data sets for comparing whole search runs, and a text record of
// everything a run leaves behind (the history, the final fit, what the host
// was told), with every extended value written bit for bit.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data_set.h"
#include "engine/coefficient_stats.h"
#include "engine/host.h"
#include "engine/model_history.h"
#include "engine/model_state.h"
#include "engine/regression.h"
#include "engine/searches.h"

struct SearchCase {
  std::string name;
  DataSet data;
};

// A small deterministic generator: the same numbers on every machine.
class CaseRandom {
 public:
  explicit CaseRandom(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  // Uniform in [0, 1).
  Extended Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<Extended>(state_ >> 11) / 9007199254740992.0L;
  }

 private:
  std::uint64_t state_;
};

// rows values of x spread over [lo, hi] with jitter, and a smooth y with
// noise; logLinear takes ln of a positive y (a non-positive one when
// badLog, which makes every R-squared NaN).
inline DataSet GeneratedCase(std::uint64_t seed, int rows, int level, bool intercept, int testCount,
                             bool logLinear, const std::vector<int> &terms, Extended lo, Extended hi,
                             bool badLog = false) {
  CaseRandom random(seed);
  DataSet d;
  d.level = level;
  d.intercept = intercept;
  d.testCount = testCount;
  d.terms = terms;
  for (int i = 0; i < rows; ++i) {
    Extended x = lo + (hi - lo) * (i + 0.8L * random.Next()) / rows;
    if (i == 0) x = lo;
    if (i == rows - 1) x = hi;
    const Extended shape = 2 + 1.3L * std::sqrt(std::fabs(x)) + 0.02L * x * x / (1 + std::fabs(hi)) +
                           0.8L * std::sin(0.37L * x) + (x > 0 ? 0.9L * std::log(x) : 0);
    Extended y = shape + 0.3L * (random.Next() - 0.5L);
    if (logLinear) y = std::log(badLog && i == rows / 2 ? -1 : 20 + y);
    d.x.push_back(x);
    d.y.push_back(y);
  }
  return d;
}

// The cases: three levels, with and without intercept, a test set,
// log-linear, each window of the library, two and six terms.
inline std::vector<SearchCase> SearchCases(int rows = 40) {
  const std::vector<int> two{0}, six{0, 1, 16, 2, 17};
  std::vector<SearchCase> cases;
  for (int level = 0; level <= 2; ++level) {
    const std::string l = "L" + std::to_string(level);
    cases.push_back({l + " positive", GeneratedCase(11 + level, rows, level, true, 0, false, two, 1, 50)});
    cases.push_back({l + " six terms", GeneratedCase(21 + level, rows, level, true, 0, false, six, 0.5L, 20)});
    cases.push_back({l + " no intercept", GeneratedCase(31 + level, rows, level, false, 0, false, two, 0, 10)});
    cases.push_back({l + " test set", GeneratedCase(41 + level, rows, level, true, rows / 5, false, six, 1, 300)});
    cases.push_back({l + " log-linear", GeneratedCase(51 + level, rows, level, true, 0, true, two, 0.01L, 5)});
  }
  cases.push_back({"signed x", GeneratedCase(61, rows, 2, true, 0, false, two, -5, 5)});
  cases.push_back({"wide signed x", GeneratedCase(62, rows, 1, false, rows / 4, false, six, -200, 50)});
  cases.push_back({"NaN R-squared", GeneratedCase(63, rows, 2, true, 0, true, two, 1, 50, true)});
  return cases;
}

// Records what a search tells its host; Esc arrives at a chosen pump.
struct RecordingSearchHost : UiHost {
  std::string log;
  int pumps = 0;
  int escAtPump = -1;
  bool followWithAutoFit = true;
  void EnableUi(bool idle) override { log += idle ? "idle\n" : "busy\n"; }
  void ShowProgress(double done, double total) override {
    char text[64];
    std::snprintf(text, sizeof text, "progress %a %a\n", done, total);
    log += text;
  }
  void SetStatusText(const std::string &t) override { log += "status " + t + "\n"; }
  void SetEscPromptText(const std::string &t) override { log += "prompt " + t + "\n"; }
  void ProcessMessages() override {
    if (++pumps == escAtPump) Model.EscPressed = true;
  }
  void ReloadModel(int id) override {
    log += "reload " + std::to_string(id) + "\n";
    UiHost::ReloadModel(id);
  }
  void InformationBox(const std::string &t) override { log += "info " + t + "\n"; }
  void ErrorBox(const std::string &t) override { log += "error " + t + "\n"; }
  void ClickAutoFit() override {
    log += "autofit\n";
    if (followWithAutoFit) AutoFit();
  }
};

inline std::string Bits(Extended v) {
  unsigned char b[10];
  std::memcpy(b, &v, 10);
  char text[24];
  for (int i = 0; i < 10; ++i) std::snprintf(text + 2 * i, 3, "%02x", b[9 - i]);
  return text;
}

// Everything the run left: stored models, the current fit and coefficients.
inline std::string SearchRecord() {
  const ModelState &m = Model;
  std::string out = "models " + std::to_string(m.HistCount) + " current " + std::to_string(m.CurrentModelId) +
                    (m.Cancelled ? " cancelled" : "") + "\n";
  for (int k = 1; k <= m.HistCount; ++k) {
    const int terms = m.HistFactors[0][0][k];
    out += "model " + std::to_string(k) + " terms " + std::to_string(terms) + ":";
    for (int j = 2; j <= terms; ++j)
      out += " " + std::to_string(m.HistFactors[j][2][k]) + "/" + std::to_string(m.HistFuncs[j][1][k]);
    out += "\n R2 " + Bits(m.HistRSquared[k]) + " Se " + Bits(m.HistSe[k]) + "\n " + m.HistDesc[k] + "\n";
  }
  out += "fit R2 " + Bits(m.RSquared) + " Se " + Bits(m.StdErrSe) + " SSE " + Bits(m.SSE) + " best " +
         Bits(m.BestRSquared) + "\n coef";
  for (int j = m.FirstCoef; j <= m.TermCount; ++j) out += " " + Bits(m.Coef[j]);
  out += "\n p";
  for (int j = m.FirstCoef; j <= m.TermCount; ++j) out += " " + Bits(m.CoefP[j]);
  out += "\n " + m.ModelText + "\n";
  return out;
}

inline void OpenCase(const DataSet &d) { OpenDataSetAsPlaced(d); }

enum class SearchKind { AutoFit, AutoExpand, AutoReduce };

// One whole command on the case, Esc at pump escAt (-1: none): the host's
// log and the record of the result.
inline std::string RunSearchCase(const DataSet &d, SearchKind kind, int escAt = -1) {
  RecordingSearchHost host;
  host.escAtPump = escAt;
  SetHost(&host);
  OpenCase(d);
  switch (kind) {
    case SearchKind::AutoFit:
      AutoFit();
      break;
    case SearchKind::AutoExpand:
      AutoExpand();
      break;
    case SearchKind::AutoReduce:
      Model.Alpha = 0.5;  // so that the six-term cases have terms to remove
      ComputeCoefficientStats();
      AutoReduce();
      break;
  }
  SetHost(nullptr);
  return host.log + SearchRecord();
}
