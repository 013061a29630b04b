// The fast scan of whole NTFS drives: the records of the Master File Table, the two ways of
// reading them (one FILE record at a time through the file system, or the table's raw data
// straight from the volume), the tree built from them, and the elevated helper process that
// reads the table for a program without administrator rights.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "baum.h"
#include "suche.h"
#include "win32.h"

// What the tree needs of one MFT record; indexed by record number.
struct MftSatz {
  uint64_t groesse = 0;      // logical size of the unnamed data stream
  uint64_t belegt = 0;       // bytes allocated for it (0 when resident)
  uint64_t zeit = 0;         // last modification, FILETIME ticks
  uint32_t eltern = 0;       // record number of the parent folder of the chosen name
  uint32_t name_start = 0;   // offset of the chosen name in the pool
  uint32_t attribute = 0;    // Windows file attributes
  uint32_t reparse_tag = 0;  // 0 when the record is no reparse point
  uint16_t name_laenge = 0;
  uint8_t namensraum = KEIN_NAMENSRAUM;  // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
  bool benutzt = false;                  // an in-use base record
  bool ist_ordner = false;               // its header marks a directory

  static constexpr uint8_t KEIN_NAMENSRAUM = 255;
};

struct MftTabelle {
  std::vector<MftSatz> saetze;  // one per record number; the length never changes
  std::u16string namenspool;    // the chosen names back to back; only appended to
};

// --- Records (mft_satz.cpp) ------------------------------------------------------------------

MftTabelle mft_tabelle_neu(size_t anzahl);
// Checks a FILE record's update sequence and puts the saved sector ends back in place.
bool fixups_anwenden(uint8_t* satz, size_t laenge);
// Folds the facts of one FILE record (already repaired) into the table. `laenge` is the
// volume's record size. Malformed parts are skipped; the call never reads past `laenge`.
void mft_satz_lesen(MftTabelle& tabelle, uint32_t nummer, const uint8_t* satz, size_t laenge);
// Parses a batch of records under one lock, then empties the slot buffer and the number list.
void stapel_auswerten(std::mutex& sperre, MftTabelle& tabelle, size_t satzgroesse, std::vector<uint8_t>& puffer,
                      std::vector<uint32_t>& nummern);

// --- Reading the volume (mft_lesen.cpp, mft_roh.cpp) ---------------------------------------------

// A failure of the readers: a short German key, details after a colon.
using MftFehler = std::string;
template <typename T>
using MftErgebnis = std::variant<T, MftFehler>;
// The text of a Windows error code inside such a failure.
std::string systemfehler(DWORD code);

// Volume geometry from FSCTL_GET_NTFS_VOLUME_DATA.
struct MftGeometrie {
  uint64_t sektor = 0;       // BytesPerSector
  uint64_t cluster = 0;      // BytesPerCluster
  uint64_t satzgroesse = 0;  // BytesPerFileRecordSegment
  uint64_t laenge = 0;       // MftValidDataLength
  uint64_t start = 0;        // byte offset of the MFT
  uint64_t lesegroesse = 0;  // the largest of cluster, record, sector and 4,096 bytes
};

MftErgebnis<MftTabelle> mft_lesen(char16_t laufwerk, Fortschritt& fortschritt);
MftErgebnis<HANDLE> datentraeger_oeffnen(const std::u16string& pfad, bool ungepuffert);
// Worker threads of the per-record method: MORVO_MFT_THREADS, else from the processor count.
unsigned mft_threads(std::optional<std::string_view> umgebung, unsigned prozessoren);

struct MftFehlerplatz {
  std::mutex sperre;
  std::optional<MftFehler> text;
};
void mft_einzeln_arbeiter(const std::u16string& pfad, MftFehlerplatz& fehler, std::mutex& tabellen_sperre,
                          MftTabelle& tabelle, Fortschritt& fortschritt, uint64_t satzgroesse, uint64_t hi,
                          uint64_t lo);

