// The entry tree from an MFT record table: child lists in flat arrays, then breadth-first from
// the root folder (record 5).
#include <deque>
#include <string>

#include "mft.h"
#include "schutz.h"

namespace {

constexpr uint32_t WURZEL = 5;
constexpr uint32_t ATTR_HIDDEN = 0x2, ATTR_SYSTEM = 0x4, ATTR_DIRECTORY = 0x10, ATTR_REPARSE_POINT = 0x400,
                   ATTR_OFFLINE = 0x1000, ATTR_RECALL_ON_DATA_ACCESS = 0x400000;
constexpr uint32_t NAME_SURROGATE = 0x20000000;
constexpr char16_t PRIVATE_FORM = 0xF000;

constexpr bool in_win32_namen_verboten(char16_t c) {
  return c < 0x20 || c == u'"' || c == u'*' || c == u':' || c == u'<' || c == u'>' || c == u'?' || c == u'\\' ||
         c == u'|';
}

// A private-use character that a folder walk reads back as the character Windows forbids that it
// stands for. U+F000 stands for itself, since no listing names a NUL.
constexpr bool ist_privatform(char16_t c) {
  return c > PRIVATE_FORM && c < PRIVATE_FORM + 0x80 && in_win32_namen_verboten(char16_t(c - PRIVATE_FORM));
}

constexpr bool ist_ersatzzeichen(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Whether a path made from the name can lead to this file: not empty, "." or "..", and without "/"
// or NUL, which no folder listing holds. A record of any other name stays out of the tree with
// everything below it.
bool nennbar(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." &&
         name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

// A name the volume holds in the POSIX namespace may carry characters no Win32 name holds (ntfs-3g
// writes "x\y" as one name). They take their private-use form, U+F000 plus the character, as the
// folder walk names them. A private-use form already in the name, and half of a surrogate pair,
// go as there: as the bytes that ntfs-3g gives for them, escaped one by one (U+DC00 plus the
// byte). So a path made from the tree leads back to this very file, and never to the one whose
// name the form stands for.
std::u16string_view win32_name(std::u16string_view name, std::u16string& puffer) {
  auto besonders = [](char16_t c) { return in_win32_namen_verboten(c) || ist_privatform(c) || ist_ersatzzeichen(c); };
  size_t i = 0;
  while (i < name.size() && !besonders(name[i])) ++i;
  if (i == name.size()) return name;
  puffer.assign(name.substr(0, i));
  for (; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool paar = c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
    if (in_win32_namen_verboten(c)) {
      puffer.push_back(char16_t(PRIVATE_FORM + c));
    } else if (ist_ersatzzeichen(c) && paar) {
      puffer.append({c, name[++i]});
    } else if (ist_privatform(c) || ist_ersatzzeichen(c)) {
      for (unsigned byte : {0xE0u | (c >> 12), 0x80u | ((c >> 6) & 0x3Fu), 0x80u | (c & 0x3Fu)})
        puffer.push_back(char16_t(0xDC00 + byte));
    } else {
      puffer.push_back(c);
    }
  }
  return puffer;
}

}  // namespace

Baum mft_baum_bauen(const MftTabelle& tabelle, std::string_view wurzel) {
  const auto& saetze = tabelle.saetze;
  const uint32_t n = uint32_t(std::min<size_t>(saetze.size(), KEIN_KNOTEN));
  auto verknuepft = [&](uint32_t c) {
    if (c == WURZEL) return false;
    const MftSatz& satz = saetze[c];
    if (!satz.benutzt || satz.namensraum == MftSatz::KEIN_NAMENSRAUM || satz.eltern >= n) return false;
    const MftSatz& eltern = saetze[satz.eltern];
    return eltern.benutzt && eltern.ist_ordner &&
           nennbar(std::u16string_view(tabelle.namenspool).substr(satz.name_start, satz.name_laenge));
  };

  // Children grouped by parent in ascending record number: count, running sum, fill.
  std::vector<uint32_t> start(size_t(n) + 1, 0);
  for (uint32_t c = 0; c < n; ++c)
    if (verknuepft(c)) ++start[saetze[c].eltern + 1];
  for (uint32_t p = 0; p < n; ++p) start[p + 1] += start[p];
  std::vector<uint32_t> kinder(start[n]);
  {
    std::vector<uint32_t> zeiger(start.begin(), start.end() - 1);
    for (uint32_t c = 0; c < n; ++c)
      if (verknuepft(c)) kinder[zeiger[saetze[c].eltern]++] = c;
  }

  Baum baum = baum_neu(wurzel, true);
  baum.knoten.reserve(baum.knoten.size() + kinder.size());
  baum.namenspool.reserve(baum.namenspool.size() + tabelle.namenspool.size());
  std::deque<std::pair<uint32_t, uint32_t>> schlange;
  std::u16string puffer;
  if (n >= 6) schlange.emplace_back(WURZEL, 0);
  while (!schlange.empty()) {
    const auto [r, id] = schlange.front();
    schlange.pop_front();
    for (uint32_t k = start[r]; k < start[r + 1]; ++k) {
      const uint32_t c = kinder[k];
      const MftSatz& satz = saetze[c];
      const uint32_t a = satz.attribute;
      const bool ordnerartig = satz.ist_ordner || (a & ATTR_DIRECTORY);
      uint16_t flags = 0;
      if (ordnerartig) flags |= ORDNER;
      if (a & ATTR_HIDDEN) flags |= VERSTECKT;
      if (a & ATTR_SYSTEM) flags |= SYSTEMDATEI;
      if ((a & ATTR_REPARSE_POINT) && (satz.reparse_tag & NAME_SURROGATE)) flags |= VERWEIS;
      if (!ordnerartig && (a & (ATTR_OFFLINE | ATTR_RECALL_ON_DATA_ACCESS))) flags |= CLOUD;
      Knoten werte;
      werte.groesse = satz.ist_ordner ? 0 : satz.groesse;
      werte.belegt = satz.ist_ordner ? 0 : satz.belegt;
      werte.zeit = satz.zeit;
      werte.datei_id = c;
      werte.eltern = id;
      werte.flags = flags;
      const auto name = std::u16string_view(tabelle.namenspool).substr(satz.name_start, satz.name_laenge);
      const uint32_t neu = knoten_anfuegen(baum, werte, win32_name(name, puffer));
      if (satz.ist_ordner && !(flags & VERWEIS)) schlange.emplace_back(c, neu);
    }
  }
  baum_abschliessen(baum, schutzliste());
  return baum;
}
