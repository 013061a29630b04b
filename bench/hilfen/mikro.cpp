/*
 * Runs the registered benchmarks through a console reporter that also collects their times in a
 * map. The map is filled before the display is thinned out, so it also holds figures the table
 * leaves out. beste_zeit finds a series' best run there by name, which relies on the "best"
 * statistic that reihe adds.
 */
#include "mikro.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

class Sammler final : public benchmark::ConsoleReporter {
 public:
  explicit Sammler(std::map<std::string, double>& zeiten)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), zeiten_(zeiten) {}
  void ReportRuns(const std::vector<Run>& laeufe) override {
    std::vector<Run> gezeigt;
    for (const Run& lauf : laeufe) {
      // Accumulated time over iterations gives seconds per iteration; zero iterations count as
      // one, so nothing is divided by zero.
      zeiten_[lauf.benchmark_name()] = lauf.real_accumulated_time / double(std::max<int64_t>(lauf.iterations, 1));
      // A series shows its median and its best, not its mean and spread.
      if (lauf.run_type != Run::RT_Aggregate || lauf.aggregate_name == "median" || lauf.aggregate_name == "best")
        gezeigt.push_back(lauf);
    }
    if (!gezeigt.empty()) ConsoleReporter::ReportRuns(gezeigt);
  }

 private:
  std::map<std::string, double>& zeiten_;
};

}  // namespace

benchmark::internal::Benchmark* reihe(benchmark::internal::Benchmark* b, int laeufe) {
  return b->Iterations(1)->Repetitions(laeufe)->ReportAggregatesOnly(true)->ComputeStatistics(
      "best", [](const std::vector<double>& werte) { return *std::min_element(werte.begin(), werte.end()); });
}

std::map<std::string, double> mikro_ausfuehren(int argc, char** argv) {
  std::map<std::string, double> zeiten;
  benchmark::Initialize(&argc, argv);
  Sammler sammler(zeiten);
  benchmark::RunSpecifiedBenchmarks(&sammler);
  benchmark::Shutdown();
  return zeiten;
}

double beste_zeit(const std::map<std::string, double>& zeiten, const std::string& name) {
  // The slash keeps "baum/1000" from matching "baum/10000/...".
  for (const auto& [zeile, sekunden] : zeiten)
    if (zeile.starts_with(name + "/") && zeile.ends_with("_best")) return sekunden;
  return 0;
}