// The raw method: the MFT's data runs from its own record, then its data in large chunks.
struct MftLauf {
  uint64_t lcn = 0;
  uint64_t cluster = 0;
  bool duenn = false;  // a sparse run: no clusters on the disk, reads as zeros
};
struct MftStueck {
  uint64_t start_vcn = 0;
  std::vector<MftLauf> laeufe;
};
// Bytes read from the volume, in memory aligned for unbuffered reads (4,096 bytes).
class Volumenblock {
 public:
  explicit Volumenblock(size_t laenge);
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* begin() const { return bytes_.get(); }
  const uint8_t* end() const { return bytes_.get() + laenge_; }
  size_t size() const { return laenge_; }
  size_t kapazitaet() const { return kapazitaet_; }
  // A new length within the block's room.
  void laenge_setzen(size_t laenge) { laenge_ = std::min(kapazitaet_, laenge); }

 private:
  std::unique_ptr<uint8_t, void (*)(void*)> bytes_;
  size_t laenge_;
  size_t kapazitaet_;
};
// Reads into `alt` when it has room (so a reader that reads chunk after chunk reuses its
// memory), else into a new block.
MftErgebnis<Volumenblock> datentraeger_lesen(HANDLE datentraeger, uint64_t versatz, uint64_t anzahl,
                                             std::optional<Volumenblock> alt = std::nullopt);
void mft_kopf_lesen(const uint8_t* satz, size_t laenge, std::vector<MftStueck>& stuecke,
                    std::vector<uint64_t>& erweiterungen);
MftErgebnis<MftTabelle> mft_roh(HANDLE datentraeger, const MftGeometrie& geometrie, Fortschritt& fortschritt);
MftErgebnis<MftTabelle> mft_roh_lesen(HANDLE datentraeger, const std::vector<MftLauf>& laeufe,
                                      const MftGeometrie& geometrie, Fortschritt& fortschritt);

// --- The tree (mft_baum.cpp) -----------------------------------------------------------------------

// Breadth-first from the root folder (record 5); finished with the process-wide protection list.
Baum mft_baum_bauen(const MftTabelle& tabelle, std::string_view wurzel);

// --- The helper process and its files (mft_helfer.cpp) ---------------------------------------------

constexpr int HELFER_OK = 0, HELFER_FEHLER = 1, HELFER_ARGUMENTE = 2, HELFER_ABGEBROCHEN = 3;

// `--mft-helfer L path`: reads the MFT of drive L and writes it to the result file.
int mft_helfer(const std::vector<std::string>& argumente);
void stand_schreiber(const std::atomic<bool>& stopp, const Fortschritt& fortschritt, const std::u16string& pfad);
// Starts the helper elevated and waits for it; its exit code, or "abgelehnt", "abgebrochen",
// "kein_prozess" or a system error text.
MftErgebnis<uint32_t> helfer_starten(char16_t laufwerk, const std::string& ergebnis_pfad, HWND fenster,
                                     const std::atomic<bool>& abbruch);

// The result file: "MORVOMF1", record count, name units, 44 bytes per record, the name pool.
std::vector<uint8_t> helfer_ergebnis_bauen(const MftTabelle& tabelle);
std::optional<MftTabelle> helfer_ergebnis_lesen(std::vector<uint8_t> inhalt);

// A text split at Unicode white space; naechste_zahl takes the next token that is a number.
struct Zerlegung {
  std::string_view text;
  size_t position = 0;
};
std::optional<uint64_t> naechste_zahl(Zerlegung& zerlegung);
// "gelesen gesamt" from the helper's progress file; none unless both numbers are there.
std::optional<std::pair<uint64_t, uint64_t>> stand_lesen(std::string_view text);

// The temporary folder the system reports for this process, with its trailing backslash.
std::optional<std::u16string> temp_ordner();
// The helper's files beside the result file R: R with another extension.
std::u16string andere_endung(std::u16string_view pfad, std::u16string_view endung);
