// Both ways of reading the Master File Table on real NTFS images, checked against the normal
// scan of the same image through its ntfs-3g mount and against ntfsls.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "befehle_hilfen.h"
#include "mft.h"
#include "ntfs_bilder.h"
#include "schutz.h"
#include "suche.h"
#include "testheim.h"
#include "testordner.h"

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be expanded in the test body
// itself; inside a helper it would leave only the helper and the test would carry on.
#define NTFS_BRAUCHT_BILDER() \
  if (auto grund = ntfs_grund_zum_auslassen()) GTEST_SKIP() << *grund

void umgebung(const char* name, const char* wert) {
  // A null value removes the variable, which is a different case from setting it to an empty
  // string.
  if (wert)
    setenv(name, wert, 1);
  else
    unsetenv(name);
}

// Drive N: is the image's raw volume, drive M: its mount (when given).
struct Laufwerke {
  // Each entry of the map reads letter=folder or letter=folder=image, and entries are joined by
  // semicolons. N: gets the temporary folder as its folder part, so the image's files are not
  // reachable through it and can only come from the raw volume.
  Laufwerke(const std::string& bild, const std::string& einhaengung = {}) {
    std::string karte = testlaufwerke("N=" + ordner.pfad() + "=" + bild);
    if (!einhaengung.empty()) karte += ";M=" + einhaengung;
    setenv("MORVO_LAUFWERKE", karte.c_str(), 1);
  }
  // This puts back the default map, not the value found before, and clears the two variables the
  // tests set on the way, so no later test inherits a method or a thread count. An inner Laufwerke
  // that ends therefore also wipes the map of an outer one; callers set theirs afterwards.
  ~Laufwerke() {
    setenv("MORVO_LAUFWERKE", testlaufwerke().c_str(), 1);
    unsetenv("MORVO_MFT");
    unsetenv("MORVO_MFT_THREADS");
  }
  // As a member it exists before the constructor body asks for its path, and it goes only after
  // the destructor body has reset the map.
  Testordner ordner;
};

// Reads drive N: with the given method, or with the default one when `modus` is null. An error is
// recorded as a test failure and an empty table comes back, because a function with a return value
// cannot use the ASSERT macros.
MftTabelle lesen(const char* modus, Fortschritt& fortschritt) {
  umgebung("MORVO_MFT", modus);
  // The letter is lower case here while the map says N, so each call also checks that case does
  // not matter.
  auto ergebnis = mft_lesen(u'n', fortschritt);
  if (auto* fehler = std::get_if<MftFehler>(&ergebnis)) ADD_FAILURE() << *fehler;
  return ergebnis.index() == 0 ? std::move(std::get<0>(ergebnis)) : MftTabelle{};
}

// Every entry by its path below the root, without the root itself.
std::map<std::string, const Knoten*> nach_pfad(const Baum& baum) {
  // The pointers lead into `baum.knoten`: the map is valid only while the tree lives and is
  // neither moved nor changed.
  std::map<std::string, const Knoten*> pfade;
  for (uint32_t id = 1; id < baum.knoten.size(); ++id) {
    std::string pfad = knoten_pfad_text(baum, id);
    // Dropping the three characters of "N:\" or "M:\" gives trees of different drives the same
    // keys, so they can be compared.
    pfade[pfad.substr(3)] = &baum.knoten[id];
  }
  return pfade;
}

// The test is on the whole path, so everything below a root folder such as $Extend counts too,
// while a name with a dollar sign deeper in the tree does not.
bool metadatei(const std::string& pfad) { return pfad.starts_with("$"); }

// A name as Windows names it: characters no Win32 name holds in their private-use form (UTF-8).
std::string win32_form(const std::string& name) {
  // Works byte by byte: every character it replaces is ASCII, so the bytes of longer UTF-8
  // sequences pass unchanged. A colon, 0x3A, becomes U+F03A and is written as EF 80 BA; a bar,
  // 0x7C, becomes U+F07C, written as EF 81 BC.
  std::string aus;
  for (char c : name) {
    const unsigned u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("\"*:<>?\\|").find(c) != std::string_view::npos) {
      const unsigned privat = 0xF000 + u;
      aus += {char(0xE0 | (privat >> 12)), char(0x80 | ((privat >> 6) & 0x3F)), char(0x80 | (privat & 0x3F))};
    } else {
      aus += c;
    }
  }
  return aus;
}

