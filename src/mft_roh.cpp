// The raw method: the MFT's data runs from its own record, then its data read in chunks of up
// to 4 MiB by a producer thread and cut into records on the calling thread.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <thread>

#include "mft.h"
#include "mft_bytes.h"

namespace {

constexpr uint64_t AUSRICHTUNG = 4096;

// Chunks or an error text from the producer to the reader; at most four wait.
class Kanal {
 public:
  using Nachricht = std::variant<Volumenblock, MftFehler>;

  // False when the receiving end is gone.
  bool senden(Nachricht nachricht) {
    std::unique_lock halten(sperre_);
    platz_.wait(halten, [this] { return schlange_.size() < 4 || !empfaenger_da_; });
    if (!empfaenger_da_) return false;
    schlange_.push_back(std::move(nachricht));
    daten_.notify_one();
    return true;
  }
  std::optional<Nachricht> empfangen() {
    std::unique_lock halten(sperre_);
    daten_.wait(halten, [this] { return !schlange_.empty() || !sender_da_; });
    if (schlange_.empty()) return std::nullopt;
    Nachricht vorne = std::move(schlange_.front());
    schlange_.pop_front();
    platz_.notify_one();
    return vorne;
  }
  void sender_weg() {
    std::lock_guard halten(sperre_);
    sender_da_ = false;
    daten_.notify_all();
  }
  // Blocks the reader is done with, for the producer to read into again.
  void zurueckgeben(Volumenblock block) {
    std::lock_guard halten(sperre_);
    if (frei_.size() < 8) frei_.push_back(std::move(block));
  }
  std::optional<Volumenblock> freier_block() {
    std::lock_guard halten(sperre_);
    if (frei_.empty()) return std::nullopt;
    Volumenblock block = std::move(frei_.back());
    frei_.pop_back();
    return block;
  }
  void empfaenger_weg() {
    std::lock_guard halten(sperre_);
    empfaenger_da_ = false;
    schlange_.clear();
    platz_.notify_all();
  }

 private:
  std::mutex sperre_;
  std::condition_variable daten_, platz_;
  std::deque<Nachricht> schlange_;
  std::vector<Volumenblock> frei_;
  bool sender_da_ = true, empfaenger_da_ = true;
};

uint64_t aufrunden(uint64_t wert, uint64_t schritt) { return (wert + schritt - 1) / schritt * schritt; }

// Mapping pairs: runs of clusters; a sparse run has no offset field and no clusters on disk.
std::vector<MftLauf> laeufe_lesen(const uint8_t* paare, uint64_t laenge) {
  std::vector<MftLauf> laeufe;
  uint64_t lcn = 0;
  for (uint64_t t = 0; t < laenge;) {
    const uint8_t h = paare[t];
    if (h == 0 || h > 0x8F) break;
    const unsigned laenge_feld = h & 0x0F, versatz_feld = h >> 4;
    if (laenge_feld == 0 || laenge_feld > 8) break;
    if (t + 1 + laenge_feld + versatz_feld > laenge) break;
    uint64_t anzahl = 0;
    for (unsigned k = 0; k < laenge_feld; ++k) anzahl |= uint64_t(paare[t + 1 + k]) << (8 * k);
    if (versatz_feld > 0) {
      uint64_t versatz = 0;
      for (unsigned k = 0; k < versatz_feld; ++k) versatz |= uint64_t(paare[t + 1 + laenge_feld + k]) << (8 * k);
      if (versatz_feld < 8 && (versatz >> (8 * versatz_feld - 1)) & 1) versatz |= ~uint64_t(0) << (8 * versatz_feld);
      lcn += versatz;
      laeufe.push_back({lcn, anzahl, false});
    } else {
      laeufe.push_back({0, anzahl, true});
    }
    t += 1 + laenge_feld + versatz_feld;
  }
  return laeufe;
}

// The $DATA entries of an attribute list: their records, each once.
void liste_lesen(const uint8_t* wert, uint64_t v, std::vector<uint64_t>& erweiterungen) {
  if (v < 26) return;
  for (uint64_t s = 0;;) {
    const bool daten = s + 4 <= v && le32(wert + s) == 0x80;
    const uint64_t k = s + 6 <= v ? le16(wert + s + 4) : 0;
    if (daten && s + 24 <= v) {
      const uint64_t satz = le64(wert + s + 16) & 0xFFFFFFFFFFFFull;
      if (satz != 0 && std::find(erweiterungen.begin(), erweiterungen.end(), satz) == erweiterungen.end())
        erweiterungen.push_back(satz);
    }
    if (k == 0 || s + k + 26 > v) return;
    s += k;
  }
}

// A non-resident attribute list of the MFT's own record: its runs and its length.
struct AuswaertigeListe {
  std::vector<MftLauf> laeufe;
  uint64_t laenge = 0;
};
std::optional<AuswaertigeListe> auswaertige_liste(const uint8_t* satz, size_t laenge) {
  std::optional<AuswaertigeListe> gefunden;
  attribute_durchgehen(satz, laenge, [&](uint32_t typ, const uint8_t* attr, uint64_t a) {
    if (typ != 0x20 || attr[8] == 0 || a < 56) return;
    const uint64_t paare = le16(attr + 32);
    if (paare >= a) return;
    gefunden = AuswaertigeListe{laeufe_lesen(attr + paare, a - paare), le64(attr + 48)};
  });
  return gefunden;
}

// The disk offset of byte p of the MFT through the runs found so far.
std::optional<uint64_t> stelle_im_mft(const std::vector<MftStueck>& stuecke, uint64_t p, uint64_t cluster) {
  uint64_t davor = 0;
  for (const MftStueck& stueck : stuecke)
    for (const MftLauf& lauf : stueck.laeufe) {
      const uint64_t bytes = lauf.cluster * cluster;
      if (p < davor + bytes) return lauf.duenn ? std::nullopt : std::optional(p - davor + lauf.lcn * cluster);
      davor += bytes;
    }
  return std::nullopt;
}

}  // namespace

