// The FILE record parser, the update-sequence check and the tree from a table, on records
// built byte by byte where a real volume would not show the case.
#include <gtest/gtest.h>

#include <cstring>

#include "mft.h"
#include "mft_bytes.h"

namespace {

// A FILE record of 1,024 bytes: header, attributes, end marker.
class SatzBauer {
 public:
  // The buffer starts zeroed, so fields not written read as 0. Bit 0 of flags marks the record as
  // in use, bit 1 as a directory; basis is 0 when the record is a base record itself.
  explicit SatzBauer(uint16_t flags = 1, uint64_t basis = 0) : b_(1024, 0) {
    std::memcpy(b_.data(), "FILE", 4);
    le_schreiben(&b_[4], 48, 2);  // update sequence offset
    // One sequence number plus a saved word for each of the two 512-byte sectors: bytes 48 to 53,
    // ahead of the attributes at 56.
    le_schreiben(&b_[6], 3, 2);   // and size
    le_schreiben(&b_[20], 56, 2);
    le_schreiben(&b_[22], flags, 2);
    le_schreiben(&b_[32], basis, 8);
  }
  // The length is rounded up to a multiple of 8: 300 value bytes give (24 + 300 + 7) / 8 * 8 =
  // 328. name_laenge sets only the length byte, no name is written. All attributes and the end
  // marker must fit in 1,024 bytes.
  SatzBauer& resident(uint32_t typ, const std::vector<uint8_t>& wert, uint8_t name_laenge = 0) {
    const size_t a = (24 + wert.size() + 7) / 8 * 8;
    uint8_t* p = &b_[pos_];
    le_schreiben(p, typ, 4);
    le_schreiben(p + 4, a, 4);
    p[9] = name_laenge;
    le_schreiben(p + 16, wert.size(), 4);
    le_schreiben(p + 20, 24, 2);
    std::memcpy(p + 24, wert.data(), wert.size());
    pos_ += a;
    return *this;
  }
  // The 80 bytes are a 72-byte header and 8 zero bytes where the run list would stand. gesamt is
  // the space really taken by sparse or compressed data, belegt the allocated size.
  SatzBauer& daten_ausgelagert(uint64_t vcn, uint64_t belegt, uint64_t groesse, uint64_t gesamt, uint16_t flags,
                               uint8_t name_laenge = 0) {
    uint8_t* p = &b_[pos_];
    le_schreiben(p, 0x80, 4);
    le_schreiben(p + 4, 80, 4);
    p[8] = 1;
    p[9] = name_laenge;
    le_schreiben(p + 12, flags, 2);
    le_schreiben(p + 16, vcn, 8);
    le_schreiben(p + 32, 72, 2);
    le_schreiben(p + 40, belegt, 8);
    le_schreiben(p + 48, groesse, 8);
    le_schreiben(p + 64, gesamt, 8);
    pos_ += 80;
    return *this;
  }
  SatzBauer& name(uint64_t eltern, uint8_t raum, std::u16string_view text) {
    std::vector<uint8_t> wert(66 + 2 * text.size(), 0);
    le_schreiben(wert.data(), eltern, 8);
    wert[64] = uint8_t(text.size());
    wert[65] = raum;
    for (size_t k = 0; k < text.size(); ++k) le_schreiben(&wert[66 + 2 * k], text[k], 2);
    return resident(0x30, wert);
  }
  // laenge must be at least 16, since the time fills bytes 8 to 15; the attributes go in only from
  // 36 bytes on.
  SatzBauer& standard(uint64_t zeit, uint32_t attribute, size_t laenge) {
    std::vector<uint8_t> wert(laenge, 0);
    le_schreiben(&wert[8], zeit, 8);
    if (laenge >= 36) le_schreiben(&wert[32], attribute, 4);
    return resident(0x10, wert);
  }
  SatzBauer& in_gebrauch(uint32_t bytes) {
    benutzt_ = bytes;
    return *this;
  }
  std::vector<uint8_t> fertig() {
    le_schreiben(&b_[pos_], 0xFFFFFFFF, 4);
    // The default counts the end marker and 4 bytes after it, so a record without attributes
    // reports 56 + 8 = 64.
    le_schreiben(&b_[24], benutzt_ ? benutzt_ : pos_ + 8, 4);
    return b_;
  }