// Turns the recursive listing into paths of the same form as the keys of nach_pfad: no drive,
// backslashes between the parts, names in their Win32 form.
std::set<std::string> ntfsls_pfade(const std::string& bild) {
  std::istringstream aus(ntfs_befehl(bild, "ntfsls -R '" + bild + "' 2>/dev/null"));
  std::set<std::string> pfade;
  std::string zeile, ordner;
  while (std::getline(aus, zeile)) {
    if (zeile.empty()) continue;
    // A header line names the folder for the lines after it, up to the next header. No file name
    // can begin with a slash, so an entry is not mistaken for one. "/daten/tief:" gives
    // "daten\tief", and "/:" gives the empty path of the root.
    if (zeile.front() == '/' && zeile.back() == ':') {
      ordner.clear();
      std::istringstream teile(zeile.substr(1, zeile.size() - 2));
      // The path is split at its slashes before the parts are converted. A backslash inside a name
      // becomes U+F05C, so the ones added here are separators only.
      for (std::string teil; std::getline(teile, teil, '/');) ordner += (ordner.empty() ? "" : "\\") + win32_form(teil);
      continue;
    }
    if (zeile == "." || zeile == "..") continue;
    std::string pfad = ordner.empty() ? win32_form(zeile) : ordner + "\\" + win32_form(zeile);
    pfade.insert(pfad);
  }
  return pfade;
}

class MftLesen : public testing::TestWithParam<NtfsArt> {};

TEST_P(MftLesen, BeideMethodenStimmenMitDerNormalenSucheUndNtfslsUeberein) {
  NTFS_BRAUCHT_BILDER();
  const std::string bild = ntfs_bild(GetParam());
  const std::set<std::string> ntfsls = ntfsls_pfade(bild);  // ntfsls refuses a mounted volume
  // An ntfsls run that fails leaves the set empty; stopping here gives one clear failure instead
  // of one for every entry.
  ASSERT_GT(ntfsls.size(), 2000u);
  NtfsEinhaengung mnt(bild);
  ASSERT_TRUE(mnt.ok());
  Laufwerke laufwerke(bild, mnt.pfad());

  Fortschritt normal_fortschritt;
  auto normal = durchsuchen("M:\\", true, normal_fortschritt, schutzliste());
  ASSERT_EQ(normal.index(), 0u) << std::get<1>(normal);
  const Baum& walk = std::get<0>(normal);
  // The walk sees every name of a file; the table has one name per file: compare by record.
  const auto walk_pfade = nach_pfad(walk);
  // A file with several hard links has one record number and several paths in the walk, so each
  // number leads to the set of all its names.
  std::map<uint64_t, std::set<std::string>> namen_je_satz;
  for (auto& [pfad, k] : walk_pfade) namen_je_satz[k->datei_id].insert(pfad);

  for (const char* modus : {"einzeln", "laufwerk"}) {
    SCOPED_TRACE(modus);
    Fortschritt fortschritt;
    MftTabelle tabelle = lesen(modus, fortschritt);
    EXPECT_EQ(fortschritt.gelesen.load(), fortschritt.gesamt.load());
    Baum baum = mft_baum_bauen(tabelle, "N:\\");
    EXPECT_TRUE(baum.aus_mft);
    size_t verglichen = 0;
    std::set<uint64_t> saetze;
    for (auto& [pfad, k] : nach_pfad(baum)) {
      // The table lists the volume's own metadata files; the counts below come out even only if
      // they are left out here.
      if (metadatei(pfad)) continue;
      SCOPED_TRACE(pfad);
      EXPECT_TRUE(ntfsls.count(pfad));
      auto namen = namen_je_satz.find(k->datei_id);
      ASSERT_NE(namen, namen_je_satz.end());
      EXPECT_TRUE(namen->second.count(pfad)) << "a name the walk does not know";
      // Any name of the file will do, since size and time belong to the record. The first one is
      // taken from the walk's own paths, so at() finds it even when the check above has failed.
      const Knoten& w = *walk_pfade.at(*namen->second.begin());
      // Further names of a file are HARTLINK in the walk only, and its folders' sums and times
      // count the file under each of its names.
      EXPECT_EQ(k->flags & ~HARTLINK, w.flags & ~HARTLINK);
      if (!(k->flags & ORDNER)) {
        EXPECT_EQ(k->groesse, w.groesse);
        EXPECT_EQ(k->zeit, w.zeit);
        // Resident data has no clusters of its own (ntfs-3g counts a block for it).
        if (k->belegt != 0) {
          EXPECT_EQ(k->belegt, w.belegt);
        }
      }
      // Every number that gets here was found in the walk, so this set is a subset of the walk's
      // records and equal sizes mean equal sets. A file listed under two of its names would raise
      // `verglichen` but not the set, which the second check catches.
      saetze.insert(k->datei_id);
      ++verglichen;
    }
    EXPECT_EQ(saetze.size(), namen_je_satz.size()) << "records the table missed";
    EXPECT_EQ(verglichen, saetze.size()) << "a record twice";
    EXPECT_GT(verglichen, 2000u);
  }
}

