#include "ordnerbaum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <thread>
#include <vector>

namespace {

void datei_anlegen(const std::string& pfad, std::mt19937_64& zufall) {
  const int fd = open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (ftruncate(fd, off_t(zufall() % 200000)) != 0) {
  }
  close(fd);
}

}  // namespace

void ordnerbaum_erzeugen(const std::string& wurzel, size_t ordner) {
  std::vector<std::string> blaetter;
  for (size_t i = 0; i < ordner; ++i) {
    const std::string gruppe = wurzel + "/gruppe_" + std::to_string(i / 100);
    if (i % 100 == 0) mkdir(gruppe.c_str(), 0755);
    blaetter.push_back(gruppe + "/ordner_" + std::to_string(i));
    mkdir(blaetter.back().c_str(), 0755);
  }
  std::vector<std::jthread> helfer;
  for (size_t teil = 0; teil < 8; ++teil) {
    helfer.emplace_back([&, teil] {
      std::mt19937_64 zufall(teil);
      for (size_t o = teil; o < blaetter.size(); o += 8)
        for (size_t d = 0; d < 100; ++d)
          datei_anlegen(blaetter[o] + "/datei_" + std::to_string(o * 100 + d) + ".dat", zufall);
    });
  }
}

void ordner_fuellen(const std::string& ordner, size_t dateien) {
  std::vector<std::jthread> helfer;
  for (size_t teil = 0; teil < 8; ++teil) {
    helfer.emplace_back([&, teil] {
      std::mt19937_64 zufall(100 + teil);
      for (size_t d = teil; d < dateien; d += 8) datei_anlegen(ordner + "/datei_" + std::to_string(d) + ".dat", zufall);
    });
  }
}
