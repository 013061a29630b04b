// Reading a volume's Master File Table: opening the volume, its geometry, and the per-record
// method on worker threads; the raw method takes over when the file system refuses.
#include <algorithm>
#include <thread>

#include "mft.h"
#include "mft_bytes.h"
#include "system_umgebung.h"
#include "typen.h"

std::string systemfehler(DWORD code) { return "Windows-Fehler " + std::to_string(code); }

namespace {

// A variable's value as UTF-8; none when it is unset or not valid Unicode.
std::optional<std::string> umgebung_text(const char16_t* name) {
  auto wert = umgebungsvariable(name);
  if (!wert || !gueltiges_unicode(*wert)) return std::nullopt;
  return utf16_zu_text(*wert);
}

// Closes the handle on every way out of the scope. It must not be copied, or the same handle would
// be closed twice.
struct HandleHalter {
  HANDLE h;
  ~HandleHalter() { CloseHandle(h); }
};

}  // namespace

// A numeric setting wins and is held to 1 to 64, so "0" gives 1 and "200" gives 64. Otherwise the
// processor count decides, with 4 threads when it is unknown (0) and at most 16.
unsigned mft_threads(std::optional<std::string_view> umgebung, unsigned prozessoren) {
  if (umgebung) {
    if (auto zahl = dezimalzahl(*umgebung)) return *zahl == 0 ? 1 : unsigned(std::min<uint64_t>(*zahl, 64));
  }
  if (prozessoren == 0) return 4;
  if (prozessoren == 1) return 2;
  return std::min(prozessoren, 16u);
}

// The caller owns the handle. Without buffering, Windows demands sector-aligned offsets, lengths
// and memory, which the raw method's read size and aligned blocks provide. Denied access gets a
// text of its own because mft_lesen compares against it.
MftErgebnis<HANDLE> datentraeger_oeffnen(const std::u16string& pfad, bool ungepuffert) {
  HANDLE h = CreateFileW(pfad.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, ungepuffert ? FILE_FLAG_NO_BUFFERING : 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD fehler = GetLastError();
    return fehler == ERROR_ACCESS_DENIED ? MftFehler("zugriff") : systemfehler(fehler);
  }
  return h;
}

// Covers the records from lo up to but not including hi, gathering them in batches of 512 so that
// the shared table's lock is not needed for each record.
void mft_einzeln_arbeiter(const std::u16string& pfad, MftFehlerplatz& fehler, std::mutex& tabellen_sperre,
                          MftTabelle& tabelle, Fortschritt& fortschritt, uint64_t satzgroesse, uint64_t hi,
                          uint64_t lo) {
  auto melden = [&fehler](MftFehler text) {
    std::lock_guard halten(fehler.sperre);
    fehler.text = std::move(text);
  };
  auto geoeffnet = datentraeger_oeffnen(pfad, false);
  if (auto* text = std::get_if<MftFehler>(&geoeffnet)) return melden("einzeln:" + *text);
  HandleHalter datentraeger{std::get<HANDLE>(geoeffnet)};

  const size_t s = size_t(satzgroesse);
  // The answer puts 12 bytes, the reference and the length, before the record, hence the room
  // beyond s.
  std::vector<uint8_t> antwort(s + 16, 0);
  std::vector<uint8_t> puffer;
  puffer.reserve(512 * s);
  std::vector<uint32_t> nummern;
  nummern.reserve(512);
  // Counts everything from e down to lo as done, so progress still reaches the total when the
  // range ends early.
  auto rest_zaehlen = [&](uint64_t e) {
    fortschritt.gelesen += (e - lo + 1) * satzgroesse;
    stapel_auswerten(tabellen_sperre, tabelle, s, puffer, nummern);
  };

  // Downwards: the file system answers with the next record in use at or below the number,
  // so one call crosses a whole stretch of free records.
  for (uint64_t e = hi; e-- > lo;) {
    if (fortschritt.abbruch) return;
    {
      // Once one worker has failed the table is thrown away, so the others stop too.
      std::lock_guard halten(fehler.sperre);
      if (fehler.text) return;
    }
    NTFS_FILE_RECORD_INPUT_BUFFER anfrage{};
    anfrage.FileReferenceNumber.QuadPart = LONGLONG(e);
    DWORD erhalten = 0;
    if (!DeviceIoControl(datentraeger.h, FSCTL_GET_NTFS_FILE_RECORD, &anfrage, sizeof anfrage, antwort.data(),
                         DWORD(antwort.size()), &erhalten, nullptr))
      return melden("einzeln:" + systemfehler(GetLastError()) + " bei " + std::to_string(e));
    const uint64_t referenz = le64(antwort.data());
    // The low 48 bits are the record number; the upper 16 hold the sequence number.
    const uint64_t cn = referenz & 0xFFFFFFFFFFFFull;
    const size_t laenge = std::min<size_t>(s, le32(antwort.data() + 8));
    // A number below lo means that nothing in use is left here, and that record belongs to the
    // worker of the range below. A number above e would make the count wrap and send the loop
    // upwards.
    if (cn > e || laenge < 48 || cn < lo) return rest_zaehlen(e);

    const size_t slot = puffer.size();
    puffer.insert(puffer.end(), antwort.begin() + 12, antwort.begin() + 12 + laenge);
    // Short records are padded with zeros to s bytes, so entry i of the batch starts at i * s.
    puffer.resize(slot + s, 0);
    fixups_anwenden(puffer.data() + slot, laenge);
    if (std::equal(puffer.begin() + slot, puffer.begin() + slot + 4, "FILE")) {
      nummern.push_back(uint32_t(referenz));
      if (nummern.size() == 512) stapel_auswerten(tabellen_sperre, tabelle, s, puffer, nummern);
    } else {
      // Dropping the slot keeps puffer and nummern in step.
      puffer.resize(slot);
    }
    // Free records that were skipped count as well: asked for 100 and answered with 90, this adds
    // 11 records, and the next request is for 89.
    fortschritt.gelesen += (e - cn + 1) * satzgroesse;
    e = cn;  // the loop steps on to cn - 1
  }
  stapel_auswerten(tabellen_sperre, tabelle, s, puffer, nummern);
}

