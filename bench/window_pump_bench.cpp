// What the live main window adds to a search: a 200-row AutoFit reporting to
// a headless host against the same run reporting to the real window (busy
// state, progress, status texts, a message pump per candidate), and against
// the real window with the per-candidate calls (pump, progress, hourglass)
// switched off: the difference of the two window runs is what the pump
// costs. Run it under the display the user has (Xvfb here) or
// QT_QPA_PLATFORM=offscreen:
//   ./build/bench/window_pump_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cmath>

#include "data_set.h"
#include "engine/coefficient_stats.h"
#include "engine/host.h"
#include "engine/model_history.h"
#include "engine/model_state.h"
#include "engine/regression.h"
#include "engine/searches.h"
#include "ui/main_window.h"

namespace {

void OpenGenerated(int n) { OpenDataSetAsPlaced(GeneratedCurve(n, {0})); }

TForm1 *form = nullptr;

// The main window without what a search calls per candidate.
class WindowWithoutPump : public TForm1 {
 public:
  void ProcessMessages() override {}
  void ShowProgress(double, double) override {}
  void SetHourglassCursor() override {}
};
WindowWithoutPump *quietForm = nullptr;

void AutoFitHeadless(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    OpenGenerated(static_cast<int>(state.range(0)));
    SetHost(nullptr);
    state.ResumeTiming();
    AutoFit();
  }
}

void AutoFitIn(TForm1 *window, benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    OpenGenerated(static_cast<int>(state.range(0)));
    SetHost(window);
    window->ShowStatistics();
    window->FillHistoryGrid();
    window->ShowDataSetCommands();
    window->EnableUi(true);
    QApplication::processEvents();
    state.ResumeTiming();
    window->FindBtnClick();
  }
  SetHost(nullptr);
}

void AutoFitInTheWindow(benchmark::State &state) { AutoFitIn(form, state); }
void AutoFitInTheWindowWithoutPump(benchmark::State &state) { AutoFitIn(quietForm, state); }

// What the window does per candidate while busy: the message pump, progress
// and the hourglass, as the searches call them.
void PumpPerCandidate(benchmark::State &state) {
  OpenGenerated(200);
  form->ShowStatistics();
  form->FillHistoryGrid();
  form->ShowDataSetCommands();
  form->EnableUi(false);
  long k = 0;
  for (auto _ : state) {
    form->ProcessMessages();
    form->ShowProgress(static_cast<double>(k % 378) / 378.0, 1);
    form->SetHourglassCursor();
    ++k;
  }
  form->EnableUi(true);
}

// The fixed part of every search in the window: busy and back, the final
// statistics, the refilled results list and the reload of the newest model.
void BusyAndBack(benchmark::State &state) {
  OpenGenerated(200);
  form->ShowStatistics();
  form->FillHistoryGrid();
  form->ShowDataSetCommands();
  form->EnableUi(true);
  for (auto _ : state) {
    form->EnableUi(false);
    form->ShowStatistics();
    form->FillHistoryGrid();
    form->ReloadModel(Model.HistCount);
    form->EnableUi(true);
  }
}

BENCHMARK(BusyAndBack)->Unit(benchmark::kMillisecond);
BENCHMARK(PumpPerCandidate)->Unit(benchmark::kMicrosecond);
BENCHMARK(AutoFitHeadless)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(AutoFitInTheWindow)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(AutoFitInTheWindowWithoutPump)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  TForm1 window;
  window.show();
  form = &window;
  WindowWithoutPump quiet;
  quiet.show();
  quietForm = &quiet;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
