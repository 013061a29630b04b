#include "kachel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "main_json.h"

namespace {

constexpr float KLEINSTE_SEITE = 4.0f;
constexpr double KOPF_HOEHE = 17.0, KOPF_AB_HOEHE = 41.0, KOPF_AB_BREITE = 64.0;
constexpr double RAND = 1.0;
constexpr double KLEINSTE_INNENSEITE = 2.0;
constexpr double KLEINSTE_TEILFLAECHE = 12.0;
constexpr double KLEINSTE_ORDNERFLAECHE = 48.0;
constexpr float NAME_AB_BREITE = 46.0f, NAME_AB_HOEHE = 28.0f;

struct Kachelauftrag {
  double x, y, w, h;
  uint32_t id;
  uint32_t erstes_kind;
  uint16_t tiefe;
};

// How many folders ahead of the one laid out the queue's entries are fetched from memory.
constexpr size_t VORAUS = 16;

// What the tiles need of a placed child, kept from the walk: in a large folder, reading the
// child's entry again would be another wait for memory.
struct Kindmerkmal {
  uint32_t erstes_kind;
  uint16_t flags;
  uint8_t art;
};

bool hat_kopf(double w, double h) { return w >= KOPF_AB_BREITE && h >= KOPF_AB_HOEHE; }

// The worst aspect ratio of a row with sum s, largest share gross and smallest share klein.
double schlechteste(double s, double gross, double klein, double seite) {
  if (s <= 0) return std::numeric_limits<double>::max();
  double seite2 = seite * seite, s2 = s * s;
  return std::max(seite2 * gross / s2, s2 / (seite2 * klein));
}

// A tile's JSON object is at most this long: the keys and punctuation, three integers, three
// booleans and four numbers.
constexpr size_t KACHEL_HOECHSTLAENGE = 256;

template <size_t N>
char* roh(char* z, const char (&text)[N]) {
  std::memcpy(z, text, N - 1);
  return z + N - 1;
}

char* ganzzahl(char* z, uint64_t zahl) { return std::to_chars(z, z + 20, zahl).ptr; }

char* wahrheit(char* z, bool wahr) { return wahr ? roh(z, "true") : roh(z, "false"); }

// The tile as a JSON object with its keys in byte order; the end of the text.
char* kachel_schreiben(char* z, const Kachel& k) {
  z = ganzzahl(roh(z, "{\"art\":"), k.art);
  z = json_zahl_schreiben(roh(z, ",\"h\":"), double(k.h));
  z = ganzzahl(roh(z, ",\"id\":"), k.id);
  z = wahrheit(roh(z, ",\"kopf\":"), k.kopf);
  z = wahrheit(roh(z, ",\"ordner\":"), k.ordner);
  z = wahrheit(roh(z, ",\"rest\":"), k.rest);
  z = ganzzahl(roh(z, ",\"tiefe\":"), k.tiefe);
  z = json_zahl_schreiben(roh(z, ",\"w\":"), double(k.w));
  z = json_zahl_schreiben(roh(z, ",\"x\":"), double(k.x));
  z = json_zahl_schreiben(roh(z, ",\"y\":"), double(k.y));
  *z = '}';
  return z + 1;
}

}  // namespace

void quadratisch_legen(std::span<const Teilflaeche> teile, double x, double y, double w, double h,
                       std::vector<Platzierung>& platziert) {
  size_t i = 0;
  while (i < teile.size()) {
    const double seite = std::min(w, h);
    double s = teile[i].flaeche, gross = s, klein = s;
    size_t j = i + 1;
    while (j < teile.size()) {
      double f = teile[j].flaeche;
      double s2 = s + f, gross2 = std::max(gross, f), klein2 = std::min(klein, f);
      if (schlechteste(s2, gross2, klein2, seite) > schlechteste(s, gross, klein, seite)) break;
      s = s2, gross = gross2, klein = klein2;
      ++j;
    }
    if (w < h) {
      double t = w > 0 ? s / w : 0;
      double cx = x;
      for (size_t k = i; k < j; ++k) {
        double breite = t > 0 ? teile[k].flaeche / t : 0;
        platziert.push_back({teile[k].id, cx, y, breite, t});
        cx += breite;
      }
      y += t;
      h = std::max(h - t, 0.0);
    } else {
      double t = h > 0 ? s / h : 0;
      double cy = y;
      for (size_t k = i; k < j; ++k) {
        double hoehe = t > 0 ? teile[k].flaeche / t : 0;
        platziert.push_back({teile[k].id, x, cy, t, hoehe});
        cy += hoehe;
      }
      x += t;
      w = std::max(w - t, 0.0);
    }
    i = j;
  }
}