// MORVO_MFT set to "laufwerk" goes straight to the raw method, and "einzeln" forbids falling back
// to it; otherwise the raw method follows a failure of the per-record one.
MftErgebnis<MftTabelle> mft_lesen(char16_t laufwerk, Fortschritt& fortschritt) {
  if (laufwerk >= u'a' && laufwerk <= u'z') laufwerk = char16_t(laufwerk - u'a' + u'A');
  const std::u16string pfad = std::u16string(u"\\\\.\\") + laufwerk + u":";
  auto geoeffnet = datentraeger_oeffnen(pfad, true);
  if (auto* text = std::get_if<MftFehler>(&geoeffnet)) return *text == "zugriff" ? "admin" : "laufwerk:" + *text;
  HandleHalter datentraeger{std::get<HANDLE>(geoeffnet)};

  NTFS_VOLUME_DATA_BUFFER daten{};
  DWORD erhalten = 0;
  if (!DeviceIoControl(datentraeger.h, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &daten, sizeof daten, &erhalten,
                       nullptr) ||
      daten.BytesPerFileRecordSegment < 512 || daten.BytesPerCluster == 0)
    return MftFehler("kein_ntfs");
  MftGeometrie g;
  g.sektor = daten.BytesPerSector;
  g.cluster = daten.BytesPerCluster;
  g.satzgroesse = daten.BytesPerFileRecordSegment;
  g.laenge = uint64_t(daten.MftValidDataLength.QuadPart);
  g.start = uint64_t(daten.MftStartLcn.QuadPart) * g.cluster;
  // With the usual powers of two the largest is a multiple of the others, so reads rounded to it
  // suit the unbuffered handle.
  g.lesegroesse = std::max({g.cluster, g.satzgroesse, g.sektor, uint64_t(4096)});
  const uint64_t n = g.laenge / g.satzgroesse;

  const auto modus = umgebung_text(u"MORVO_MFT");
  if (modus == "laufwerk") return mft_roh(datentraeger.h, g, fortschritt);

  fortschritt.gesamt = g.laenge;
  MftTabelle tabelle = mft_tabelle_neu(size_t(n));
  std::mutex tabellen_sperre;
  MftFehlerplatz fehler;
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const auto threads_text = umgebung_text(u"MORVO_MFT_THREADS");
  const unsigned t = mft_threads(threads_text ? std::optional<std::string_view>(*threads_text) : std::nullopt,
                                 system.dwNumberOfProcessors);
  // Rounded up so that no record is left over: 10 records on 4 threads give d = 3 and the ranges
  // 0-3, 3-6, 6-9 and 9-10. Ranges that come out empty get no thread.
  const uint64_t d = std::max<uint64_t>(1, (n + t - 1) / t);
  {
    // Leaving this block joins the threads, which is why the table and the error can be read below
    // without a lock.
    std::vector<std::jthread> arbeiter;
    for (uint64_t i = 0; i < t; ++i) {
      const uint64_t lo = i * d, hi = std::min((i + 1) * d, n);
      if (lo < hi)
        arbeiter.emplace_back([&, lo, hi] {
          mft_einzeln_arbeiter(pfad, fehler, tabellen_sperre, tabelle, fortschritt, g.satzgroesse, hi, lo);
        });
    }
  }
  // Asked first, because a cancelled worker returns without an error and leaves the table
  // incomplete.
  if (fortschritt.abbruch) return MftFehler("abgebrochen");
  if (!fehler.text) return tabelle;
  if (modus == "einzeln") return *fehler.text;
  // Frees the partly filled table before the raw method makes its own, and restarts the progress
  // that method adds to.
  tabelle = {};
  fortschritt.gelesen = 0;
  return mft_roh(datentraeger.h, g, fortschritt);
}
