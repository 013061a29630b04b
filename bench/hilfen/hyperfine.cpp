#include "hyperfine.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "messung.h"

std::vector<Zeitreihe> hyperfine(const std::vector<Vergleich>& befehle, int runs, int warmup, const std::string& vorher,
                                 const std::string& json) {
  std::vector<std::string> argumente = {"hyperfine",     "--style",
                                        "none",          "--ignore-failure",
                                        "--runs",        std::to_string(runs),
                                        "--warmup",      std::to_string(warmup),
                                        "--export-json", json};
  if (!vorher.empty()) argumente.insert(argumente.end(), {"--prepare", vorher});
  for (const Vergleich& v : befehle) argumente.insert(argumente.end(), {"--command-name", v.name, v.befehl});
  std::vector<Zeitreihe> reihen(befehle.size());
  if (!ausfuehren(argumente).ok) return reihen;
  std::ifstream ein(json);
  const nlohmann::json export_ = nlohmann::json::parse(ein, nullptr, false);
  if (!export_.is_object() || !export_.contains("results")) return reihen;
  const nlohmann::json& ergebnisse = export_["results"];
  for (size_t i = 0; i < reihen.size() && i < ergebnisse.size(); ++i) {
    reihen[i].sekunden = ergebnisse[i].value("times", std::vector<double>{});
    reihen[i].ok = !reihen[i].sekunden.empty();
    for (int code : ergebnisse[i].value("exit_codes", std::vector<int>{})) reihen[i].ok = reihen[i].ok && code == 0;
  }
  return reihen;
}

std::vector<Zeitreihe> reihum(const std::vector<Vergleich>& befehle, int runden, bool warm, const std::string& vorher,
                              const std::string& json) {
  const size_t n = befehle.size();
  std::vector<Zeitreihe> reihen(n);
  for (Zeitreihe& reihe : reihen) reihe.ok = true;
  for (int r = 0; r < runden; ++r) {
    std::vector<Vergleich> runde;
    for (size_t k = 0; k < n; ++k) runde.push_back(befehle[(k + size_t(r)) % n]);
    const std::vector<Zeitreihe> gemessen = hyperfine(runde, 1, warm && r == 0 ? 1 : 0, vorher, json);
    for (size_t k = 0; k < n; ++k) {
      Zeitreihe& reihe = reihen[(k + size_t(r)) % n];
      reihe.ok = reihe.ok && gemessen[k].ok;
      reihe.sekunden.push_back(gemessen[k].sekunden.empty() ? 0 : gemessen[k].sekunden.front());
    }
  }
  return reihen;
}
