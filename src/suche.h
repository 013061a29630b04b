// The scan's shared progress and cancel record.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct Fortschritt {
  std::mutex aktuell_sperre;
  std::string aktuell;  // the folder the normal scan listed last
  std::atomic<uint64_t> dateien{0};
  std::atomic<uint64_t> ordner{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> gelesen{0};  // bytes of the MFT processed so far
  std::atomic<uint64_t> gesamt{0};   // bytes of the MFT to process
  std::atomic<bool> abbruch{false};
};
