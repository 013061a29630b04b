// The fast mode of the scan job through the command driver, on a mounted NTFS image: in process
// when elevated, through the helper and a pkexec of the test's own when not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ntfs_bilder.h"
#include "testheim.h"
#include "testordner.h"
#include "treiber.h"

namespace {

namespace fs = std::filesystem;

#define NTFS_BRAUCHT_BILDER() \
  if (auto grund = ntfs_grund_zum_auslassen()) GTEST_SKIP() << *grund

nlohmann::json args(const std::string& ziel, bool unterordner = true) {
  return {{"ziel", ziel}, {"unterordner", unterordner}, {"schnell", true}};
}

struct Lauf {
  std::string ende;  // art of the final event
  nlohmann::json info;
  std::vector<std::string> phasen;
};

// One fast scan of `ziel` in a fresh driver; `in_uac` runs once the job has reported the phase
// "uac" (or the wait for it has ended in vain).
Lauf suchen(const std::map<std::string, std::string>& umgebung, const std::string& ziel, bool unterordner = true,
            const std::function<void(Treiber&)>& in_uac = {}, const std::string& programm = treiber_programm()) {
  Treiber t({}, umgebung, programm);
  t.befehl(1, "suchen", args(ziel, unterordner));
  Lauf lauf;
  if (in_uac) {
    t.warten([](const nlohmann::json& z) {
      return z.value("ereignis", "") == "suche" && z["nutzlast"].value("phase", "") == "uac";
    });
    in_uac(t);
  }
  auto ende = t.suche_ende(1);
  if (ende) lauf.ende = ende->wert["nutzlast"]["art"];
  t.befehl(3, "uebersicht");
  lauf.info = t.ausgang(3)["antwort"]["info"];
  for (const auto& z : t.zeilen())
    if (z.wert.value("ereignis", "") == "suche" && z.wert["nutzlast"].contains("phase"))
      lauf.phasen.push_back(z.wert["nutzlast"]["phase"]);
  t.schliessen();
  return lauf;
}

class SchnellModus : public testing::Test {
 protected:
  void SetUp() override {
    if (auto grund = ntfs_grund_zum_auslassen()) GTEST_SKIP() << *grund;
    bild = ntfs_bild(NTFS_R4K);
    mnt = std::make_unique<NtfsEinhaengung>(bild);
    ASSERT_TRUE(mnt->ok());
    chmod(temp.pfad().c_str(), 01777);
    umgebung = {{"MORVO_LAUFWERKE", testlaufwerke("N=" + mnt->pfad() + "=" + bild + ";M=" + anderes.pfad())},
                {"TMPDIR", temp.pfad()}};
  }
  std::string bild;
  std::unique_ptr<NtfsEinhaengung> mnt;
  Testordner temp, anderes;
  std::map<std::string, std::string> umgebung;
};

TEST_F(SchnellModus, ErhoehtImProzessUndWannErNichtVersuchtWird) {
  for (const char* ziel : {"N:\\", "n:"}) {
    Lauf lauf = suchen(umgebung, ziel);
    EXPECT_EQ(lauf.ende, "fertig") << ziel;
    EXPECT_EQ(lauf.info["modus"], "schnell") << ziel;
    EXPECT_EQ(lauf.info["hinweis"], "") << ziel;
    for (const std::string& phase : lauf.phasen) EXPECT_TRUE(phase == "schnell" || phase == "ordnen") << phase;
  }
  EXPECT_TRUE(fs::is_empty(temp.pfad())) << "no helper files when elevated";

  struct Fall {
    std::string ziel;
    bool unterordner;
    const char* hinweis;
  };
  for (const Fall& f : {Fall{"N:\\", false, ""}, Fall{"N:\\viele", true, ""}, Fall{"M:\\", true, "kein_ntfs"}}) {
    Lauf lauf = suchen(umgebung, f.ziel, f.unterordner);
    EXPECT_EQ(lauf.ende, "fertig") << f.ziel;
    EXPECT_EQ(lauf.info["modus"], "normal") << f.ziel;
    EXPECT_EQ(lauf.info["hinweis"], f.hinweis) << f.ziel;
  }
}

TEST_F(SchnellModus, UnprivilegiertUeberDenHelfer) {
  if (!ist_root()) GTEST_SKIP() << "switching to an unprivileged user needs root";
  // What nobody runs or reads lies in a folder of the test's own, which nobody can reach
  // wherever the build folder is: the driver, which starts itself once more as the helper, and
  // the image, which the helper reads as the drive's raw volume.
  Testordner pkexec;
  chmod(pkexec.pfad().c_str(), 0755);
  const std::string treiber = pkexec.unter("befehle");
  fs::copy_file(treiber_programm(), treiber);
  const std::string kopie = pkexec.unter("bild.img");
  fs::copy_file(bild, kopie);
  chmod(kopie.c_str(), 0644);
  umgebung["MORVO_LAUFWERKE"] = testlaufwerke("N=" + mnt->pfad() + "=" + kopie + ";M=" + anderes.pfad());
  // So is the ThreadSanitizer's suppressions file of the checkout, which its programs read.
  if (const char* tsan = std::getenv("TSAN_OPTIONS")) {
    std::string optionen = tsan;
    const std::string schluessel = "suppressions=";
    if (const size_t anfang = optionen.find(schluessel); anfang != std::string::npos) {
      const size_t pfad = anfang + schluessel.size(),
                   ende = std::min(optionen.find_first_of(": ", pfad), optionen.size());
      const std::string supp = pkexec.unter("tsan.supp");
      fs::copy_file(optionen.substr(pfad, ende - pfad), supp);
      chmod(supp.c_str(), 0644);
      optionen.replace(pfad, ende - pfad, supp);
    }
    umgebung["TSAN_OPTIONS"] = optionen;
  }
  auto mit_pkexec = [&](const std::string& rumpf) {
    const std::string datei = pkexec.unter("pkexec");
    std::ofstream(datei) << "#!/bin/sh\n" << rumpf << "\n";
    chmod(datei.c_str(), 0755);
    auto u = umgebung;
    u["PATH"] = pkexec.pfad() + ":/usr/bin:/bin";
    return u;
  };
  // Each case runs as the user nobody; the exit code names the check that failed.
  auto als_nutzer = [&](const std::map<std::string, std::string>& u, auto pruefen,
                        const std::function<void(Treiber&)>& in_uac = {}) {
    return als_nobody([&] { return pruefen(suchen(u, "N:\\", true, in_uac, treiber)); });
  };
  auto leer = [&] { return fs::is_empty(temp.pfad()); };

  // The prompt stays open until the test has seen the job in phase "uac" and answers it.
  const std::string antwort = pkexec.unter("antwort");
  fs::create_directory(antwort);
  chmod(antwort.c_str(), 0777);
  const std::string bis_zur_antwort = "until [ -e " + antwort + "/ja ]; do sleep 0.05; done\n";
  EXPECT_EQ(als_nutzer(
                mit_pkexec("export PKEXEC_UID=$(id -u)\n" + bis_zur_antwort + "exec \"$@\""),
                [&](const Lauf& l) {
                  if (l.ende != "fertig") return 1;
                  if (l.info["modus"] != "schnell" || l.info["hinweis"] != "") return 2;
                  if (std::find(l.phasen.begin(), l.phasen.end(), "uac") == l.phasen.end()) return 3;
                  return leer() ? 0 : 4;
                },
                [&](Treiber&) { std::ofstream(antwort + "/ja"); }),
            0);
  EXPECT_EQ(als_nutzer(mit_pkexec("exit 126"),
                       [&](const Lauf& l) {
                         if (l.ende != "fertig") return 1;
                         if (l.info["modus"] != "normal" || l.info["hinweis"] != "abgelehnt") return 2;
                         return leer() ? 0 : 4;
                       }),
            0);
  EXPECT_EQ(als_nutzer(mit_pkexec("exit 1"),
                       [&](const Lauf& l) {
                         if (l.info["modus"] != "normal" || l.info["hinweis"] != "schnell_fehler") return 2;
                         return leer() ? 0 : 4;
                       }),
            0);
  EXPECT_EQ(als_nutzer(
                mit_pkexec("exec sleep 30"),
                [&](const Lauf& l) {
                  if (l.ende != "abgebrochen") return 1;
                  return leer() ? 0 : 4;
                },
                [](Treiber& t) { t.befehl(2, "abbrechen"); }),
            0);
}

}  // namespace
