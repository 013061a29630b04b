#include "main_shellbefehle.h"

#include "main_aufraeumen.h"
#include "system_papierkorb.h"
#include "system_shell.h"
#include "typen.h"

Antwort zeigen(Zustand& z, uint32_t id) {
  std::u16string pfad;
  {
    auto zugriff = z.aktueller_baum.lesen();
    if (const char* fehler = zugriff.fehler_auch_entfernt(id)) return Antwort::fehler(fehler);
    pfad = knoten_pfad(zugriff.baum(), id);
  }
  return Antwort::wert(auf_com_thread([&pfad] { return im_explorer_zeigen_com(pfad); }));
}

Antwort oeffnen(Zustand& z, uint32_t id) {
  auto zugriff = z.aktueller_baum.lesen();
  if (const char* fehler = zugriff.fehler_auch_entfernt(id)) return Antwort::fehler(fehler);
  bool geoeffnet = shell_oeffnen(knoten_pfad(zugriff.baum(), id));
  zugriff.freigeben();
  return Antwort::wert(geoeffnet);
}

Antwort ordner_oeffnen(const std::string& welcher) {
  std::optional<std::string> ordner;
  if (welcher == "temp")
    ordner = temp_pfad();
  else if (welcher == "downloads")
    ordner = downloads_pfad();
  return Antwort::wert(ordner && shell_oeffnen(text_zu_utf16(*ordner)));
}

Antwort windows_oeffnen(const std::string& ziel) { return Antwort::wert(einstellungen_oeffnen(ziel)); }

Antwort papierkorb_leeren(Zustand& z) { return Antwort::wert(papierkorb_entleeren(z.fenster)); }