Volumenblock::Volumenblock(size_t laenge)
    : bytes_(
          static_cast<uint8_t*>(std::aligned_alloc(AUSRICHTUNG, aufrunden(std::max<size_t>(laenge, 1), AUSRICHTUNG))),
          &std::free),
      laenge_(laenge),
      kapazitaet_(laenge) {
  if (!bytes_) throw std::bad_alloc();
}

MftErgebnis<Volumenblock> datentraeger_lesen(HANDLE datentraeger, uint64_t versatz, uint64_t anzahl,
                                             std::optional<Volumenblock> alt) {
  // Every byte is either read or the call fails, so the block needs no zeroing first.
  Volumenblock block = alt && alt->kapazitaet() >= anzahl ? std::move(*alt) : Volumenblock(size_t(anzahl));
  block.laenge_setzen(size_t(anzahl));
  LARGE_INTEGER ziel{};
  ziel.QuadPart = LONGLONG(versatz);
  DWORD erhalten = 0;
  if (!SetFilePointerEx(datentraeger, ziel, nullptr, FILE_BEGIN) ||
      !ReadFile(datentraeger, block.data(), DWORD(anzahl), &erhalten, nullptr))
    return "lesen:" + systemfehler(GetLastError()) + " (" + std::to_string(anzahl) + " Bytes bei " +
           std::to_string(versatz) + ")";
  if (erhalten < anzahl)
    return "lesen:kurz " + std::to_string(erhalten) + "/" + std::to_string(anzahl) + " bei " + std::to_string(versatz);
  return block;
}

void mft_kopf_lesen(const uint8_t* satz, size_t laenge, std::vector<MftStueck>& stuecke,
                    std::vector<uint64_t>& erweiterungen) {
  attribute_durchgehen(satz, laenge, [&](uint32_t typ, const uint8_t* attr, uint64_t a) {
    if (typ == 0x20 && attr[8] == 0 && a >= 20) {
      const uint64_t o = a >= 22 ? le16(attr + 20) : 0, v = le32(attr + 16);
      if (o + v <= a) liste_lesen(attr + o, v, erweiterungen);
    } else if (typ == 0x80 && attr[8] != 0 && attr[9] == 0) {
      const uint64_t vcn = a >= 24 ? le64(attr + 16) : 0;
      const uint64_t p = a >= 34 ? le16(attr + 32) : 0;
      if (p < a) stuecke.push_back({vcn, laeufe_lesen(attr + p, a - p)});
    }
  });
}

