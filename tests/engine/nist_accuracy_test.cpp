// Accuracy against the NIST StRD linear regression sets: the certified model
// is placed into the term table, fitted as the program shows it, and every
// certified value is scored as its LRE (about the number of correct
// significant digits).

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "engine/coefficient_stats.h"
#include "engine/dyn_array.h"
#include "engine/fit_check.h"
#include "engine/number_format.h"
#include "engine/regression.h"
#include "engine_fixture.h"

namespace {

const std::string kDataDir = std::string(RENDALYX_TEST_DATA) + "/nist/";
constexpr double kDigits = 15;

double Lre(Extended computed, Extended certified) {
  if (std::isnan(computed)) return 0;
  const Extended err = certified != 0 ? std::fabs(computed - certified) / std::fabs(certified) : std::fabs(computed);
  if (err == 0) return kDigits;
  return std::clamp(static_cast<double>(-std::log10(err)), 0.0, kDigits) + 0.0;  // no "-0.00"
}

struct Scores {
  double coefficients = kDigits, standardErrors = kDigits, residualSd = kDigits, rSquared = kDigits;
  double Min() const { return std::min({coefficients, standardErrors, residualSd, rSquared}); }
};

Extended Certified(const QJsonValue &text) { return TextToFloat(text.toString().toStdString()); }

QJsonObject LoadCertified(const std::string &name) {
  QFile file(QString::fromStdString(kDataDir + name + ".certified.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QJsonDocument::fromJson(file.readAll()).object();
}

// The rows of <name>.csv, every column as a number.
std::vector<std::vector<Extended>> LoadRows(const std::string &name) {
  std::vector<std::vector<Extended>> rows;
  std::ifstream csv(kDataDir + name + ".csv");
  std::string line;
  std::getline(csv, line);  // the header
  while (std::getline(csv, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<Extended> row;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) row.push_back(TextToFloat(cell));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Places the set and its certified model: one X through the term library,
// or (Longley) each of several X columns as a term of its own.
void PlaceSet(const std::string &name, const QJsonObject &cert) {
  const auto rows = LoadRows(name);
  const bool oneX = rows.front().size() == 2;
  if (oneX) {
    DataSet data;
    for (const auto &row : rows) {
      data.x.push_back(row[0]);
      data.y.push_back(row[1]);
    }
    data.terms.clear();
    for (const auto &t : cert["terms"].toArray()) data.terms.push_back(t.toInt());
    data.intercept = cert["intercept"].toBool();
    LoadDataSet(data);
    return;
  }
  ResetModelState();
  ModelState &m = Model;
  const int n = static_cast<int>(rows.size()), xs = static_cast<int>(rows.front().size()) - 1;
  m.FirstCoef = cert["intercept"].toBool() ? 1 : 2;
  m.ObsCount = m.FitCount = n;
  m.TermCount = xs + 1;
  m.ColumnCount = m.TermCount + 1;
  SetLength(m.Design, n + 1, m.ColumnCount);
  SetLength(m.YValues, n + 1);
  SetLength(m.YFitted, n + 1);
  SetLength(m.TermFactors, m.TermCount + 1, 1);
  SetLength(m.TermFuncs, m.TermCount + 1, 1);
  for (int i = 1; i <= n; ++i) {
    m.Design[i][1] = 1;
    for (int c = 0; c < xs; ++c) m.Design[i][c + 2] = rows[i - 1][c];
    m.YValues[i] = rows[i - 1][xs];
  }
}

Scores Score(const std::string &name, const QJsonObject &cert) {
  const QJsonObject text = cert["certified_text"].toObject();
  const ModelState &m = Model;
  EXPECT_EQ(m.ObsCount, cert["n"].toInt()) << name;
  EXPECT_EQ(m.DfRegression, cert["df_regression"].toInt()) << name;
  EXPECT_EQ(m.DfError, cert["df_residual"].toInt()) << name;
  Scores s;
  const QJsonArray coefs = text["coefficients"].toArray();
  const QJsonArray sds = text["coefficient_sd"].toArray();
  for (int c = 0; c < coefs.size(); ++c) {
    const int j = c + m.FirstCoef;  // B0 is a0 with an intercept, else B1 is a1
    s.coefficients = std::min(s.coefficients, Lre(m.Coef[j], Certified(coefs[c])));
    s.standardErrors = std::min(s.standardErrors, Lre(m.CoefStdErr[j], Certified(sds[c])));
  }
  s.residualSd = Lre(m.StdErrSe, Certified(text["residual_sd"]));
  s.rSquared = Lre(m.RSquared, Certified(text["r_squared"]));
  return s;
}

// The fit the program shows (normal equations where they hold, QR where they
// do not) reaches nine digits on every set, Filip and Wampler1 included,
// where the normal equations alone score 0 and 7.13. The floors are the
// lowest LRE measured on this machine less about one digit, and never below
// nine. Measured (normal equations / shown): Norris 14.36/14.36, Pontius
// 14.68/14.68, NoInt1 14.74/14.74, NoInt2 14.94/14.94, Filip 0/10.58,
// Longley 10.63/10.63, Wampler1 7.13/12.87, Wampler2 12.26/15, Wampler3-5
// 9.33/9.33.
const std::map<std::string, double> kFloors = {
    {"Norris", 13.3}, {"Pontius", 13.6}, {"NoInt1", 13.7}, {"NoInt2", 13.9}, {"Filip", 9.5}, {"Longley", 9.6},
    {"Wampler1", 11.8}, {"Wampler2", 13.9}, {"Wampler3", 9}, {"Wampler4", 9}, {"Wampler5", 9},
};

TEST(NistAccuracyTest, CertifiedValuesPerSet) {
  std::printf("\n%-9s %6s | %6s %6s %6s %6s %6s\n", "set", "normal", "coef", "sd", "Se", "R2", "shown");
  for (const auto &name : {"Norris", "Pontius", "NoInt1", "NoInt2", "Filip", "Longley", "Wampler1", "Wampler2",
                           "Wampler3", "Wampler4", "Wampler5"}) {
    const QJsonObject cert = LoadCertified(name);
    PlaceSet(name, cert);
    FitModel(false);
    ComputeCoefficientStats();
    const double normal = Score(name, cert).Min();
    PlaceSet(name, cert);
    FitCurrentModel(false);
    ComputeCoefficientStats();
    const Scores s = Score(name, cert);
    std::printf("%-9s %6.2f | %6.2f %6.2f %6.2f %6.2f %6.2f\n", name, normal, s.coefficients, s.standardErrors,
                s.residualSd, s.rSquared, s.Min());
    EXPECT_GE(s.Min(), kFloors.at(name)) << name;
  }
  ResetModelState();
}

}  // namespace
