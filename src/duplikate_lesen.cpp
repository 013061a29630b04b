// Reading and hashing one candidate file: the head and tail of pass 1, the whole file of pass 2.
#include <blake3.h>

#include <algorithm>
#include <memory>

#include "duplikate.h"
#include "system_pfade.h"
#include "win32.h"

namespace {

constexpr DWORD TEIL = 65536;     // pass 1 reads this much from the head and from the tail
constexpr DWORD BLOCK = 1048576;  // pass 2 reads in blocks of this size

// An open file for hashing; closed when it goes out of scope.
class HashDatei {
 public:
  explicit HashDatei(HANDLE h) : h_(h) {}
  ~HashDatei() {
    if (offen()) CloseHandle(h_);
  }
  HashDatei(const HashDatei&) = delete;
  HashDatei& operator=(const HashDatei&) = delete;
  bool offen() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE handle() const { return h_; }

 private:
  HANDLE h_;
};

// Opens for reading without ever creating, truncating or recalling the file, and lets others
// go on reading, writing or deleting it.
HashDatei hash_datei_oeffnen(const std::u16string& pfad) {
  std::u16string lang = langer_pfad(pfad);
  return HashDatei(CreateFileW(lang.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_NO_RECALL, nullptr));
}

// Reads exactly `anzahl` bytes, retrying short reads; false on a read error or an early end.
bool genau_lesen(HANDLE h, uint8_t* puffer, DWORD anzahl) {
  DWORD da = 0;
  while (da < anzahl) {
    DWORD gelesen = 0;
    if (!ReadFile(h, puffer + da, anzahl - da, &gelesen, nullptr) || gelesen == 0) return false;
    da += gelesen;
  }
  return true;
}

Digest abschliessen(blake3_hasher& hasher) {
  Digest digest;
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return digest;
}

}  // namespace

void hashen_vorbereiten() {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  abschliessen(hasher);
}

TeilHash teil_hash(const Kandidat& kandidat, DupAuftrag& auftrag) {
  TeilHash antwort;
  if (auftrag.abbruch.load()) return antwort;
  {
    HashDatei datei = hash_datei_oeffnen(kandidat.pfad);
    if (datei.offen()) {
      BY_HANDLE_FILE_INFORMATION info;
      bool identitaet = GetFileInformationByHandle(datei.handle(), &info);
      auto puffer = std::make_unique_for_overwrite<uint8_t[]>(TEIL);
      blake3_hasher hasher;
      blake3_hasher_init(&hasher);
      const uint64_t groesse = kandidat.groesse;
      DWORD kopf = DWORD(std::min<uint64_t>(groesse, TEIL));
      bool gelesen = genau_lesen(datei.handle(), puffer.get(), kopf);
      if (gelesen) blake3_hasher_update(&hasher, puffer.get(), kopf);
      if (gelesen && groesse > TEIL) {
        LARGE_INTEGER ab;
        ab.QuadPart = LONGLONG(std::max<uint64_t>(TEIL, groesse - TEIL));
        DWORD schwanz = DWORD(groesse - uint64_t(ab.QuadPart));
        gelesen = SetFilePointerEx(datei.handle(), ab, nullptr, FILE_BEGIN) &&
                  genau_lesen(datei.handle(), puffer.get(), schwanz);
        if (gelesen) blake3_hasher_update(&hasher, puffer.get(), schwanz);
      }
      if (gelesen) {
        antwort.hash = abschliessen(hasher);
        antwort.art = identitaet ? 1 : 0;
        if (identitaet) {
          antwort.volumen = info.dwVolumeSerialNumber;
          antwort.dateiindex = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        }
      }
    }
  }
  auftrag.erledigt.fetch_add(1);
  return antwort;
}

VollHash voll_hash(const std::vector<Kandidat>& kandidaten, uint64_t index, DupAuftrag& auftrag) {
  VollHash antwort;
  antwort.index = index;
  HashDatei datei = hash_datei_oeffnen(kandidaten[index].pfad);
  if (!datei.offen()) return antwort;
  auto puffer = std::make_unique_for_overwrite<uint8_t[]>(BLOCK);
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  uint64_t anzahl = 0;
  for (;;) {
    if (auftrag.abbruch.load()) return antwort;
    DWORD gelesen = 0;
    if (!ReadFile(datei.handle(), puffer.get(), BLOCK, &gelesen, nullptr)) return antwort;
    if (gelesen == 0) break;
    blake3_hasher_update(&hasher, puffer.get(), gelesen);
    anzahl += gelesen;
    auftrag.erledigt.fetch_add(gelesen);
  }
  if (anzahl == kandidaten[index].groesse) {
    antwort.gueltig = true;
    antwort.hash = abschliessen(hasher);
  }
  return antwort;
}
