// The temperature display during a long session: two hours of answers to the temperature query,
// one a second, each read by the reply interpreter (label, graph, terminal filter) and drawn by the
// main window with the feed page and its graph on screen. The figure is the window's cost of one
// answer, drawing included; it must stay under a millisecond however long the session has run,
// since the graph keeps only its last ten minutes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/form1.h"
#include "app/pages/feed_page.h"
#include "app/pictures/temp_graph.h"
#include "app/printer/printer_reply.h"
#include "link/connect.h"
#include "link/quiet_answers.h"

namespace {

constexpr int kAnswers = 2 * 60 * 60;  // two hours, one answer a second
constexpr int64_t kAnswerIntervalMs = 1000;
constexpr double kTargetC = 210;

// A hot end heating from room temperature and then holding its target with a little ripple.
std::string Answer(int second) {
  const double measured = kTargetC - (kTargetC - 22) * std::exp(-second / 90.0) + 0.8 * std::sin(second / 7.0);
  char line[96];
  std::snprintf(line, sizeof line, "ok T:%.1f /%.1f B:60.0 /60.0 @:64 B@:0", measured, kTargetC);
  return line;
}

// A settings file with nothing in it: a missing one would stop the start at an error box.
QString EmptySettings(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("printcal.ini"));
  QFile(path).open(QIODevice::WriteOnly);
  return path;
}

// The window as the user has it: online, feed page shown, display on, a quiet query awaiting its answer.
struct Window {
  Window() : form(EmptySettings(dir)) {
    PrinterLineHandler = PrinterReply;
    PrinterOnline = true;
    form.FeedPage->Timer1->stop();
    form.findChild<QTabWidget*>(QStringLiteral("TabbedNotebook1"))
        ->setCurrentWidget(form.findChild<QWidget*>(QStringLiteral("TabPage2")));
    form.findChild<QCheckBox*>(QStringLiteral("CheckBoxConrolTemp"))->setChecked(true);
    form.FeedPage->TempGraph->SetClock([this] { return nowMs; });
    form.show();
    QApplication::processEvents();
  }
  // One answer arrives and the window draws what it changed.
  void Deliver(int second) {
    // What SendGCodeQuiet leaves behind, without a port to write to.
    PendingCommand = "M105";
    QuietAnswers.Sent(PendingCommand, true);
    PrinterReply(Answer(second));
    QApplication::processEvents();
    nowMs += kAnswerIntervalMs;
  }

  QTemporaryDir dir;
  TForm1 form;
  int64_t nowMs = 0;
};

void BM_TwoHoursOfTemperatureAnswers(benchmark::State& state) {
  Window window;
  for (auto _ : state) {
    window.form.FeedPage->TempGraph->Clear();
    for (int second = 0; second < kAnswers; ++second) window.Deliver(second);
  }
  state.counters["per_update"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kAnswers, benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
  state.counters["points_kept"] =
      static_cast<double>(window.form.FeedPage->TempGraph->Trace().Samples().size());
}
BENCHMARK(BM_TwoHoursOfTemperatureAnswers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The last answer of such a session alone: the graph is full, and stays so.
void BM_AnswerAfterTwoHours(benchmark::State& state) {
  Window window;
  for (int second = 0; second < kAnswers; ++second) window.Deliver(second);
  int second = kAnswers;
  for (auto _ : state) window.Deliver(second++);
  state.counters["points_kept"] =
      static_cast<double>(window.form.FeedPage->TempGraph->Trace().Samples().size());
}
BENCHMARK(BM_AnswerAfterTwoHours)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