std::vector<Kachel> kacheln_legen(const Baum& baum, uint32_t id, float breite, float hoehe) {
  std::vector<Kachel> kacheln;
  const auto& tabelle = baum.knoten;
  auto zaehlt = [&](const Knoten& k) { return ((k.flags & ORDNER) || !(k.flags & ZAEHLT_NICHTS)) && k.groesse != 0; };
  // A size too large for single precision is as unusable as one too small.
  auto brauchbar = [](float seite) { return seite >= KLEINSTE_SEITE && std::isfinite(seite); };
  if (!brauchbar(breite) || !brauchbar(hoehe) || !zaehlt(tabelle[id])) return kacheln;

  std::vector<Kachelauftrag> schlange{{0, 0, breite, hoehe, id, KEIN_KNOTEN, 0}};
  std::vector<Teilflaeche> teile;
  std::vector<Kindmerkmal> merkmale;  // one per share of `teile`
  std::vector<Platzierung> platziert;
  for (size_t vorne = 0; vorne < schlange.size(); ++vorne) {
    if (kacheln.size() >= KACHELN_HOECHSTENS) break;
    Kachelauftrag a = schlange[vorne];
    // A folder's entry and its first child are read when the queue comes to it, each most
    // likely a wait for memory; asked for some folders ahead, the waits overlap.
    if (vorne + VORAUS < schlange.size()) {
      const Kachelauftrag& spaeter = schlange[vorne + VORAUS];
      __builtin_prefetch(&tabelle[spaeter.id]);
      if (spaeter.erstes_kind < tabelle.size()) __builtin_prefetch(&tabelle[spaeter.erstes_kind]);
    }
    const Knoten& eintrag = tabelle[a.id];
    if (!zaehlt(eintrag)) continue;
    if (a.tiefe > 0) {
      double kopf = hat_kopf(a.w, a.h) ? KOPF_HOEHE : RAND;
      a.x += RAND;
      a.w -= 2 * RAND;
      a.y += kopf;
      a.h -= kopf + RAND;
    }
    if (a.w < KLEINSTE_INNENSEITE || a.h < KLEINSTE_INNENSEITE) continue;

    const double je_byte = (a.h * a.w) / static_cast<double>(eintrag.groesse);
    teile.clear();
    merkmale.clear();
    double rest = 0;
    uint64_t platziert_bytes = 0;
    for (uint32_t kind : kinder_von(tabelle, a.id)) {
      const Knoten& k = tabelle[kind];
      if ((k.flags & ZAEHLT_NICHTS) || k.groesse == 0) continue;
      double flaeche = static_cast<double>(k.groesse) * je_byte;
      if (flaeche >= KLEINSTE_TEILFLAECHE) {
        teile.push_back({kind, flaeche});
        merkmale.push_back({k.erstes_kind, k.flags, k.art});
        platziert_bytes += k.groesse;
        continue;
      }
      // Siblings stand largest counted size first, so this child and every one after it go to
      // the rest: together they are what the folder's size leaves after the children placed
      // so far. The walk stops here; a folder of a million small files costs no more than one
      // of a few large ones.
      rest = static_cast<double>(eintrag.groesse > platziert_bytes ? eintrag.groesse - platziert_bytes : 0) * je_byte;
      break;
    }
    if (rest > 0) {
      teile.push_back({KEIN_KNOTEN, rest});
      merkmale.push_back({});
    }
    double summe = 0;
    for (const auto& t : teile) summe += t.flaeche;
    const double faktor = summe > 0 ? (a.w * a.h) / summe : 1.0;
    for (auto& t : teile) t.flaeche *= faktor;

    platziert.clear();
    quadratisch_legen(teile, a.x, a.y, a.w, a.h, platziert);
    const uint16_t tiefe = static_cast<uint16_t>(a.tiefe + 1);
    for (size_t n = 0; n < platziert.size(); ++n) {
      if (kacheln.size() >= KACHELN_HOECHSTENS) break;
      const Platzierung& p = platziert[n];
      Kachel kachel{.id = p.id,
                    .x = static_cast<float>(p.x),
                    .y = static_cast<float>(p.y),
                    .w = static_cast<float>(p.w),
                    .h = static_cast<float>(p.h),
                    .tiefe = tiefe};
      if (p.id == KEIN_KNOTEN) {
        kachel.id = a.id;
        kachel.rest = true;
      } else {
        const Kindmerkmal& m = merkmale[n];
        kachel.art = m.art;
        if (m.flags & ORDNER) {
          kachel.ordner = true;
          kachel.kopf = hat_kopf(p.w, p.h);
          if (p.w * p.h >= KLEINSTE_ORDNERFLAECHE && !(m.flags & VERWEIS))
            schlange.push_back({p.x, p.y, p.w, p.h, p.id, m.erstes_kind, tiefe});
        }
      }
      kacheln.push_back(kachel);
    }
  }
  return kacheln;
}

Antwort kacheln(Zustand& z, uint32_t id, float breite, float hoehe) {
  auto zugriff = z.aktueller_baum.lesen();
  if (const char* fehler = zugriff.fehler(id)) return Antwort::fehler(fehler);
  const Baum& baum = zugriff.baum();
  std::vector<Kachel> liste = kacheln_legen(baum, id, breite, hoehe);

  // Written straight as text, with the keys of every object in byte order.
  std::string json;
  json.reserve(64 + liste.size() * 176);
  json += "{\"kacheln\":[";
  std::vector<std::pair<std::string, uint32_t>> benannt;
  char puffer[KACHEL_HOECHSTLAENGE];
  for (const Kachel& k : liste) {
    if (&k != liste.data()) json += ',';
    const char* ende = kachel_schreiben(puffer, k);
    json.append(puffer, size_t(ende - puffer));
    if (!k.rest && (k.kopf || (k.w >= NAME_AB_BREITE && k.h >= NAME_AB_HOEHE)))
      benannt.emplace_back(std::to_string(k.id), k.id);
  }
  json += "],\"namen\":{";
  std::sort(benannt.begin(), benannt.end());
  benannt.erase(std::unique(benannt.begin(), benannt.end()), benannt.end());
  for (size_t i = 0; i < benannt.size(); ++i) {
    if (i > 0) json += ',';
    json_string_anfuegen(json, benannt[i].first);
    json += ':';
    json_string_anfuegen(json, knoten_name(baum, benannt[i].second));
  }
  json += "}}";
  zugriff.freigeben();
  return Antwort::text(std::move(json));
}
