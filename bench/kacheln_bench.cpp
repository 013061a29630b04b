// `kacheln` at 1920 × 1080 through the command driver, as a client sees it: from writing the
// request line to having read the whole answer line (raw bytes, not parsed), for the root of a
// scanned tree of 1,110,102 entries (100 groups of 100 folders of 100 files, and one folder of
// 100,000 files beside them) and for that folder. The first call of each after the scan is shown
// on its own, then the median and range of the calls that follow. Given further drivers
// (`--treiber PATH`, such as an older build), each round asks every driver in turn, the order
// turning from round to round, so that their figures see the machine at one moment.
//
//   kacheln_bench [--runden N] [--treiber PATH]...
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "messung.h"
#include "ordnerbaum.h"
#include "testordner.h"
#include "typen.h"

namespace {

using Uhr = std::chrono::steady_clock;

double ms_seit(Uhr::time_point anfang) {
  return std::chrono::duration<double, std::milli>(Uhr::now() - anfang).count();
}

// The driver as a child process; its answer lines are read as bytes into a buffer whose pages
// are touched beforehand, so that the client's cost is the reading alone.
class Rohtreiber {
 public:
  explicit Rohtreiber(const std::string& programm) : puffer_(64u << 20, 0) {
    int hin[2], zurueck[2];
    if (pipe2(hin, O_CLOEXEC) != 0 || pipe2(zurueck, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);
    kind_ = fork();
    if (kind_ < 0) throw std::runtime_error("fork");
    if (kind_ == 0) {
      dup2(hin[0], 0);
      dup2(zurueck[1], 1);
      execl(programm.c_str(), programm.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(hin[0]);
    close(zurueck[1]);
    eingabe_ = hin[1];
    ausgabe_ = zurueck[0];
  }
  ~Rohtreiber() {
    close(eingabe_);
    kill(kind_, SIGKILL);
    waitpid(kind_, nullptr, 0);
    close(ausgabe_);
  }
  Rohtreiber(const Rohtreiber&) = delete;
  Rohtreiber& operator=(const Rohtreiber&) = delete;

  void senden(const std::string& zeile) {
    const std::string text = zeile + "\n";
    for (size_t fertig = 0; fertig < text.size();) {
      const ssize_t n = write(eingabe_, text.data() + fertig, text.size() - fertig);
      if (n <= 0) throw std::runtime_error("the driver does not read its input");
      fertig += size_t(n);
    }
  }

  // The next line, without its end; valid until the next call.
  std::string_view zeile() {
    if (anfang_ > 0) {
      std::memmove(puffer_.data(), puffer_.data() + anfang_, ende_ - anfang_);
      ende_ -= anfang_;
      anfang_ = 0;
    }
    size_t geprueft = 0;
    while (true) {
      if (const void* neu = std::memchr(puffer_.data() + geprueft, '\n', ende_ - geprueft)) {
        const size_t laenge = size_t(static_cast<const char*>(neu) - puffer_.data());
        anfang_ = laenge + 1;
        return {puffer_.data(), laenge};
      }
      geprueft = ende_;
      if (ende_ == puffer_.size()) puffer_.resize(puffer_.size() * 2);
      const ssize_t n = read(ausgabe_, puffer_.data() + ende_, puffer_.size() - ende_);
      if (n <= 0) throw std::runtime_error("the driver ended its output");
      ende_ += size_t(n);
    }
  }

  // The outcome line of request `id`; events before it are passed over.
  std::string_view ausgang(int id) {
    const std::string anfang = "{\"id\":" + std::to_string(id) + ",";
    while (true) {
      std::string_view z = zeile();
      if (z.starts_with(anfang)) return z;
    }
  }

 private:
  pid_t kind_ = -1;
  int eingabe_ = -1, ausgabe_ = -1;
  std::vector<char> puffer_;
  size_t anfang_ = 0, ende_ = 0;
};

std::string anfrage(int id, const char* befehl, const nlohmann::json& args) {
  return nlohmann::json{{"id", id}, {"befehl", befehl}, {"args", args}}.dump();
}

struct Sitzung {
  std::string programm;
  std::unique_ptr<Rohtreiber> treiber;
  uint32_t ordner_id = 0;  // the folder of 100,000 files in this driver's tree
  int naechste_id = 10;
};

// Scans the tree into the driver and finds the large folder; the seconds of the scan.
double laden(Sitzung& lauf, const std::string& wurzel) {
  Rohtreiber& t = *lauf.treiber;
  const auto anfang = Uhr::now();
  t.senden(
      anfrage(1, "suchen", {{"ziel", utf16_zu_text(windows_pfad(wurzel))}, {"unterordner", true}, {"schnell", false}}));
  while (true) {
    const nlohmann::json z = nlohmann::json::parse(t.zeile(), nullptr, false);
    if (z.value("ereignis", "") != "suche" || z["nutzlast"].value("art", "") == "fortschritt") continue;
    if (z["nutzlast"].value("art", "") != "fertig") throw std::runtime_error("the scan failed: " + z.dump());
    break;
  }
  const double sekunden = ms_seit(anfang) / 1000;
  t.senden(anfrage(2, "kinder", {{"id", 0}, {"sortierung", nullptr}}));
  const nlohmann::json kinder = nlohmann::json::parse(t.ausgang(2));
  for (const auto& zeile : kinder["antwort"]["zeilen"])
    if (zeile.value("name", "") == "hunderttausend") lauf.ordner_id = zeile["id"];
  if (lauf.ordner_id == 0) throw std::runtime_error("the folder of 100,000 files is not in the tree");
  return sekunden;
}

// One call, timed from the request to the end of the answer line; the answer's bytes in `bytes`.
double kacheln_rufen(Sitzung& lauf, uint32_t id, size_t& bytes) {
  const int nr = lauf.naechste_id++;
  const std::string text = anfrage(nr, "kacheln", {{"id", id}, {"breite", 1920}, {"hoehe", 1080}});
  const auto anfang = Uhr::now();
  lauf.treiber->senden(text);
  const std::string_view antwort = lauf.treiber->ausgang(nr);
  const double ms = ms_seit(anfang);
  if (antwort.find("\"antwort\":{\"kacheln\":[") == std::string_view::npos)
    throw std::runtime_error("kacheln was refused: " + std::string(antwort.substr(0, 200)));
  bytes = antwort.size();
  return ms;
}

std::string last() {
  std::ifstream datei("/proc/loadavg");
  std::string eins, fuenf, fuenfzehn;
  datei >> eins >> fuenf >> fuenfzehn;
  return eins + " " + fuenf + " " + fuenfzehn;
}

}  // namespace

int main(int argc, char** argv) {
  int runden = 15;
  std::vector<std::string> programme;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--runden")
      runden = std::max(1, std::atoi(argv[++i]));
    else if (name == "--treiber")
      programme.push_back(std::filesystem::absolute(argv[++i]).string());
  }
  const std::filesystem::path ich = std::filesystem::canonical("/proc/self/exe");
  if (programme.empty()) programme.push_back((ich.parent_path() / "befehle").string());

  Benchheim heim;
  Testordner arbeit;
  const std::string wurzel = arbeit.ordner("baum");
  auto anfang = Uhr::now();
  ordnerbaum_erzeugen(wurzel, 10000);
  ordner_fuellen(arbeit.ordner("baum/hunderttausend"), 100000);
  std::printf("tree of 10,000 folders of 100 files and a folder of 100,000 files made in %.1f s\n",
              ms_seit(anfang) / 1000);

  std::vector<Sitzung> laeufe;
  for (const std::string& programm : programme) {
    Sitzung& lauf = laeufe.emplace_back();
    lauf.programm = programm;
    lauf.treiber = std::make_unique<Rohtreiber>(programm);
    std::printf("%s: scanned in %.2f s\n", programm.c_str(), laden(lauf, wurzel));
  }

  struct Fall {
    const char* titel;
    bool wurzel;
  };
  const Fall faelle[] = {{"root of 1,110,102 entries", true}, {"folder of 100,000 files", false}};
  constexpr size_t FAELLE = std::size(faelle);
  // Per driver and case: the first call, the later ones, the answer's bytes.
  std::vector<std::vector<double>> erste(laeufe.size(), std::vector<double>(FAELLE)), zeiten(laeufe.size() * FAELLE);
  std::vector<size_t> bytes(laeufe.size() * FAELLE);
  for (size_t l = 0; l < laeufe.size(); ++l)
    for (size_t f = 0; f < FAELLE; ++f)
      erste[l][f] = kacheln_rufen(laeufe[l], faelle[f].wurzel ? 0 : laeufe[l].ordner_id, bytes[l * FAELLE + f]);
  for (int runde = 0; runde < runden; ++runde)
    for (size_t n = 0; n < laeufe.size(); ++n) {
      const size_t l = (n + size_t(runde)) % laeufe.size();
      for (size_t f = 0; f < FAELLE; ++f)
        zeiten[l * FAELLE + f].push_back(
            kacheln_rufen(laeufe[l], faelle[f].wurzel ? 0 : laeufe[l].ordner_id, bytes[l * FAELLE + f]));
    }

  std::printf(
      "\nkacheln at 1920 x 1080 through the driver, request written to answer line read (raw bytes);\n"
      "load %s; first call, then the median (range) of %d calls, in ms\n",
      last().c_str(), runden);
  for (size_t f = 0; f < FAELLE; ++f)
    for (size_t l = 0; l < laeufe.size(); ++l)
      std::printf("  %-27s %8.1f   %-22s %9zu bytes   %s\n", faelle[f].titel, erste[l][f],
                  spanne(zeiten[l * FAELLE + f], "%.1f").c_str(), bytes[l * FAELLE + f],
                  laeufe.size() > 1 ? laeufe[l].programm.c_str() : "");
  return 0;
}
