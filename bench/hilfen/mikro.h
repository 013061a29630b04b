// Micro benchmarks on Google Benchmark: series of single runs that report their median and
// their best, and a run of all registered benchmarks that hands back these figures.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

// `laeufe` single runs of the benchmark; shown as their median and their best (the machine is
// shared, so the best run stands for the cost).
benchmark::internal::Benchmark* reihe(benchmark::internal::Benchmark* b, int laeufe);

// Runs the benchmarks the command line selects (--benchmark_filter ...) and answers each figure's
// real time in seconds, by name as shown ("baum_abschliessen/1000000/.../best").
std::map<std::string, double> mikro_ausfuehren(int argc, char** argv);

// The best run of the benchmark registered as `name` (with or without arguments, as in
// "baum_abschliessen/1000000"); 0 when it did not run.
double beste_zeit(const std::map<std::string, double>& zeiten, const std::string& name);