MftErgebnis<MftTabelle> mft_roh(HANDLE datentraeger, const MftGeometrie& g, Fortschritt& fortschritt) {
  auto kopf = datentraeger_lesen(datentraeger, g.start, g.lesegroesse);
  if (auto* text = std::get_if<MftFehler>(&kopf)) return *text;
  std::vector<uint8_t> satz0(std::get<0>(kopf).begin(), std::get<0>(kopf).begin() + ptrdiff_t(g.satzgroesse));
  if (!fixups_anwenden(satz0.data(), satz0.size())) return MftFehler("mft:kopf");
  std::vector<MftStueck> stuecke;
  std::vector<uint64_t> erweiterungen;
  mft_kopf_lesen(satz0.data(), satz0.size(), stuecke, erweiterungen);
  if (stuecke.empty()) return MftFehler("mft:daten");

  // A very fragmented MFT keeps its attribute list outside its record; without it the data
  // in the extension records would be missed and the table would end early.
  if (auto liste = auswaertige_liste(satz0.data(), satz0.size())) {
    std::vector<uint8_t> inhalt;
    for (const MftLauf& lauf : liste->laeufe) {
      if (inhalt.size() >= liste->laenge) break;
      const uint64_t bytes = lauf.cluster * g.cluster;
      if (lauf.duenn) {
        inhalt.resize(inhalt.size() + bytes, 0);
        continue;
      }
      auto gelesen = datentraeger_lesen(datentraeger, lauf.lcn * g.cluster, aufrunden(bytes, g.lesegroesse));
      if (auto* text = std::get_if<MftFehler>(&gelesen)) return *text;
      inhalt.insert(inhalt.end(), std::get<0>(gelesen).begin(), std::get<0>(gelesen).begin() + ptrdiff_t(bytes));
    }
    inhalt.resize(std::min<uint64_t>(inhalt.size(), liste->laenge));
    liste_lesen(inhalt.data(), inhalt.size(), erweiterungen);
  }

  for (uint64_t x : erweiterungen) {
    if (std::none_of(stuecke.begin(), stuecke.end(), [](const MftStueck& s) { return !s.laeufe.empty(); }))
      return MftFehler("mft:erweiterung");
    auto stelle = stelle_im_mft(stuecke, x * g.satzgroesse, g.cluster);
    if (!stelle) return MftFehler("mft:erweiterung");
    const uint64_t a = *stelle % g.lesegroesse;
    auto gelesen = datentraeger_lesen(datentraeger, *stelle - a, 2 * g.lesegroesse);
    if (auto* text = std::get_if<MftFehler>(&gelesen)) return *text;
    std::vector<uint8_t> satz(std::get<0>(gelesen).begin() + ptrdiff_t(a),
                              std::get<0>(gelesen).begin() + ptrdiff_t(a + g.satzgroesse));
    if (fixups_anwenden(satz.data(), satz.size())) {
      std::vector<uint64_t> weggeworfen;  // extension records of extension records are not followed
      mft_kopf_lesen(satz.data(), satz.size(), stuecke, weggeworfen);
    }
  }
  std::stable_sort(stuecke.begin(), stuecke.end(),
                   [](const MftStueck& x, const MftStueck& y) { return x.start_vcn < y.start_vcn; });
  std::vector<MftLauf> laeufe;
  uint64_t abgedeckt = 0;
  for (const MftStueck& stueck : stuecke)
    for (const MftLauf& lauf : stueck.laeufe) {
      laeufe.push_back(lauf);
      abgedeckt += lauf.cluster * g.cluster;
    }
  // Runs that end before the table does would leave its last records unread without a word.
  if (abgedeckt < g.laenge) return MftFehler("mft:erweiterung");
  return mft_roh_lesen(datentraeger, laeufe, g, fortschritt);
}

