// The MFT read of an NTFS image against walking the same image through its ntfs-3g mount, in one
// run: both reading methods, the tree from the table, the normal scan, `du -s`, and `dd` of the
// MFT's own bytes for the raw method's read rate.
//   mft_bench [IMAGE]   (default: an image of MORVO_BENCH_DATEIEN empty files, made and kept in
//                        the current folder; needs root for the FUSE mount)
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "mft.h"
#include "schutz.h"
#include "suche.h"

namespace {

namespace fs = std::filesystem;

double sekunden(const std::function<void()>& arbeit, int runden = 3) {
  double beste = 1e300;
  for (int i = 0; i < runden; ++i) {
    auto beginn = std::chrono::steady_clock::now();
    arbeit();
    beste = std::min(beste, std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count());
  }
  return beste;
}

int befehl(const std::string& text) { return std::system(text.c_str()); }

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

}  // namespace

int main(int argc, char** argv) {
  if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
    std::printf("skipped: mounting the NTFS image through FUSE needs root and /dev/fuse\n");
    return 0;
  }
  const char* anzahl_text = std::getenv("MORVO_BENCH_DATEIEN");
  const long anzahl = anzahl_text ? std::atol(anzahl_text) : 150000;
  std::string bild = argc > 1 ? argv[1] : (fs::canonical("/proc/self/exe").parent_path() / ("ntfs-bilder/masse-" + std::to_string(anzahl) + ".img")).string();
  if (!fs::exists(bild)) {
    fs::create_directories(fs::path(bild).parent_path());
    const std::string skript = (fs::path(__FILE__).parent_path().parent_path() / "tests/fixtures/ntfs_bild.py").string();
    std::printf("making %s (%ld files) ...\n", bild.c_str(), anzahl);
    if (befehl("python3 '" + skript + "' '" + bild + "' 4096 512 masse:" + std::to_string(anzahl) + " " +
               std::to_string(std::max(256L, anzahl / 120)) ) != 0)
      return 1;
  }
  char muster[] = "/tmp/morvo-bench-XXXXXX";
  const std::string mnt = mkdtemp(muster);
  if (befehl("ntfs-3g -o ro '" + bild + "' " + mnt) != 0) return 1;
  setenv("MORVO_LAUFWERKE", ("C=/;N=" + mnt + "=" + bild + ";M=" + mnt).c_str(), 1);
  schutzliste();

  // Warm caches first: every contender reads from memory.
  MftTabelle tabelle = lesen("laufwerk");
  size_t eintraege = 0;
  const double einzeln = sekunden([] { lesen("einzeln"); });
  const double roh = sekunden([] { lesen("laufwerk"); });
  const double baum = sekunden([&] { eintraege = mft_baum_bauen(tabelle, "N:\\").knoten.size(); });
  // The walks run on a fresh mount each time (the image's bytes stay in the page cache, as the
  // MFT's do for the readers): the kernel's caches of names and attributes start empty, as on a
  // volume that was not walked before.
  auto frisch = [&](const std::function<void()>& arbeit) {
    befehl("umount " + mnt);
    befehl("ntfs-3g -o ro '" + bild + "' " + mnt);
    return sekunden(arbeit, 1);
  };
  double walk = 1e300, du = 1e300;
  for (int runde = 0; runde < 2; ++runde) {
    walk = std::min(walk, frisch([] {
      Fortschritt fortschritt;
      if (durchsuchen("M:\\", true, fortschritt, schutzliste()).index() != 0) std::exit(1);
    }));
    du = std::min(du, frisch([&] { befehl("du -s " + mnt + " >/dev/null"); }));
  }
  Fortschritt f;
  const double walk_warm = sekunden([&] { durchsuchen("M:\\", true, f, schutzliste()); }, 2);

  // The MFT's bytes read by dd, unbuffered like the raw method, from its start on the volume.
  HANDLE h = CreateFileW(u"\\\\.\\N:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  NTFS_VOLUME_DATA_BUFFER d{};
  DWORD n = 0;
  DeviceIoControl(h, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &d, sizeof d, &n, nullptr);
  CloseHandle(h);
  const uint64_t mft_bytes = uint64_t(d.MftValidDataLength.QuadPart);
  const uint64_t start = uint64_t(d.MftStartLcn.QuadPart) * d.BytesPerCluster;
  const double dd = sekunden([&] {
    befehl("dd if='" + bild + "' of=/dev/null bs=4M iflag=direct,skip_bytes,count_bytes skip=" + std::to_string(start) +
           " count=" + std::to_string(mft_bytes) + " status=none");
  });
  befehl("umount " + mnt);
  rmdir(mnt.c_str());

  const double mb = double(mft_bytes) / 1e6;
  std::printf("image %s: %zu entries, MFT %.1f MB\n", bild.c_str(), eintraege, mb);
  std::printf("%-34s %9.3f s\n", "per-record method (mft_lesen)", einzeln);
  std::printf("%-34s %9.3f s  %8.0f MB/s\n", "raw method (mft_lesen)", roh, mb / roh);
  std::printf("%-34s %9.3f s  %8.0f MB/s\n", "dd of the same bytes (direct)", dd, mb / dd);
  std::printf("%-34s %9.3f s\n", "mft_baum_bauen", baum);
  std::printf("%-34s %9.3f s\n", "normal scan, fresh ntfs-3g mount", walk);
  std::printf("%-34s %9.3f s\n", "du -s, fresh ntfs-3g mount", du);
  std::printf("%-34s %9.3f s\n", "normal scan again (kernel caches)", walk_warm);
  std::printf("ratios: walk / (raw + tree) %.1fx, walk / (per-record + tree) %.1fx, du / (raw + tree) %.1fx, "
              "raw read rate / dd %.2f\n",
              walk / (roh + baum), walk / (einzeln + baum), du / (roh + baum), dd / roh);
  return 0;
}
