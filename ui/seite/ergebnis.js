// The result screen: the summary with the drive space bar, and the tab bar.

import { aufraeumenZeigen } from "./aufraeumen.js";
import { aktionZeigen } from "./auswahl.js";
import { baumNeu, baumZeichnen } from "./baum.js";
import { $, rufe } from "./bruecke.js";
import { dateienLaden, dateienZeichnen } from "./dateien.js";
import { dupLaden, dupNeuesErgebnis, dupZeichnen } from "./duplikate.js";
import { alsZahl, dauer, html, frageVerwerfen, groesse, lesbar, melde, zahl } from "./format.js";
import { kachelnLaden } from "./kacheln.js";
import { startSeite } from "./start.js";
import { t } from "./texte.js";
import { leereWahl, Z, zeigeSeite } from "./zustand.js";

export async function ergebnisZeigen() {
  frageVerwerfen();
  // Shown for the final event of the job that Z.lauf names, which loaded the tree.
  Z.baumLauf = Z.lauf;
  Z.cache = new Map();
  Z.offen = new Set([0]);
  Z.wahl = leereWahl();
  Z.fokus = { ordner: 0 };
  Z.dateien = [];
  Z.dup = null;
  Z.kachelWurzel = 0;
  Z.zeilenNach = new Map();
  $("dup-start").classList.remove("versteckt");
  $("dup-laeuft").classList.add("versteckt");
  $("dup-ergebnis").classList.add("versteckt");
  document.querySelector('#reiter [data-reiter="duplikate"]').textContent = t("r.duplikate");
  dupNeuesErgebnis();
  zeigeSeite("ergebnis");
  if (!(await uebersichtLaden())) {
    startSeite();
    return;
  }
  await baumNeu();
  reiter(Z.reiter === "aufraeumen" ? "ordner" : Z.reiter);
  $("baum").focus();
}

function summeLeeren() {
  Z.info = null;
  $("kziel").textContent = "";
  for (const id of ["z-groesse", "z-ort", "z-details", "z-hinweis", "z-legende"]) $(id).textContent = "";
  $("z-hinweis").classList.add("versteckt");
  $("z-platz").replaceChildren();
}

// Answers whether the summary could be loaded. When the back end refuses it, the summary is
// emptied and the refusal shown, so no figures of an earlier tree stay on the screen; `still`
// (the reload after a deletion) leaves the summary as it was, without a message.
async function uebersichtLaden({ still = false } = {}) {
  let u;
  try {
    u = await rufe("uebersicht");
  } catch (fehler) {
    if (still) return false;
    summeLeeren();
    melde(t("fehler.allgemein", { grund: fehler }));
    return false;
  }
  Z.info = u;
  const i = u.info;
  $("kziel").textContent = lesbar(i.ziel);
  $("z-groesse").textContent = groesse(u.groesse);
  $("z-ort").textContent = t("z.in", { ziel: lesbar(i.ziel) });
  $("z-details").textContent =
    t("z.details", { dateien: zahl(u.dateien), ordner: zahl(u.ordner), zeit: dauer(i.sekunden) }) +
    (i.modus === "schnell" ? t("z.schnell") : "");

  const hinweise = [];
  if (i.hinweis) hinweise.push(t("z." + i.hinweis));
  if (u.gesperrt === 1) hinweise.push(t("z.gesperrt1"));
  else if (u.gesperrt > 1) hinweise.push(t("z.gesperrt", { n: zahl(u.gesperrt) }));
  if (u.cloud > 0) hinweise.push(t("z.cloud", { n: zahl(u.cloud) }));
  $("z-hinweis").textContent = hinweise.join(" ");
  $("z-hinweis").classList.toggle("versteckt", hinweise.length === 0);

  platzZeigen(u, i);
  return true;
}

function platzZeigen(u, i) {
  const ges = alsZahl(i.laufwerk_gesamt);
  const frei = alsZahl(i.laufwerk_frei);
  if (!(ges > 0)) {
    $("z-platz").replaceChildren();
    $("z-legende").textContent = "";
    return;
  }
  const belegt = Math.max(0, ges - frei);
  const hier = Math.min(alsZahl(u.belegt), belegt);
  const breite = (x) => ((x / ges) * 100).toFixed(2) + "%";
  const ganz = /^[A-Za-z]:\\$/.test(i.ziel);
  $("z-platz").innerHTML = html`<div class="p-hier" style="width:${breite(hier)}"></div><div class="p-sonst" style="width:${breite(belegt - hier)}"></div>`;
  const eintrag = (farbe, text, wert, rand) =>
    html`<span class="legende-punkt" style="background:${farbe}${rand ? ";border:1px solid var(--linie)" : ""}"></span>${text} ${groesse(wert)}`;
  const legende = [eintrag("var(--bronze)", t(ganz ? "z.lw-hier" : "z.hier"), hier)];
  if (!(ganz && belegt - hier < ges * 0.005)) legende.push(eintrag("var(--sand-tief)", t("z.sonst"), belegt - hier));
  legende.push(eintrag("var(--flaeche2)", t("z.frei"), frei, true));
  $("z-legende").innerHTML = html`${legende}`;
}

export function reiter(name) {
  Z.reiter = name;
  for (const knopf of document.querySelectorAll("#reiter [data-reiter]"))
    knopf.setAttribute("aria-selected", knopf.dataset.reiter === name ? "true" : "false");
  for (const tafel of ["ordner", "dateien", "duplikate", "aufraeumen"]) $("p-" + tafel).classList.toggle("versteckt", tafel !== name);
  $("aktion").classList.toggle("versteckt", name === "aufraeumen");
  if (name === "ordner") {
    baumZeichnen();
    kachelnLaden();
  } else if (name === "dateien") {
    if (Z.dateien.length === 0) dateienLaden();
    dateienZeichnen();
  } else if (name === "duplikate") {
    dupZeichnen();
  } else if (name === "aufraeumen") {
    aufraeumenZeigen($("auf-raster"));
  }
  aktionZeigen();
}

export function reiterVerdrahten() {
  for (const knopf of document.querySelectorAll("#reiter [data-reiter]"))
    knopf.addEventListener("click", () => reiter(knopf.dataset.reiter));
}

// A rejected summary or duplicate request ends the reload at that step without a message.
export async function nachLoeschen() {
  Z.wahl = leereWahl();
  if (!(await uebersichtLaden({ still: true }))) return;
  await baumNeu();
  if (Z.dateien.length || Z.reiter === "dateien") await dateienLaden();
  if (Z.dup && !(await dupLaden())) return;
  kachelnLaden();
  aktionZeigen();
}