namespace {

void mft_roh_erzeuger(const std::vector<MftLauf>& laeufe, const MftGeometrie& g, HANDLE datentraeger,
                      Fortschritt& fortschritt, Kanal& kanal) {
  uint64_t grenze = 4 << 20;
  uint64_t uebrig = g.laenge;
  for (const MftLauf& lauf : laeufe) {
    uint64_t noetig = std::min(uebrig, lauf.cluster * g.cluster);
    uint64_t stelle = lauf.lcn * g.cluster;
    while (noetig > 0) {
      if (fortschritt.abbruch) return;
      const uint64_t c = std::min(grenze, noetig);
      std::optional<Volumenblock> stueck;
      if (lauf.duenn) {
        stueck.emplace(size_t(c));  // a sparse run reads as zeros: its records are not in use
        std::memset(stueck->data(), 0, stueck->size());
      } else {
        auto gelesen = datentraeger_lesen(datentraeger, stelle, aufrunden(c, g.lesegroesse), kanal.freier_block());
        if (auto* text = std::get_if<MftFehler>(&gelesen)) {
          if (grenze <= 65536) {
            kanal.senden(*text);
            return;
          }
          grenze /= 2;
          continue;
        }
        stueck.emplace(std::move(std::get<0>(gelesen)));
        stueck->laenge_setzen(size_t(c));
      }
      if (!kanal.senden(std::move(*stueck))) return;
      uebrig -= c;
      if (uebrig == 0) return;
      noetig -= c;
      stelle += c;
    }
  }
}

// The chunk has just come from the disk and is not in the processor's caches; without a hint
// the parse waits on memory for every record in turn. A record is parsed VORAUS records after
// the hint for its first bytes (header and usual attributes) and its sector ends (fixups).
constexpr size_t VORAUS = 4;
void vorab_laden(const uint8_t* satz, size_t s) {
#if defined(__GNUC__) || defined(__clang__)
  const size_t vorne = std::min<size_t>(s, 448);
  for (size_t o = 0; o < vorne; o += 64) __builtin_prefetch(satz + o);
  for (size_t o = 510; o < s; o += 512) __builtin_prefetch(satz + o);
#else
  (void)satz;
  (void)s;
#endif
}

}  // namespace

MftErgebnis<MftTabelle> mft_roh_lesen(HANDLE datentraeger, const std::vector<MftLauf>& laeufe, const MftGeometrie& g,
                                      Fortschritt& fortschritt) {
  fortschritt.gesamt = g.laenge;
  const size_t s = size_t(g.satzgroesse);
  uint32_t j = 0;
  std::vector<uint8_t> angefangen;
  angefangen.reserve(s);
  std::optional<MftFehler> fehler;
  Kanal kanal;
  std::thread erzeuger([&] {
    mft_roh_erzeuger(laeufe, g, datentraeger, fortschritt, kanal);
    kanal.sender_weg();
  });
  // Made while the first chunk is being read: clearing the entries of a large table takes a
  // while of its own.
  MftTabelle tabelle;
  try {
    tabelle = mft_tabelle_neu(size_t(g.laenge / s));
  } catch (...) {
    kanal.empfaenger_weg();
    erzeuger.join();
    throw;
  }
  while (auto nachricht = kanal.empfangen()) {
    if (auto* text = std::get_if<MftFehler>(&*nachricht)) {
      fehler = std::move(*text);
      break;
    }
    Volumenblock& stueck = std::get<0>(*nachricht);
    fortschritt.gelesen += stueck.size();
    size_t pos = 0;
    if (!angefangen.empty()) {
      // A record cut by the end of the previous chunk.
      const size_t dazu = std::min(stueck.size(), s - angefangen.size());
      angefangen.insert(angefangen.end(), stueck.begin(), stueck.begin() + dazu);
      pos = dazu;
      if (angefangen.size() == s) {
        if (fixups_anwenden(angefangen.data(), s)) mft_satz_lesen(tabelle, j, angefangen.data(), s);
        ++j;
        angefangen.clear();
      }
    }
    for (; pos + s <= stueck.size(); pos += s, ++j) {
      if (pos + VORAUS * s + s <= stueck.size()) vorab_laden(stueck.data() + pos + VORAUS * s, s);
      if (fixups_anwenden(stueck.data() + pos, s)) mft_satz_lesen(tabelle, j, stueck.data() + pos, s);
    }
    angefangen.insert(angefangen.end(), stueck.begin() + pos, stueck.end());
    kanal.zurueckgeben(std::move(stueck));
  }
  kanal.empfaenger_weg();
  erzeuger.join();
  if (fortschritt.abbruch) return MftFehler("abgebrochen");
  if (fehler) return *fehler;
  return tabelle;
}
