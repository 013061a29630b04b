// The recycle bin: moving items into it on a COM thread of their own, emptying it, and the
// limits per volume that decide whether it would really take an item.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

// The outcome of one recycle-bin move: per requested path, whether it is gone afterwards.
struct PapierkorbErgebnis {
  std::vector<bool> geloescht;
  bool abgebrochen = false;
};

// Runs `arbeit` on a fresh thread (which initialises COM for itself), waits for it and returns
// its result. A failure inside the thread comes back as std::runtime_error("COM-Thread: ...").
template <class F>
std::invoke_result_t<F> auf_com_thread(F arbeit) {
  std::optional<std::invoke_result_t<F>> ergebnis;
  std::exception_ptr fehler;
  std::thread faden([&] {
    try {
      ergebnis.emplace(arbeit());
    } catch (...) {
      fehler = std::current_exception();
    }
  });
  faden.join();
  if (fehler) {
    std::string beschreibung = "unknown failure";
    try {
      std::rethrow_exception(fehler);
    } catch (const std::exception& e) {
      beschreibung = e.what();
    } catch (...) {
    }
    throw std::runtime_error("COM-Thread: " + beschreibung);
  }
  return std::move(*ergebnis);
}

// The units of the path followed by one 0 unit, for the shell calls.
std::u16string breit_mit_nul(std::u16string_view pfad);

PapierkorbErgebnis in_papierkorb(std::vector<std::u16string> pfade, uintptr_t fenster);
PapierkorbErgebnis in_papierkorb_com(const std::vector<std::u16string>& pfade, uintptr_t fenster);
bool papierkorb_entleeren(uintptr_t fenster);
bool papierkorb_entleeren_com(uintptr_t fenster);

// What the recycle bin of one volume takes, as its drive type and its two settings say.
struct Korbvolumen {
  bool fest = false;                // the volume was found and is a fixed drive
  std::optional<uint32_t> aus;      // NukeOnDelete
  std::optional<uint32_t> max_mib;  // MaxCapacity

  // "kein_papierkorb", "papierkorb_aus" or "zu_gross" when the recycle bin would not take an
  // item of `groesse` bytes; none when nothing stands in the way.
  std::optional<std::string_view> pruefen(uint64_t groesse) const;
  // The recycle-bin maximum in bytes, when one is configured.
  std::optional<uint64_t> max() const;
};

// The recycle bins of the volumes that many paths lie on, each volume looked up once: for one
// pass over a selection, during which the settings count as unchanged.
class Korbgrenzen {
 public:
  // The volume of the path's mount point; a path whose volume cannot be determined gets one
  // without a recycle bin.
  const Korbvolumen& fuer(std::u16string_view pfad);

 private:
  std::unordered_map<std::u16string, Korbvolumen> je_einhaengepunkt_;
  Korbvolumen unbekannt_;
};

// The same for a single path.
std::optional<std::string_view> papierkorb_pruefen(std::u16string_view pfad, uint64_t groesse);
std::optional<uint64_t> papierkorb_max(std::u16string_view pfad);
// A REG_DWORD value below HKEY_CURRENT_USER.
std::optional<uint32_t> hkcu_dword(std::string_view schluessel, std::string_view wert);
