// The floor of every scan benchmark: a bare parallel walk that lists each folder with
// getdents64, asks statx once per entry (the same fields the listing asks for) and builds
// nothing. Its workers share one stack of folders the way the scan's workers do.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Bodenergebnis {
  uint64_t eintraege = 0;  // files and folders below the start, the start not included
  uint64_t dateien = 0;
  uint64_t bytes = 0;  // sizes of the files
};

inline Bodenergebnis bodenlauf(const std::string& wurzel, size_t faeden) {
  struct Gemeinsam {
    std::mutex sperre;
    std::condition_variable signal;
    std::vector<std::string> stapel;
    size_t in_arbeit = 0;
    std::atomic<uint64_t> eintraege{0}, dateien{0}, bytes{0};
  } g;
  g.stapel.push_back(wurzel);

  auto arbeiter = [&g] {
    auto puffer = std::make_unique<unsigned char[]>(131072);
    std::vector<std::string> neue;
    std::string pfad;
    for (;;) {
      {
        std::unique_lock l(g.sperre);
        while (g.stapel.empty()) {
          if (g.in_arbeit == 0) {
            g.signal.notify_all();
            return;
          }
          g.signal.wait(l);
        }
        pfad = std::move(g.stapel.back());
        g.stapel.pop_back();
        ++g.in_arbeit;
      }
      neue.clear();
      uint64_t eintraege = 0, dateien = 0, bytes = 0;
      const int ordner = open(pfad.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (ordner >= 0) {
        for (;;) {
          const long gelesen = syscall(SYS_getdents64, ordner, puffer.get(), 131072);
          if (gelesen <= 0) break;
          for (long stelle = 0; stelle < gelesen;) {
            const unsigned char* satz = puffer.get() + stelle;
            unsigned short laenge;
            std::memcpy(&laenge, satz + 16, sizeof laenge);
            const char* name = reinterpret_cast<const char*>(satz + 19);
            stelle += laenge;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            struct statx info {};
            if (statx(ordner, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
              continue;
            ++eintraege;
            if (S_ISDIR(info.stx_mode)) {
              neue.push_back(pfad + "/" + name);
            } else {
              ++dateien;
              bytes += info.stx_size;
            }
          }
        }
        close(ordner);
      }
      g.eintraege += eintraege;
      g.dateien += dateien;
      g.bytes += bytes;
      std::lock_guard l(g.sperre);
      for (auto& n : neue) g.stapel.push_back(std::move(n));
      --g.in_arbeit;
      if (neue.size() > 1 || (g.in_arbeit == 0 && g.stapel.empty()))
        g.signal.notify_all();
      else if (neue.size() == 1)
        g.signal.notify_one();
    }
  };
  {
    std::vector<std::jthread> faeden_liste;
    for (size_t i = 0; i < faeden; ++i) faeden_liste.emplace_back(arbeiter);
  }
  return {g.eintraege.load(), g.dateien.load(), g.bytes.load()};
}