// The image's name becomes part of the test name, so it has to be unique and made of characters
// gtest accepts there.
INSTANTIATE_TEST_SUITE_P(Bilder, MftLesen, testing::Values(NTFS_REICH, NTFS_C512, NTFS_C64K, NTFS_R4K),
                         [](const auto& info) { return std::string(info.param.name); });

const Knoten& eintrag(const Baum& baum, const std::string& pfad) {
  // A missing path is recorded as a failure and answered with this empty node, which is static
  // because the function returns a reference. The found node belongs to the tree, not to the local
  // map, and stays valid as long as the tree does.
  static const Knoten leer{};
  auto pfade = nach_pfad(baum);
  auto gefunden = pfade.find(pfad);
  EXPECT_NE(gefunden, pfade.end()) << pfad;
  return gefunden == pfade.end() ? leer : *gefunden->second;
}

TEST(MftBaum, AttributeVerweiseUndGroessenAusDenSaetzen) {
  NTFS_BRAUCHT_BILDER();
  const std::string bild = ntfs_bild(NTFS_REICH);
  Laufwerke laufwerke(bild);
  for (const char* modus : {"einzeln", "laufwerk"}) {
    SCOPED_TRACE(modus);
    Fortschritt fortschritt;
    Baum baum = mft_baum_bauen(lesen(modus, fortschritt), "N:\\");
    EXPECT_TRUE(eintrag(baum, "daten\\versteckt.txt").flags & VERSTECKT);
    EXPECT_TRUE(eintrag(baum, "daten\\system.txt").flags & SYSTEMDATEI);
    EXPECT_TRUE(eintrag(baum, "daten\\offline.txt").flags & CLOUD);
    const Knoten& kreuzung = eintrag(baum, "daten\\kreuzung");
    // A junction is a folder and a link at once, and it has no children: the tree must not go on
    // into its target.
    EXPECT_EQ(kreuzung.flags & (ORDNER | VERWEIS), ORDNER | VERWEIS);
    EXPECT_EQ(kreuzung.erstes_kind, KEIN_KNOTEN);
    EXPECT_TRUE(eintrag(baum, "daten\\verweis.lnk").flags & VERWEIS);
    // Only reparse tags with the name surrogate bit stand for another item. Deduplicated data is a
    // reparse point too, but the file is still itself.
    EXPECT_EQ(eintrag(baum, "daten\\dedupliziert").flags & VERWEIS, 0u) << "no name surrogate";
    const Knoten& interix = eintrag(baum, "daten\\interix");
    EXPECT_EQ(interix.flags & (VERWEIS | SYSTEMDATEI), SYSTEMDATEI);
    // Eight bytes of mark and ten UTF-16 units of target make 28 bytes.
    EXPECT_EQ(interix.groesse, 8u + 2 * std::string("ziel/dahin").size()) << "its mark and its target";
    EXPECT_EQ(eintrag(baum, "namen\\.punkt").flags & VERSTECKT, 0u);
    // Two different items that look alike: a single name holding a backslash in private-use form,
    // and file y in folder x. Their sizes, 23 and 11, show which one was found.
    EXPECT_EQ(eintrag(baum, "namen\\x\uF05Cy").groesse, 23u);
    EXPECT_EQ(eintrag(baum, "namen\\x\\y").groesse, 11u);
    EXPECT_EQ(eintrag(baum, "namen\\um 10\uF03A30 \uF02A\uF03F.txt").groesse, 1u);
    EXPECT_EQ(eintrag(baum, "namen\\steuer\uF001zeichen").groesse, 1u);
    const Knoten& duenn = eintrag(baum, "daten\\duenn.bin");
    // The size is the full 8 MiB, 8388608 bytes, although at most 65536 may be allocated.
    EXPECT_EQ(duenn.groesse, 8u << 20);
    EXPECT_LE(duenn.belegt, 64u * 1024) << "sparse: only what is allocated";
    const Knoten& gepackt = eintrag(baum, "gepackt\\text.txt");
    EXPECT_EQ(gepackt.groesse, 330000u);
    // A quarter of the size is 82500 bytes, so a value that ignored compression would fail.
    EXPECT_LT(gepackt.belegt, gepackt.groesse / 4) << "compressed: the total allocated size";
    EXPECT_EQ(eintrag(baum, "daten\\strom.txt").groesse, 10u) << "a named stream does not count";
    EXPECT_EQ(eintrag(baum, "daten\\dreihundert.txt").belegt, 0u) << "resident";
    EXPECT_EQ(eintrag(baum, "daten\\gross.bin").belegt, 102400u);
    EXPECT_EQ(eintrag(baum, "daten\\zerstueckelt.bin").groesse % 4096, 0u);
    EXPECT_GT(eintrag(baum, "daten\\zerstueckelt.bin").groesse, 400u * 4096);
    EXPECT_EQ(eintrag(baum, "viele").dateien, 2000u);
    EXPECT_EQ(eintrag(baum, "daten\\ein langer name.txt").groesse, 4u) << "the long name, not the DOS name";
    EXPECT_EQ(eintrag(baum, "$MFT").flags & (VERSTECKT | SYSTEMDATEI), VERSTECKT | SYSTEMDATEI);
    EXPECT_EQ(eintrag(baum, "$Extend\\$Quota").flags & ORDNER, 0u);
    // Exactly one of the 121 names of the linked file is in the tree.
    const uint64_t verknuepft = *ntfs_satznummer(bild, "/daten/verknuepft.txt");
    size_t namen = 0;
    // The comparison adds 0 or 1, so this counts the entries that carry the record number.
    for (auto& [pfad, k] : nach_pfad(baum)) namen += k->datei_id == verknuepft;
    EXPECT_EQ(namen, 1u);
    EXPECT_EQ(eintrag(baum, "$MFT").datei_id, 0u) << "the names in the MFT's extension records are its own";
  }
}

