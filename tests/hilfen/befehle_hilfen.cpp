#include "befehle_hilfen.h"

#include <chrono>
#include <future>
#include <thread>

#include "schutz.h"
#include "testheim.h"

void Aufnahme::ereignis_senden(std::string_view name, const std::string& nutzlast_json) {
  std::lock_guard l(m_);
  ereignisse_.emplace_back(std::string(name), nlohmann::json::parse(nutzlast_json));
}

std::vector<std::pair<std::string, nlohmann::json>> Aufnahme::ereignisse() {
  std::lock_guard l(m_);
  return ereignisse_;
}

namespace {

// Owns the promise, so that a channel dropped without an answer breaks it.
class Versprechen final : public Antwortkanal {
 public:
  explicit Versprechen(std::promise<Antwort> p) : p_(std::move(p)) {}
  void antworten(const Antwort& antwort) override { p_.set_value(antwort); }

 private:
  std::promise<Antwort> p_;
};

}  // namespace

Ergebnis aufrufen(Anwendung& app, const std::string& befehl, nlohmann::json args) {
  std::promise<Antwort> versprechen;
  auto zukunft = versprechen.get_future();
  Anfrage anfrage{befehl, std::move(args), std::make_unique<Versprechen>(std::move(versprechen))};
  Ergebnis e;
  e.bekannt = befehl_verteilen(app, std::move(anfrage));
  if (!e.bekannt) return e;
  Antwort antwort;
  try {
    antwort = zukunft.get();
  } catch (const std::future_error&) {
    e.beantwortet = false;  // the channel went without an answer
    return e;
  }
  e.erfolg = antwort.erfolg;
  e.text = antwort.json;
  e.wert = nlohmann::json::parse(antwort.json);
  return e;
}

Heimwache::Heimwache() { heim_pruefen(); }

TestBaum::TestBaum(std::string_view wurzel) : baum_(baum_neu(wurzel, false)) {}

uint32_t TestBaum::ordner(uint32_t eltern, std::u16string_view name, uint64_t zeit, uint16_t flags) {
  Knoten werte;
  werte.eltern = eltern;
  werte.zeit = zeit;
  werte.flags = ORDNER | flags;
  return knoten_anfuegen(baum_, werte, name);
}

uint32_t TestBaum::datei(uint32_t eltern, std::u16string_view name, uint64_t groesse, uint64_t zeit, uint16_t flags) {
  Knoten werte;
  werte.eltern = eltern;
  werte.groesse = groesse;
  werte.belegt = groesse;
  werte.zeit = zeit;
  werte.flags = flags;
  return knoten_anfuegen(baum_, werte, name);
}

Baum TestBaum::fertig() {
  baum_abschliessen(baum_, Schutzliste{});
  return std::move(baum_);
}

void baum_laden(Zustand& z, Baum baum, uint64_t nr) {
  auto schreiben = z.aktueller_baum.schreiben();
  schreiben.baum() = std::move(baum);
  schreiben.auftrag_nr() = nr;
}

std::string suche_ende(TestAnwendung& t, uint64_t nr) {
  for (int i = 0; i < 6000; ++i) {
    for (const auto& [name, nutzlast] : t.aufnahme.ereignisse())
      if (name == "suche" && nutzlast["nr"] == nr && nutzlast["art"] != "fortschritt") return nutzlast["art"];
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}
