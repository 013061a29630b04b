// The scan run: starting a scan, its progress screen, and the hand-over when it ends.

import { $, rufe } from "./bruecke.js";
import { ergebnisZeigen } from "./ergebnis.js";
import { groesse, lesbar, melde, zahl } from "./format.js";
import { startSeite } from "./start.js";
import { SPRACHE, T, t } from "./texte.js";
import { Z, zeigeSeite } from "./zustand.js";

// Events of a job whose number the page does not know yet. The back end starts a job before its
// answer leaves, so a short job's events, its final one included, can come before the number;
// they wait here until the answer names their job, and are then applied in their order.
let sucheFrueh = [];

export async function suchen(ziel, unterordner, schnell) {
  Z.ziel = { ziel, unterordner, schnell };
  zeigeSeite("laeuft");
  $("l-titel").textContent = t("l.titel", { ziel: lesbar(ziel) });
  $("l-dateien").textContent = "0";
  $("l-groesse").textContent = groesse(0);
  $("l-phase").textContent = t("l.start");
  $("l-aktuell").textContent = "";
  $("l-balken").classList.add("wandert");
  let nr;
  try {
    nr = await rufe("suchen", { ziel, unterordner, schnell });
  } catch (fehler) {
    melde(fehler === "kein_ordner" ? t("ziehen.nur_ordner") : t("fehler.allgemein", { grund: fehler }));
    startSeite();
    return;
  }
  Z.lauf = nr;
  const frueh = sucheFrueh.filter((d) => d.nr === nr);
  sucheFrueh = sucheFrueh.filter((d) => d.nr > nr);
  for (const d of frueh) sucheAnwenden(d);
}

export function sucheEreignis(e) {
  const d = e.payload;
  if (d.nr > Z.lauf) sucheFrueh.push(d);
  else if (d.nr === Z.lauf) sucheAnwenden(d);
}

function sucheAnwenden(d) {
  if (d.art === "fortschritt") fortschrittZeigen(d);
  else if (d.art === "fertig") ergebnisZeigen();
  else if (d.art === "abgebrochen") startSeite();
  else if (d.art === "fehler") {
    const eigen = Object.hasOwn(T[SPRACHE], "fehler." + d.grund) && T[SPRACHE]["fehler." + d.grund] !== "";
    melde(eigen ? t("fehler." + d.grund) : t("fehler.allgemein", { grund: d.grund }));
    startSeite();
  }
}

function fortschrittZeigen(d) {
  $("l-phase").textContent = t("l." + d.phase);
  const balken = $("l-balken");
  if ((d.phase === "schnell" || d.phase === "uac") && d.gesamt > 0) {
    const anteil = Math.min(100, (d.gelesen / d.gesamt) * 100);
    $("l-dateien").textContent = Math.floor(anteil) + " %";
    $("l-dateien-text").textContent = t("l.prozent");
    balken.classList.remove("wandert");
    $("l-fuell").style.width = anteil + "%";
    $("l-groesse-block").classList.add("versteckt");
  } else {
    $("l-dateien").textContent = zahl(d.dateien);
    $("l-dateien-text").textContent = t("l.dateien");
    $("l-groesse").textContent = groesse(d.bytes);
    $("l-groesse-block").classList.toggle("versteckt", d.phase !== "normal");
    balken.classList.add("wandert");
  }
  $("l-aktuell").textContent = d.phase === "normal" && d.aktuell ? lesbar(d.aktuell) : "";
}

export function laufVerdrahten() {
  $("l-abbrechen").addEventListener("click", () => {
    rufe("abbrechen").catch(() => {});
  });
}
