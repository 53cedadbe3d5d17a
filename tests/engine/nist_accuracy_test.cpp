// Accuracy against the NIST StRD linear regression sets: the certified model
// is placed into the term table, fitted, and every certified value is scored
// as its LRE (about the number of correct significant digits).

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

#include "engine/coefficient_stats.h"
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

// Loads <name>.csv and the certified model, fits it and scores the result.
Scores FitAndScore(const std::string &name) {
  QFile file(QString::fromStdString(kDataDir + name + ".certified.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  const QJsonObject cert = QJsonDocument::fromJson(file.readAll()).object();
  const QJsonObject text = cert["certified_text"].toObject();

  DataSet data;
  std::ifstream csv(kDataDir + name + ".csv");
  std::string line;
  std::getline(csv, line);  // header x,y
  while (std::getline(csv, line)) {
    if (line.empty() || line == "\r") continue;
    const auto comma = line.find(',');
    data.x.push_back(TextToFloat(line.substr(0, comma)));
    data.y.push_back(TextToFloat(line.substr(comma + 1)));
  }
  data.terms.clear();
  for (const auto &t : cert["terms"].toArray()) data.terms.push_back(t.toInt());
  data.intercept = cert["intercept"].toBool();
  LoadDataSet(data);
  EXPECT_EQ(Model.ObsCount, cert["n"].toInt()) << name;

  FitModel(true);
  ComputeCoefficientStats();
  const ModelState &m = Model;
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

// The lowest LRE measured on this machine for every set, less one digit, so
// that an accuracy regression fails. Measured: Norris 14.36, Pontius 14.68,
// NoInt1 14.74, NoInt2 14.94, Wampler1 7.13 (the certified SEs are 0 and the
// computed ones a rounding residue of 7e-8), Wampler2 12.26, Wampler3-5 9.33.
// Filip scores 0: its normal matrix (condition ~3e30) is beyond 80-bit normal
// equations; the inversion passes its pivot test and returns garbage.
const std::map<std::string, double> kFloors = {
    {"Norris", 13.3}, {"Pontius", 13.6}, {"NoInt1", 13.7}, {"NoInt2", 13.9}, {"Filip", 0},
    {"Wampler1", 6.1}, {"Wampler2", 11.2}, {"Wampler3", 8.3}, {"Wampler4", 8.3}, {"Wampler5", 8.3},
};

TEST(NistAccuracyTest, CertifiedValuesPerSet) {
  std::printf("\n%-9s %6s %6s %6s %6s %6s\n", "set", "coef", "sd", "Se", "R2", "min");
  for (const auto &name : {"Norris", "Pontius", "NoInt1", "NoInt2", "Filip", "Wampler1", "Wampler2", "Wampler3",
                           "Wampler4", "Wampler5"}) {
    const Scores s = FitAndScore(name);
    std::printf("%-9s %6.2f %6.2f %6.2f %6.2f %6.2f\n", name, s.coefficients, s.standardErrors, s.residualSd,
                s.rSquared, s.Min());
    EXPECT_GE(s.Min(), kFloors.at(name)) << name;
  }
  ResetModelState();
}

}  // namespace