TEST(MftBaum, EinNameMitRueckstrichWirdAlsSeineEigeneDateiGeloescht) {
  NTFS_BRAUCHT_BILDER();
  Testordner ordner;
  const std::string kopie = ordner.unter("namen.img");
  // The test deletes a file, and other tests use the same image, so it works on a copy.
  std::filesystem::copy_file(ntfs_bild(NTFS_R4K), kopie);
  NtfsEinhaengung mnt(kopie, true);
  ASSERT_TRUE(mnt.ok());
  Laufwerke laufwerke(kopie);  // its clean-up; drive N: is the mount here
  // The tree is read from the raw image and the deletion goes through the mount, so N: needs both
  // parts. This has to follow the Laufwerke above, whose constructor sets the map as well.
  setenv("MORVO_LAUFWERKE", testlaufwerke("N=" + mnt.pfad() + "=" + kopie).c_str(), 1);
  // Data and settings go to the temporary folder, so the run does not touch those of the user.
  setenv("XDG_DATA_HOME", ordner.ordner("daten").c_str(), 1);
  setenv("XDG_CONFIG_HOME", ordner.ordner("konfig").c_str(), 1);
  Fortschritt fortschritt;
  Baum baum = mft_baum_bauen(lesen("laufwerk", fortschritt), "N:\\");
  uint32_t id = KEIN_KNOTEN;
  for (uint32_t i = 0; i < baum.knoten.size(); ++i)
    if (knoten_pfad_text(baum, i) == "N:\\namen\\x\uF05Cy") id = i;
  ASSERT_NE(id, KEIN_KNOTEN);

  TestAnwendung t;
  // The tree is moved away here, so the id was looked up before; it is an index into the nodes and
  // still fits.
  baum_laden(t.app.zustand, std::move(baum));
  Ergebnis e = t("loeschen", {{"ids", {id}}, {"duplikate", false}});
  EXPECT_EQ(e.text, R"({"abgebrochen":false,"entfernt":1,"fehler":[],"groesse":23})");
  EXPECT_FALSE(std::filesystem::exists(mnt.pfad() + "/namen/x\\y"));
  // The file goes to the trash folder at the top of its own volume, named after the user id. On
  // the mount its name holds a real backslash, where the tree has U+F05C.
  EXPECT_TRUE(std::filesystem::exists(mnt.pfad() + "/.Trash-" + std::to_string(geteuid()) + "/files/x\\y"));
  EXPECT_TRUE(std::filesystem::exists(mnt.pfad() + "/namen/x/y")) << "the file the path would read as stays";
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
}

// The entries below `ordner` by record number, with their names.
std::map<uint64_t, std::u16string> namen_unter(const Baum& baum, const std::string& ordner) {
  // Keyed by record number, so the names two trees give the same file can be compared. Only direct
  // children are taken, and of several names of one record the last one stays.
  std::map<uint64_t, std::u16string> namen;
  for (uint32_t id = 1; id < baum.knoten.size(); ++id)
    if (knoten_pfad_text(baum, baum.knoten[id].eltern) == ordner)
      namen[baum.knoten[id].datei_id] = std::u16string(knoten_name_utf16(baum, id));
  return namen;
}

