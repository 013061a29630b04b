#include "baum_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "befehle_hilfen.h"
#include "main_loeschen.h"

namespace {

// The plain way, over every entry of the table: the reference the index must equal.
Groesstenauszug alle_durchgehen(const Baum& baum, const Groesstenfrage& frage) {
  Groesstenauszug auszug;
  std::vector<std::pair<uint64_t, uint32_t>> kandidaten;
  for (uint32_t id = 0; id < baum.knoten.size(); ++id) {
    const Knoten& k = baum.knoten[id];
    if (k.flags & (ORDNER | GELOESCHT | ZAEHLT_NICHTS)) continue;
    if (!frage.alle && k.schutz != 0) continue;
    if (frage.alt && !(k.zeit < frage.grenze)) continue;
    Dateisumme& summe = auszug.je_art[k.art <= ART_SONST ? k.art : 0];
    ++summe.anzahl;
    summe.groesse += k.groesse;
    ++auszug.gesamt.anzahl;
    auszug.gesamt.groesse += k.groesse;
    if (frage.art == 0 || k.art == frage.art) kandidaten.emplace_back(k.groesse, id);
  }
  auto vor = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
  if (kandidaten.size() > frage.hoechstens) {
    std::nth_element(kandidaten.begin(), kandidaten.begin() + ptrdiff_t(frage.hoechstens), kandidaten.end(), vor);
    kandidaten.resize(frage.hoechstens);
  }
  std::sort(kandidaten.begin(), kandidaten.end(), vor);
  for (auto [groesse, id] : kandidaten) auszug.ids.push_back(id);
  return auszug;
}

constexpr uint64_t ZEIT_ANFANG = 130'000'000'000'000'000, ZEIT_SPANNE = 1'000'000'000'000'000;

// Folders of files with sizes from a few values (many ties) or anywhere, times spread over a
// span, every kind, every flag that keeps a file out of the list, and random protection codes.
Baum zufallsbaum(std::mt19937_64& zufall, size_t dateien) {
  const char16_t* endungen[] = {u".mkv", u".jpg", u".mp3", u".zip", u".msi", u".pdf", u".exe", u".dat", u""};
  TestBaum b;
  std::vector<uint32_t> ordner{0};
  for (size_t i = 0; i < dateien; ++i) {
    if (zufall() % 50 == 0) ordner.push_back(b.ordner(ordner[zufall() % ordner.size()], u"o"));
    const uint64_t groesse = zufall() % 3 == 0 ? zufall() % 4 * 1000 : zufall() % 10'000'000;
    const uint64_t zeit = zufall() % 20 == 0 ? 0 : ZEIT_ANFANG + zufall() % ZEIT_SPANNE;
    const uint16_t flags[] = {0, 0, 0, 0, 0, 0, 0, CLOUD, HARTLINK, VERWEIS, GELOESCHT};
    const uint16_t f = flags[zufall() % std::size(flags)];
    b.datei(ordner[zufall() % ordner.size()], u"d" + std::u16string(endungen[zufall() % std::size(endungen)]), groesse,
            zeit, f == GELOESCHT ? 0 : f);
  }
  Baum baum = b.fertig();
  for (Knoten& k : baum.knoten) {
    if (!(k.flags & ORDNER) && zufall() % 10 == 0) k.schutz = uint8_t(1 + zufall() % 5);
    if (!(k.flags & ORDNER) && zufall() % 40 == 0) k.flags |= GELOESCHT;
  }
  return baum;
}

void vergleichen(const Baum& baum, const Groesstenfrage& frage) {
  const Groesstenauszug ist = groesste_dateien(baum, frage), soll = alle_durchgehen(baum, frage);
  const std::string fall = "art " + std::to_string(frage.art) + " alt " + std::to_string(frage.alt) + " alle " +
                           std::to_string(frage.alle) + " grenze " + std::to_string(frage.grenze) + " hoechstens " +
                           std::to_string(frage.hoechstens);
  ASSERT_EQ(ist.ids, soll.ids) << fall;
  ASSERT_EQ(ist.gesamt.anzahl, soll.gesamt.anzahl) << fall;
  ASSERT_EQ(ist.gesamt.groesse, soll.gesamt.groesse) << fall;
  for (size_t a = 0; a <= ART_SONST; ++a) {
    ASSERT_EQ(ist.je_art[a].anzahl, soll.je_art[a].anzahl) << fall << " je_art " << a;
    ASSERT_EQ(ist.je_art[a].groesse, soll.je_art[a].groesse) << fall << " je_art " << a;
  }
}

// Every filter, the age limit moving both ways (below all files, among them, above all), and
// answers shorter and longer than the files that pass.
void alle_fragen(const Baum& baum, std::mt19937_64& zufall) {
  std::vector<uint64_t> grenzen = {ZEIT_ANFANG + ZEIT_SPANNE / 2, 1, ZEIT_ANFANG + ZEIT_SPANNE / 1000,
                                   ZEIT_ANFANG + ZEIT_SPANNE + 1};
  for (int i = 0; i < 4; ++i) grenzen.push_back(ZEIT_ANFANG + zufall() % ZEIT_SPANNE);
  for (uint64_t grenze : grenzen)
    for (size_t hoechstens : {size_t(1000), size_t(7)})
      for (uint8_t art = 0; art <= ART_SONST; ++art)
        for (bool alt : {false, true})
          for (bool alle : {false, true}) vergleichen(baum, {art, alt, alle, grenze, hoechstens});
}

TEST(Dateiindex, GleichtDemGangUeberAlleEintraege) {
  std::mt19937_64 zufall(7);
  for (size_t dateien : {size_t(0), size_t(1), size_t(3000), size_t(150'000)}) {
    SCOPED_TRACE(dateien);
    Baum baum = zufallsbaum(zufall, dateien);
    alle_fragen(baum, zufall);
  }
}

TEST(Dateiindex, BleibtRichtigNachDemEntfernen) {
  std::mt19937_64 zufall(11);
  Baum baum = zufallsbaum(zufall, 100'000);
  alle_fragen(baum, zufall);
  // Single files, the largest ones (which the next request passes over), and whole folders.
  for (int runde = 0; runde < 3; ++runde) {
    for (int i = 0; i < 200; ++i) {
      const uint32_t id = uint32_t(1 + zufall() % (baum.knoten.size() - 1));
      if (!(baum.knoten[id].flags & GELOESCHT)) knoten_entfernen(baum, id);
    }
    for (uint32_t id : groesste_dateien(baum, {0, false, true, 0, 1500}).ids) knoten_entfernen(baum, id);
    alle_fragen(baum, zufall);
  }
}

}  // namespace