 private:
  std::vector<uint8_t> b_;
  size_t pos_ = 56;
  uint32_t benutzt_ = 0;
};

// Returns a copy of the entry, as it stands right after this record. For an extension that is its
// own entry; the base is looked up in t.saetze.
MftSatz lesen(MftTabelle& t, uint32_t nummer, std::vector<uint8_t> satz) {
  mft_satz_lesen(t, nummer, satz.data(), satz.size());
  return t.saetze[nummer];
}

std::u16string name_von(const MftTabelle& t, const MftSatz& s) {
  return t.namenspool.substr(s.name_start, s.name_laenge);
}

TEST(MftSatz, NichtBenutztUndZuWenigBytesInGebrauch) {
  MftTabelle t = mft_tabelle_neu(8);
  MftSatz frei = lesen(t, 7, SatzBauer(0x0).name(5, 1, u"weg").fertig());
  EXPECT_FALSE(frei.benutzt);
  EXPECT_EQ(frei.namensraum, 255);
  EXPECT_TRUE(t.namenspool.empty());

  // The flags are still taken from the header, but 71 bytes in use leave 15 after it, one short of
  // a 16-byte attribute header, so the name is not read.
  MftSatz kurz = lesen(t, 6, SatzBauer(0x3).name(5, 1, u"x").in_gebrauch(56 + 15).fertig());
  EXPECT_TRUE(kurz.benutzt && kurz.ist_ordner);
  EXPECT_EQ(kurz.namensraum, 255);
}

TEST(MftSatz, NamensraumVorzugUndElternNummer) {
  MftTabelle t = mft_tabelle_neu(8);
  // Win32 (1) replaces an earlier DOS name (2), which leaves the entry at start 8, length 11 in
  // the pool. POSIX (0) is kept against a later Win32 name.
  MftSatz dos_zuerst = lesen(t, 1, SatzBauer().name(5, 2, u"LANGER~1").name(5, 1, u"langer name").fertig());
  EXPECT_EQ(name_von(t, dos_zuerst), u"langer name");
  EXPECT_EQ(t.namenspool, u"LANGER~1langer name") << "the DOS name stays in the pool";
  MftSatz posix_zuerst = lesen(t, 2, SatzBauer().name(5, 0, u"posix").name(5, 1, u"win32").fertig());
  EXPECT_EQ(name_von(t, posix_zuerst), u"posix");
  MftSatz nur_dos = lesen(t, 3, SatzBauer().name(5, 2, u"KURZ~1").fertig());
  EXPECT_EQ(name_von(t, nur_dos), u"KURZ~1");
  EXPECT_EQ(nur_dos.namensraum, 2);

  EXPECT_EQ(lesen(t, 4, SatzBauer().name(0x0007000000000005ull, 1, u"a").fertig()).eltern, 5u);
  EXPECT_EQ(lesen(t, 5, SatzBauer().name(0x00000000FFFFFFFFull, 1, u"b").fertig()).eltern, 0xFFFFFFFFu);
  // The low 48 bits do not fit in 32. Cutting them down would name the wrong parent 0x56789ABC, so
  // the no-parent value is expected.
  EXPECT_EQ(lesen(t, 6, SatzBauer().name(0x0000123456789ABCull, 1, u"c").fertig()).eltern, 0xFFFFFFFFu);
}

TEST(MftSatz, DatenGroessenUndErweiterungen) {
  MftTabelle t = mft_tabelle_neu(40);
  // Sparse (0x8000) and compressed (0x0001) data take belegt from the total at offset 64. Without
  // a flag the same total of 8192 is passed over.
  MftSatz duenn = lesen(t, 10, SatzBauer().daten_ausgelagert(0, 8 << 20, 8 << 20, 4096, 0x8000).fertig());
  EXPECT_EQ(duenn.groesse, 8u << 20);
  EXPECT_EQ(duenn.belegt, 4096u);
  MftSatz gepackt = lesen(t, 11, SatzBauer().daten_ausgelagert(0, 65536, 60000, 8192, 0x0001).fertig());
  EXPECT_EQ(gepackt.belegt, 8192u);
  MftSatz normal = lesen(t, 12, SatzBauer().daten_ausgelagert(0, 65536, 60000, 8192, 0).fertig());
  EXPECT_EQ(normal.belegt, 65536u);
  MftSatz resident = lesen(t, 13, SatzBauer().resident(0x80, std::vector<uint8_t>(300, 'r')).fertig());
  EXPECT_EQ(resident.groesse, 300u);
  EXPECT_EQ(resident.belegt, 0u);
  // A name length of 4 makes this a named stream, which leaves the file's size alone.
  MftSatz benannt = lesen(t, 14, SatzBauer().resident(0x80, std::vector<uint8_t>(50, 's'), 4).fertig());
  EXPECT_EQ(benannt.groesse, 0u);

  // Extension records (base 20, with its sequence number in the top bits) fill their base.
  lesen(t, 20, SatzBauer().name(5, 1, u"basis").fertig());
  MftSatz erweiterung =
      lesen(t, 21, SatzBauer(1, 0x0003000000000014ull).daten_ausgelagert(0, 4096, 1000, 0, 0).fertig());
  EXPECT_FALSE(erweiterung.benutzt) << "an extension gets no entry of its own";
  EXPECT_EQ(t.saetze[20].groesse, 1000u);
  lesen(t, 22, SatzBauer(1, 0x0003000000000014ull).daten_ausgelagert(9, 1, 2, 3, 0).fertig());
  EXPECT_EQ(t.saetze[20].groesse, 1000u) << "a later extent changes nothing";
  // The extensions of record 0 name it with sequence number 1: they belong to $MFT.
  lesen(t, 23, SatzBauer(1, 0x0001000000000000ull).name(5, 3, u"$MFT").fertig());
  // The reference as a whole is not 0 although its record number is, so testing the number alone
  // would miss this extension.
  EXPECT_EQ(name_von(t, t.saetze[0]), u"$MFT");
  EXPECT_FALSE(t.saetze[23].benutzt);
  // A base outside the table changes nothing.
  lesen(t, 24, SatzBauer(1, 4000).name(5, 1, u"draussen").fertig());
  EXPECT_EQ(t.namenspool.find(u"draussen"), std::u16string::npos);
}

TEST(MftSatz, StandardInformation) {
  MftTabelle t = mft_tabelle_neu(4);
  MftSatz kurz = lesen(t, 1, SatzBauer().standard(123, 0x26, 24).fertig());
  EXPECT_EQ(kurz.zeit, 123u);
  EXPECT_EQ(kurz.attribute, 0u);
  MftSatz lang = lesen(t, 2, SatzBauer().standard(456, 0x26, 72).fertig());
  EXPECT_EQ(lang.zeit, 456u);
  EXPECT_EQ(lang.attribute, 0x26u);
}

// The copy has no spare bytes, so a read past the cut leaves the vector's storage, where a memory
// checker can catch it. The values read do not matter, only that a name taken lies inside the
// pool.
TEST(MftSatz, JedeGekuerzteLaengeBleibtInDenGrenzen) {
  const std::vector<uint8_t> voll =
      SatzBauer().standard(1, 2, 72).name(5, 1, u"ein name").daten_ausgelagert(0, 1, 2, 3, 0x8000).fertig();
  for (size_t laenge = 0; laenge <= voll.size(); ++laenge) {
    MftTabelle t = mft_tabelle_neu(2);
    std::vector<uint8_t> stueck(voll.begin(), voll.begin() + ptrdiff_t(laenge));  // exactly this many bytes
    mft_satz_lesen(t, 1, stueck.data(), stueck.size());
    if (t.saetze[1].namensraum != 255) {
      EXPECT_LE(t.saetze[1].name_start + t.saetze[1].name_laenge, t.namenspool.size());
    }
  }
}

void setze16(std::vector<uint8_t>& b, size_t stelle, uint16_t wert) {
  b.at(stelle) = uint8_t(wert);
  b.at(stelle + 1) = uint8_t(wert >> 8);
}

TEST(Fixups, SektorEndenUndFehler) {
  std::vector<uint8_t> satz = SatzBauer().fertig();
  // Sequence number 0x0102 at every sector end, the saved bytes in the array.
  setze16(satz, 48, 0x0102);
  setze16(satz, 50, 0xAAAA);
  setze16(satz, 52, 0xBBBB);
  setze16(satz, 510, 0x0102);
  setze16(satz, 1022, 0x0102);
  // The check repairs the record in place, so each case works on its own copy.
  std::vector<uint8_t> gut = satz;
  EXPECT_TRUE(fixups_anwenden(gut.data(), gut.size()));
  EXPECT_EQ(le16(&gut[510]), 0xAAAA);
  EXPECT_EQ(le16(&gut[1022]), 0xBBBB);

  std::vector<uint8_t> zweiter_falsch = satz;
  setze16(zweiter_falsch, 1022, 0x0103);
  EXPECT_FALSE(fixups_anwenden(zweiter_falsch.data(), zweiter_falsch.size()));
  EXPECT_EQ(le16(&zweiter_falsch[510]), 0xAAAA) << "the first sector stays repaired";

  // A size of 1 leaves only the sequence number: no sector is checked or changed.
  std::vector<uint8_t> eins = satz;
  setze16(eins, 6, 1);
  EXPECT_TRUE(fixups_anwenden(eins.data(), eins.size()));
  std::vector<uint8_t> unveraendert = satz;
  setze16(unveraendert, 6, 1);
  EXPECT_EQ(eins, unveraendert);

  struct Fall {
    size_t laenge;
    uint16_t versatz, anzahl;
    const char* magie;
  };
  // In order: 47 bytes end before the array at 48, the magic is wrong, the array is empty, and the
  // array would run from 1020 to 1026, past the 1,024 bytes.
  for (const Fall& f :
       {Fall{47, 48, 3, "FILE"}, Fall{1024, 48, 3, "BAAD"}, Fall{1024, 48, 0, "FILE"}, Fall{1024, 1020, 3, "FILE"}}) {
    std::vector<uint8_t> b = satz;
    std::memcpy(b.data(), f.magie, 4);
    setze16(b, 4, f.versatz);
    setze16(b, 6, f.anzahl);
    EXPECT_FALSE(fixups_anwenden(b.data(), f.laenge)) << f.laenge << " " << f.versatz << " " << f.anzahl;
  }
  // Shorter than a sector: nothing to compare.
  std::vector<uint8_t> klein(256, 0);
  std::memcpy(klein.data(), "FILE", 4);
  setze16(klein, 4, 48);
  setze16(klein, 6, 3);
  EXPECT_TRUE(fixups_anwenden(klein.data(), klein.size()));
}

TEST(Stapel, WertetAusUndLeert) {
  std::mutex sperre;
  MftTabelle t = mft_tabelle_neu(4);
  std::vector<uint8_t> puffer;
  std::vector<uint32_t> nummern;
  stapel_auswerten(sperre, t, 1024, puffer, nummern);
  // Records 1 and 3 lie next to each other in the buffer, so only nummern tells which entry each
  // one fills.
  for (uint32_t n : {1u, 3u}) {
    auto satz = SatzBauer().name(5, 1, n == 1 ? u"eins" : u"drei").fertig();
    puffer.insert(puffer.end(), satz.begin(), satz.end());
    nummern.push_back(n);
  }
  stapel_auswerten(sperre, t, 1024, puffer, nummern);
  EXPECT_TRUE(puffer.empty() && nummern.empty());
  EXPECT_EQ(name_von(t, t.saetze[3]), u"drei");
  EXPECT_TRUE(t.saetze[1].benutzt);
}

// A table by hand: record 5 is the root folder.
MftTabelle tabelle(
    std::initializer_list<std::tuple<uint32_t, uint32_t, std::u16string, bool, uint32_t, uint64_t>> saetze,
    size_t anzahl = 40) {
  MftTabelle t = mft_tabelle_neu(anzahl);
  // The root is its own parent. A table of five records or fewer has no slot for it.
  if (anzahl > 5) t.saetze[5] = {.eltern = 5, .benutzt = true, .ist_ordner = true};
  for (auto& [nummer, eltern, name, ordner, attribute, groesse] : saetze) {
    MftSatz& s = t.saetze[nummer];
    s.benutzt = true;
    s.ist_ordner = ordner;
    s.eltern = eltern;
    s.attribute = attribute;
    s.groesse = groesse;
    // Taken before the name is appended, or it would point behind it.
    s.name_start = uint32_t(t.namenspool.size());
    s.name_laenge = uint16_t(name.size());
    s.namensraum = 1;
    t.namenspool += name;
  }
  return t;
}

TEST(MftBaumBauen, VerknuepfungFlagsUndAusgelassenes) {
  MftTabelle t = tabelle({{20, 5, u"ordner", true, 0x10, 0},
                          {21, 20, u"datei", false, 0x20, 100},
                          {22, 5, u"wie ordner", false, 0x10, 7},  // directory attribute without the header mark
                          {23, 22, u"darunter", false, 0, 1},      // parent is no directory record
                          {24, 0xFFFFFFFF, u"ohne eltern", false, 0, 1},
                          {25, 21, u"unter datei", false, 0, 1},
                          {26, 5, u"wolke", false, 0x400000, 50},
                          {27, 5, u"wolkenordner", true, 0x400000, 0},
                          {28, 39, u"eltern frei", false, 0, 1},
                          {29, 5, u"verweis", true, 0x400, 0},
                          {30, 29, u"hinter verweis", false, 0, 1}});
  t.saetze[29].reparse_tag = 0xA0000003;
  Baum b = mft_baum_bauen(t, "X:\\");
  std::map<std::string, const Knoten*> namen;
  for (uint32_t id = 1; id < b.knoten.size(); ++id) namen[knoten_name(b, id)] = &b.knoten[id];
  // Eleven records go in and five drop out, because each lacks an unbroken chain of directory
  // records, free of links, up to the root.
  EXPECT_EQ(namen.size(), 6u);
  for (const char* weg : {"darunter", "ohne eltern", "unter datei", "eltern frei", "hinter verweis"})
    EXPECT_FALSE(namen.count(weg)) << weg;
  EXPECT_EQ(namen["wie ordner"]->flags & ORDNER, ORDNER);
  EXPECT_EQ(namen["wie ordner"]->groesse, 7u) << "its sizes stay";
  EXPECT_EQ(namen["wie ordner"]->dateien, 0u);
  EXPECT_TRUE(namen["wolke"]->flags & CLOUD);
  EXPECT_FALSE(namen["wolkenordner"]->flags & CLOUD);
  EXPECT_EQ(namen["verweis"]->flags & (ORDNER | VERWEIS), ORDNER | VERWEIS);
  EXPECT_EQ(namen["datei"]->datei_id, 21u);
  // 100 from datei and 7 from wie ordner; the 50 of wolke are left out.
  EXPECT_EQ(b.knoten[0].groesse, 107u) << "the cloud file counts nothing";
  EXPECT_TRUE(b.aus_mft);
  // The node's index is its distance from the first node, which needs the nodes to lie in one
  // block.
  EXPECT_EQ(knoten_pfad_text(b, uint32_t(namen["datei"] - &b.knoten[0])), "X:\\ordner\\datei");

  Baum klein = mft_baum_bauen(tabelle({}, 5), "X:\\");
  // Without record 5 only the root node is left.
  EXPECT_EQ(klein.knoten.size(), 1u);
}

}  // namespace