// The volume data of drive N:, read through the raw volume as the fast scan reads it.
std::optional<NTFS_VOLUME_DATA_BUFFER> volumendaten() {
  // This path means the volume itself, not a folder on it. N: must be mapped to an image at this
  // point, so a Laufwerke has to be alive.
  HANDLE h = CreateFileW(u"\\\\.\\N:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  NTFS_VOLUME_DATA_BUFFER d{};
  DWORD n = 0;
  const bool gelesen = DeviceIoControl(h, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &d, sizeof d, &n, nullptr);
  CloseHandle(h);
  if (!gelesen) return std::nullopt;
  return d;
}

// Writes `name` over the name in the record of `pfad` on the image: over its own $FILE_NAME,
// found by the present name, which is ASCII and at least as long. The record is the one whose
// header carries its number.
void name_ueberschreiben(const std::string& bild, const std::string& pfad, const std::u16string& name) {
  // The ASSERT macros only end this function; the calling test goes on after a failure. The image
  // must not be mounted while it is patched.
  const auto nummer = ntfs_satznummer(bild, pfad);
  ASSERT_TRUE(nummer) << pfad;
  Laufwerke laufwerke(bild);
  const auto d = volumendaten();
  ASSERT_TRUE(d);
  std::fstream f(bild, std::ios::binary | std::ios::in | std::ios::out);
  std::string satz(d->BytesPerFileRecordSegment, '\0');
  std::streamoff stelle = 0;
  // Goes through the image from its start in steps of one record, so it does not matter where the
  // MFT's pieces lie. Reading past the end stops the search with a failure.
  for (;; stelle += std::streamoff(satz.size())) {
    f.seekg(stelle);
    ASSERT_TRUE(f.read(satz.data(), std::streamsize(satz.size()))) << "no record " << *nummer;
    uint32_t eigene = 0;
    // Offset 44 of a record header holds the record's own number. The signature is checked as
    // well, since ordinary file data could have the same four bytes there.
    std::memcpy(&eigene, satz.data() + 44, 4);
    if (satz.starts_with("FILE") && eigene == *nummer) break;
  }
  std::string alt;
  // The name is stored as UTF-16 with the low byte first, so an ASCII character is followed by a
  // zero byte.
  for (char c : pfad.substr(pfad.rfind('/') + 1)) alt += {c, '\0'};
  const size_t bei = satz.find(alt);
  ASSERT_NE(bei, std::string::npos) << pfad;
  ASSERT_LE(name.size(), alt.size() / 2);
  // Just before the name lie its length in characters and its namespace, one byte each, so writing
  // starts two bytes earlier. Putting ".." over "zwei-punkte" writes six bytes: the length 2, the
  // old namespace and two characters. What is left of the old name lies beyond the new length and
  // no longer counts.
  std::string neu(1, char(name.size()));
  neu += satz[bei - 1];  // the namespace
  for (char16_t c : name) neu += {char(c & 0xFF), char(c >> 8)};
  f.seekp(stelle + std::streamoff(bei) - 2);
  f.write(neu.data(), std::streamsize(neu.size()));
}

// Names with a private-use form beside the names with the character it stands for: the fast tree
// names every file as the walk does, and deleting one takes that file, not its neighbour. Half of
// a surrogate pair (a patched record) is named as the walk names it too, never as the bytes its
// units would stand for ("ä").
TEST(MftBaum, PrivatformUndDasZeichenFuerDasSieStehtSindZweiDateien) {
  NTFS_BRAUCHT_BILDER();
  Testordner ordner;
  const std::string kopie = ordner.unter("paare.img");
  std::filesystem::copy_file(ntfs_bild(NTFS_R4K), kopie);
  // The private-use form comes first, its neighbour second. Their contents are 6 and 11 bytes
  // long, which later tells them apart by size alone.
  const std::pair<std::string, std::string> paare[] = {{"a\uF03Ab", "a:b"}, {"q\uF001", "q\x01"}, {"s\uF03F", "s?"}};
  {
    // The inner block ends this mount before the image is patched directly; a second mount then
    // reads the patched state.
    NtfsEinhaengung mnt(kopie, true);
    ASSERT_TRUE(mnt.ok());
    std::filesystem::create_directory(mnt.pfad() + "/paare");
    for (const auto& [privat, nachbar] : paare) {
      std::ofstream(mnt.pfad() + "/paare/" + privat) << "privat";
      std::ofstream(mnt.pfad() + "/paare/" + nachbar) << "der nachbar";
    }
    std::filesystem::create_directory(mnt.pfad() + "/halb");
    std::ofstream(mnt.pfad() + "/halb/halbes-paar") << "halb";
    std::ofstream(mnt.pfad() + "/halb/\u00E4") << "das \u00E4";
  }
  const uint64_t halber_satz = *ntfs_satznummer(kopie, "/halb/halbes-paar");
  // Two lone low surrogates whose low bytes, C3 and A4, are together the UTF-8 form of "ä". Code
  // that kept just those bytes would arrive at the neighbouring file.
  name_ueberschreiben(kopie, "/halb/halbes-paar", {0xDCC3, 0xDCA4});
  NtfsEinhaengung mnt(kopie, true);
  ASSERT_TRUE(mnt.ok());
  Laufwerke laufwerke(kopie);
  setenv("MORVO_LAUFWERKE", testlaufwerke("N=" + mnt.pfad() + "=" + kopie).c_str(), 1);
  setenv("XDG_DATA_HOME", ordner.ordner("daten").c_str(), 1);
  setenv("XDG_CONFIG_HOME", ordner.ordner("konfig").c_str(), 1);

  Fortschritt fortschritt;
  Baum baum = mft_baum_bauen(lesen("laufwerk", fortschritt), "N:\\");
  auto normal = durchsuchen("N:\\", true, fortschritt, schutzliste());
  ASSERT_EQ(normal.index(), 0u) << std::get<1>(normal);
  const auto schnell_namen = namen_unter(baum, "N:\\paare");
  EXPECT_EQ(schnell_namen, namen_unter(std::get<0>(normal), "N:\\paare"));
  std::set<std::u16string> verschieden;
  for (const auto& [satz, name] : schnell_namen) verschieden.insert(name);
  // Three pairs give six names; fewer would mean that a private-use form and its character had
  // become one.
  EXPECT_EQ(verschieden.size(), 6u);

  std::vector<uint32_t> ids;
  // Size 6 picks the files with "privat" in them.
  for (uint32_t id = 1; id < baum.knoten.size(); ++id)
    if (knoten_pfad_text(baum, baum.knoten[id].eltern) == "N:\\paare" && baum.knoten[id].groesse == 6)
      ids.push_back(id);
  ASSERT_EQ(ids.size(), 3u);
  const auto halb = namen_unter(baum, "N:\\halb");
  ASSERT_EQ(halb.size(), 2u);
  // Each unit is written as three bytes, and each byte then appears as 0xDC00 plus its value.
  // 0xDCC3 becomes ED B3 83 and 0xDCA4 becomes ED B2 A4, which gives the six units here.
  EXPECT_EQ(halb.at(halber_satz), (std::u16string{0xDCED, 0xDCB3, 0xDC83, 0xDCED, 0xDCB2, 0xDCA4}));
  uint32_t halb_id = KEIN_KNOTEN;
  for (uint32_t id = 1; id < baum.knoten.size(); ++id)
    if (baum.knoten[id].datei_id == halber_satz) halb_id = id;
  TestAnwendung t;
  baum_laden(t.app.zustand, std::move(baum));
  Ergebnis e = t("loeschen", {{"ids", ids}, {"duplikate", false}});
  // Three files of 6 bytes each make 18.
  EXPECT_EQ(e.text, R"({"abgebrochen":false,"entfernt":3,"fehler":[],"groesse":18})");
  for (const auto& [privat, nachbar] : paare) {
    SCOPED_TRACE(nachbar);
    EXPECT_FALSE(std::filesystem::exists(mnt.pfad() + "/paare/" + privat));
    std::error_code fehler;
    // With an error code a missing file does not throw but yields the largest value, so the
    // comparison fails and the loop goes on to the next pair.
    EXPECT_EQ(std::filesystem::file_size(mnt.pfad() + "/paare/" + nachbar, fehler), 11u);
  }
  // Whether this deletion succeeds is left open; what counts is that the file named "ä" survives
  // it.
  t("loeschen", {{"ids", {halb_id}}, {"duplikate", false}});
  EXPECT_TRUE(std::filesystem::exists(mnt.pfad() + "/halb/\u00E4"));
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
}

// Records whose names no path can lead to (a damaged or crafted volume): the fast tree leaves
// them out, a folder with everything below it, so that no entry's path names another item.
TEST(MftBaum, SaetzeMitNamenDieKeinPfadNenntBleibenDraussen) {
  NTFS_BRAUCHT_BILDER();
  Testordner ordner;
  const std::string kopie = ordner.unter("opfer.img");
  std::filesystem::copy_file(ntfs_bild(NTFS_R4K), kopie);
  // First the name each item is created with, then the one written into its record. The name with
  // a zero unit is given as a list, because a literal would end at the zero.
  const std::pair<const char*, std::u16string> faelle[] = {
      {"punkt", u"."},        {"zwei-punkte", u".."},        {"leer", u""},
      {"mit-strich", u"a/b"}, {"mit-null", {u'a', 0, u'b'}}, {"ordner-zwei-punkte", u".."}};
  {
    NtfsEinhaengung mnt(kopie, true);
    ASSERT_TRUE(mnt.ok());
    std::filesystem::create_directories(mnt.pfad() + "/Opfer/innen/ordner-zwei-punkte");
    // The entry starting with "ordner" already exists as a folder, so no file is created for it.
    for (const auto& [datei, name] : faelle)
      if (!std::string_view(datei).starts_with("ordner")) std::ofstream(mnt.pfad() + "/Opfer/innen/" + datei) << "xx";
    std::ofstream(mnt.pfad() + "/Opfer/innen/ordner-zwei-punkte/darin") << "d";
    std::ofstream(mnt.pfad() + "/Opfer/innen/bleibt") << "b";
  }
  std::set<uint64_t> gepatcht;
  for (const auto& [datei, name] : faelle) {
    const std::string pfad = std::string("/Opfer/innen/") + datei;
    gepatcht.insert(*ntfs_satznummer(kopie, pfad));
    name_ueberschreiben(kopie, pfad, name);
  }
  // This record is not patched itself, but its folder is, so it has to be missing from the tree as
  // well.
  gepatcht.insert(*ntfs_satznummer(kopie, "/Opfer/innen/ordner-zwei-punkte/darin"));

  Laufwerke laufwerke(kopie);
  Fortschritt fortschritt;
  Baum baum = mft_baum_bauen(lesen("laufwerk", fortschritt), "N:\\");
  EXPECT_EQ(eintrag(baum, "Opfer\\innen\\bleibt").groesse, 1u);
  for (uint32_t id = 1; id < baum.knoten.size(); ++id)
    EXPECT_FALSE(gepatcht.count(baum.knoten[id].datei_id)) << knoten_pfad_text(baum, id);
  // Only "bleibt" is left of everything created in this folder.
  EXPECT_EQ(namen_unter(baum, "N:\\Opfer\\innen").size(), 1u);
}

TEST(MftLesenFehler, LaufwerkOhneVolumenKeinNtfsUndAbbruch) {
  NTFS_BRAUCHT_BILDER();
  Testordner ordner;
  Fortschritt fortschritt;
  // Without an image part N: has a folder but no raw volume to open.
  setenv("MORVO_LAUFWERKE", testlaufwerke("N=" + ordner.pfad()).c_str(), 1);
  auto ohne = mft_lesen(u'N', fortschritt);
  ASSERT_EQ(ohne.index(), 1u);
  EXPECT_TRUE(std::get<1>(ohne).starts_with("laufwerk:")) << std::get<1>(ohne);

  const std::string nullen = ordner.datei("nullen.img", 1 << 20);
  Laufwerke leer(nullen);
  auto kein = mft_lesen(u'N', fortschritt);
  ASSERT_EQ(kein.index(), 1u);
  EXPECT_EQ(std::get<1>(kein), "kein_ntfs");

  Laufwerke laufwerke(ntfs_bild(NTFS_REICH));
  // The cast gives all three items of the list one type. Null leaves the variable unset and so
  // covers the default method too.
  for (const char* modus : {"einzeln", "laufwerk", static_cast<const char*>(nullptr)}) {
    umgebung("MORVO_MFT", modus);
    Fortschritt abgebrochen;
    abgebrochen.abbruch = true;
    auto ergebnis = mft_lesen(u'N', abgebrochen);
    ASSERT_EQ(ergebnis.index(), 1u);
    EXPECT_EQ(std::get<1>(ergebnis), "abgebrochen");
  }
}

TEST(MftLesenFehler, VerweigerterZugriffIstAdmin) {
  NTFS_BRAUCHT_BILDER();
  Testordner ordner;
  const std::string kopie = ordner.unter("geheim.img");
  std::filesystem::copy_file(ntfs_bild(NTFS_R4K), kopie);
  chmod(kopie.c_str(), 0600);
  // Others may enter the folder but not read the image, so the refusal comes from the image itself
  // and not from the way to it.
  chmod(ordner.pfad().c_str(), 0755);
  Laufwerke laufwerke(kopie);
  int code = als_nobody([] {
    Fortschritt fortschritt;
    auto ergebnis = mft_lesen(u'n', fortschritt);
    return ergebnis.index() == 1 && std::get<1>(ergebnis) == "admin" ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

TEST(MftLesenFehler, KurzesVolumenUndBeschaedigterSatz) {
  NTFS_BRAUCHT_BILDER();
  Testordner ordner;
  const std::string bild = ntfs_bild(NTFS_REICH);
  auto nummer = ntfs_satznummer(bild, "/daten/gross.bin");
  auto danach = ntfs_satznummer(bild, "/daten/tief/tiefer/am/tiefsten/unten.dat");
  ASSERT_TRUE(nummer && danach);

  // A record whose second sector lost its sequence number is skipped by both methods; the
  // records after it keep their numbers.
  const std::string kaputt = ordner.unter("kaputt.img");
  std::filesystem::copy_file(bild, kaputt);
  {
    Laufwerke laufwerke(kaputt);
    const auto d = volumendaten();
    ASSERT_TRUE(d);
    // Records up to the first few thousand lie in the MFT's first run.
    const uint64_t stelle =
        uint64_t(d->MftStartLcn.QuadPart) * d->BytesPerCluster + *nummer * d->BytesPerFileRecordSegment;
    FILE* f = fopen(kaputt.c_str(), "r+b");
    // The last two bytes of each 512-byte sector carry the record's sequence number, and 1022 is
    // where they begin in the second sector. For example, with the MFT at cluster 4 of 4096 bytes,
    // record 70 of 1024 bytes starts at 16384 + 71680 = 88064, and the byte changed is 89086.
    fseek(f, long(stelle + 1022), SEEK_SET);
    fputc(0x5A, f);
    fclose(f);
    for (const char* modus : {"einzeln", "laufwerk"}) {
      SCOPED_TRACE(modus);
      Fortschritt fortschritt;
      MftTabelle tabelle = lesen(modus, fortschritt);
      // Guards the accesses below. The table is indexed by record number, so a skipped record
      // keeps its place and is merely marked as not used.
      ASSERT_GT(tabelle.saetze.size(), *danach);
      EXPECT_FALSE(tabelle.saetze[*nummer].benutzt);
      EXPECT_TRUE(tabelle.saetze[*danach].benutzt);
      EXPECT_EQ(tabelle.saetze[*danach].groesse, 5000u);
    }
  }

  // An image cut short inside the MFT (one whose attribute list is in its record): the raw
  // read reports the short read.
  const std::string kurz = ordner.unter("kurz.img");
  std::filesystem::copy_file(ntfs_bild(NTFS_C512), kurz);
  {
    Laufwerke laufwerke(kurz);
    const auto d = volumendaten();
    ASSERT_TRUE(d);
    // The cut leaves 12388 bytes of the MFT. The volume data has to be read before it, since it
    // says where the MFT starts.
    ASSERT_EQ(truncate(kurz.c_str(), off_t(uint64_t(d->MftStartLcn.QuadPart) * d->BytesPerCluster + 3 * 4096 + 100)),
              0);
    umgebung("MORVO_MFT", "laufwerk");
    Fortschritt fortschritt;
    auto ergebnis = mft_lesen(u'N', fortschritt);
    ASSERT_EQ(ergebnis.index(), 1u);
    EXPECT_TRUE(std::get<1>(ergebnis).starts_with("lesen:kurz ")) << std::get<1>(ergebnis);
  }
}

TEST(MftThreads, ZahlAusDerUmgebungSonstProzessoren) {
  struct Fall {
    std::optional<std::string_view> umgebung;
    unsigned prozessoren, erwartet;
  };
  // A number, with or without a plus sign, is limited to 1 to 64. Anything else, including an
  // unset variable, a minus sign or a number too large to hold, falls back to the processor count,
  // limited to 2 to 16; a count of 0 gives 4.
  for (const Fall& f : std::initializer_list<Fall>{{"0", 8, 1},
                                                   {"+8", 1, 8},
                                                   {"200", 8, 64},
                                                   {"-1", 1, 2},
                                                   {"abc", 0, 4},
                                                   {"", 32, 16},
                                                   {"+", 3, 3},
                                                   {"99999999999999999999", 5, 5},
                                                   {std::nullopt, 12, 12}})
    EXPECT_EQ(mft_threads(f.umgebung, f.prozessoren), f.erwartet) << f.umgebung.value_or("(unset)");
}

TEST(MftLesen, FortschrittUndThreadsProBereich) {
  NTFS_BRAUCHT_BILDER();
  Laufwerke laufwerke(ntfs_bild(NTFS_C512));
  // One thread, an odd number and the upper limit: however the ranges are divided, the progress
  // has to end exactly at its total.
  for (const char* threads : {"1", "3", "64"}) {
    umgebung("MORVO_MFT_THREADS", threads);
    Fortschritt fortschritt;
    MftTabelle tabelle = lesen("einzeln", fortschritt);
    EXPECT_EQ(fortschritt.gelesen.load(), fortschritt.gesamt.load()) << threads;
    // Record 5 is the root folder on every NTFS volume.
    EXPECT_TRUE(tabelle.saetze[5].benutzt && tabelle.saetze[5].ist_ordner);
  }
}

}  // namespace
