// The MFT read of an NTFS image against walking the same image through its ntfs-3g mount, in one
// run: both reading methods, the tree from the table and the normal scan on warm kernel caches
// (Google Benchmark, inside this process); the normal scan and `du -s` on a fresh mount, and
// `dd` of the MFT's own bytes for the raw method's read rate (processes timed by hyperfine).
//   mft_bench [IMAGE]   (default: an image of MORVO_BENCH_DATEIEN empty files, made once and kept
//                        beside the program like the tests' images; needs root for the FUSE mount)
//   mft_bench --durchsuchen DRIVE   (the normal scan as a process of its own)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "hyperfine.h"
#include "messung.h"
#include "mft.h"
#include "mikro.h"
#include "ntfs_bilder.h"
#include "schutz.h"
#include "suche.h"
#include "testheim.h"
#include "testordner.h"

namespace {

MftTabelle lesen(const char* modus) {
  setenv("MORVO_MFT", modus, 1);
  Fortschritt fortschritt;
  auto ergebnis = mft_lesen(u'N', fortschritt);
  if (ergebnis.index() != 0) {
    std::fprintf(stderr, "mft_lesen (%s): %s\n", modus, std::get<1>(ergebnis).c_str());
    std::exit(1);
  }
  return std::move(std::get<0>(ergebnis));
}

void mft_lesen_bench(benchmark::State& state, const char* modus) {
  for (auto _ : state) benchmark::DoNotOptimize(lesen(modus));
}

void baum_bauen(benchmark::State& state, const MftTabelle& tabelle) {
  size_t eintraege = 0;
  for (auto _ : state) eintraege = mft_baum_bauen(tabelle, "N:\\").knoten.size();
  state.counters["entries"] = double(eintraege);
}

bool scannen(const char* laufwerk) {
  Fortschritt fortschritt;
  return durchsuchen(laufwerk, true, fortschritt, schutzliste()).index() == 0;
}

void scan_warm(benchmark::State& state) {
  static bool gewaermt = scannen("M:\\");  // the first walk fills the kernel's caches
  for (auto _ : state)
    if (!gewaermt || !scannen("M:\\")) state.SkipWithError("the normal scan failed");
}

struct Mftlage {
  uint64_t start = 0, bytes = 0;
};

Mftlage mft_lage() {
  HANDLE h = CreateFileW(u"\\\\.\\N:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  NTFS_VOLUME_DATA_BUFFER d{};
  DWORD n = 0;
  DeviceIoControl(h, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &d, sizeof d, &n, nullptr);
  CloseHandle(h);
  return {uint64_t(d.MftStartLcn.QuadPart) * d.BytesPerCluster, uint64_t(d.MftValidDataLength.QuadPart)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--durchsuchen") return scannen(argv[2]) ? 0 : 1;
  if (auto grund = ntfs_grund_zum_auslassen()) {
    std::printf("skipped: %s\n", grund->c_str());
    return 0;
  }
  if (!vorhanden("hyperfine", "mft_bench")) return 0;
  Benchheim heim;
  const char* anzahl_text = std::getenv("MORVO_BENCH_DATEIEN");
  const long anzahl = anzahl_text ? std::atol(anzahl_text) : 150000;
  const std::string name = "masse-" + std::to_string(anzahl), inhalt = "masse:" + std::to_string(anzahl);
  const NtfsArt art{name.c_str(), 4096, 512, inhalt.c_str(), unsigned(std::max(256L, anzahl / 120))};
  std::printf("image of %ld files ...\n", anzahl);
  const std::string bild = argc > 1 && argv[1][0] != '-' ? argv[1] : ntfs_bild(art);

  NtfsSperre sperre(bild);
  Testordner einhaengepunkt;
  const std::string& mnt = einhaengepunkt.pfad();
  const std::string einhaengen = "ntfs-3g -o ro " + wort(bild) + " " + wort(mnt);
  const std::string aushaengen = "umount " + wort(mnt);
  if (std::system(einhaengen.c_str()) != 0) return 1;
  setenv("MORVO_LAUFWERKE", testlaufwerke("N=" + mnt + "=" + bild + ";M=" + mnt).c_str(), 1);
  schutzliste();

  // Warm caches first: every reader reads from memory.
  const MftTabelle tabelle = lesen("laufwerk");
  reihe(benchmark::RegisterBenchmark("mft_lesen, per-record method", mft_lesen_bench, "einzeln"), 3)
      ->Unit(benchmark::kMillisecond);
  reihe(benchmark::RegisterBenchmark("mft_lesen, raw method", mft_lesen_bench, "laufwerk"), 3)
      ->Unit(benchmark::kMillisecond);
  reihe(benchmark::RegisterBenchmark("mft_baum_bauen", baum_bauen, std::cref(tabelle)), 3)
      ->Unit(benchmark::kMillisecond);
  reihe(benchmark::RegisterBenchmark("normal scan again (kernel caches)", scan_warm), 2)->Unit(benchmark::kMillisecond);
  const std::map<std::string, double> zeiten = mikro_ausfuehren(argc > 1 && argv[1][0] != '-' ? 1 : argc, argv);
  const double einzeln = beste_zeit(zeiten, "mft_lesen, per-record method");
  const double roh = beste_zeit(zeiten, "mft_lesen, raw method");
  const double baum = beste_zeit(zeiten, "mft_baum_bauen");
  const double walk_warm = beste_zeit(zeiten, "normal scan again (kernel caches)");

  // The walks run on a fresh mount each time (the image's bytes stay in the page cache, as the
  // MFT's do for the readers): the kernel's caches of names and attributes start empty, as on a
  // volume that was not walked before.
  const std::string ich = std::filesystem::canonical("/proc/self/exe").string();
  const std::vector<Zeitreihe> walks =
      reihum({{"normal scan", wort(ich) + " --durchsuchen 'M:\\'"}, {"du -s", "du -s " + wort(mnt)}}, 2, false,
             aushaengen + " && " + einhaengen, heim.temp() + "/walks.json");

  // The MFT's bytes read by dd, unbuffered like the raw method, from its start on the volume.
  const Mftlage lage = mft_lage();
  const std::vector<Zeitreihe> dd_zeit =
      hyperfine({{"dd", "dd if=" + wort(bild) + " of=/dev/null bs=4M iflag=direct,skip_bytes,count_bytes skip=" +
                            std::to_string(lage.start) + " count=" + std::to_string(lage.bytes) + " status=none"}},
                3, 0, "", heim.temp() + "/dd.json");
  if (std::system(aushaengen.c_str()) != 0) std::fprintf(stderr, "umount %s failed\n", mnt.c_str());
  if (!walks[0].ok || !walks[1].ok || !dd_zeit[0].ok) {
    std::printf("a walk or dd failed under hyperfine\n");
    return 1;
  }
  const double walk = bestes(walks[0].sekunden), du = bestes(walks[1].sekunden), dd = bestes(dd_zeit[0].sekunden);

  const double mb = double(lage.bytes) / 1e6;
  std::printf("image %s: %zu entries, MFT %.1f MB\n", bild.c_str(), mft_baum_bauen(tabelle, "N:\\").knoten.size(), mb);
  std::printf("%-34s %9.3f s\n", "per-record method (mft_lesen)", einzeln);
  std::printf("%-34s %9.3f s  %8.0f MB/s\n", "raw method (mft_lesen)", roh, mb / roh);
  std::printf("%-34s %9.3f s  %8.0f MB/s\n", "dd of the same bytes (direct)", dd, mb / dd);
  std::printf("%-34s %9.3f s\n", "mft_baum_bauen", baum);
  std::printf("%-34s %9.3f s\n", "normal scan, fresh ntfs-3g mount", walk);
  std::printf("%-34s %9.3f s\n", "du -s, fresh ntfs-3g mount", du);
  std::printf("%-34s %9.3f s\n", "normal scan again (kernel caches)", walk_warm);
  std::printf(
      "ratios: walk / (raw + tree) %.1fx, walk / (per-record + tree) %.1fx, du / (raw + tree) %.1fx, "
      "raw read rate / dd %.2f\n",
      walk / (roh + baum), walk / (einzeln + baum), du / (roh + baum), dd / roh);
  return 0;
}
