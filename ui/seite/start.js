// The start page: one card per drive, the folder dialog, the two options, the drop of a folder.

import { aufraeumenZeigen } from "./aufraeumen.js";
import { $, BRUECKE, rufe } from "./bruecke.js";
import { alsZahl, html, frageOffen, groesse, lesbar, melde, SYM } from "./format.js";
import { t } from "./texte.js";
import { ADMIN, merken, zeigeSeite } from "./zustand.js";

// Starts a scan; given at start-up.
let suchen = () => {};

function laufwerkSymbol(lw) {
  if (lw.system) return SYM.windows;
  if (lw.art === "netz") return SYM.netz;
  if (lw.art === "wechsel") return SYM.usb;
  return SYM.laufwerk;
}

function laufwerkKarte(lw) {
  const art = t("lw." + lw.art);
  const name = (lw.name ? lesbar(lw.name) : art) + " (" + lw.buchstabe + ":)";
  const artZeile = [lw.system ? t("lw.system") : art, lw.dateisystem].filter((teil) => teil).join(" · ");
  const gesamt = alsZahl(lw.gesamt);
  const belegt = Math.max(0, gesamt - alsZahl(lw.frei));
  const anteil = gesamt !== 0 ? (belegt / gesamt) * 100 : 0;
  const karte = document.createElement("div");
  karte.className = "karte laufwerk";
  karte.tabIndex = 0;
  karte.setAttribute("role", "button");
  karte.innerHTML = html`${[
    laufwerkSymbol(lw),
    html`<div class="lw-name">${name}</div>`,
    html`<div class="lw-art">${artZeile}</div>`,
    html`<div class="lw-balken"><div class="${anteil > 90 ? "voll" : ""}" style="width:${anteil.toFixed(1)}%"></div></div>`,
    html`<div class="lw-text">${t("lw.frei", { frei: groesse(lw.frei), gesamt: groesse(lw.gesamt) })}</div>`,
  ]}`;
  const waehlen = () => {
    const schnell = $("opt-schnell").checked && String(lw.dateisystem).toUpperCase() === "NTFS" && lw.art === "fest";
    suchen(lw.pfad, true, schnell);
  };
  karte.addEventListener("click", waehlen);
  karte.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    waehlen();
  });
  return karte;
}

export async function startSeite() {
  zeigeSeite("start");
  $("kziel").textContent = "";
  const flaeche = $("laufwerke");
  flaeche.replaceChildren();
  let liste = [];
  try {
    liste = await rufe("laufwerke");
  } catch {
    // no drives to offer; the folder button, the drop and the link still work
  }
  for (const lw of Array.isArray(liste) ? liste : []) flaeche.append(laufwerkKarte(lw));
  $("schnell-hinweis").textContent = t(ADMIN ? "start.schnell.admin" : "start.schnell.uac") + " " + t("start.ziehen");
}

async function ordnerWaehlen() {
  let pfad;
  try {
    pfad = await BRUECKE.dialog.open({ directory: true, multiple: false });
  } catch (fehler) {
    melde(t("fehler.allgemein", { grund: fehler }));
    return;
  }
  if (pfad) suchen(String(pfad), $("opt-unter").checked, false);
}

// The shell's drop event: the first dropped path, while the start or the result screen is shown
// and no dialog is open.
export function ablegen(e) {
  const pfade = e.payload && Array.isArray(e.payload.paths) ? e.payload.paths : [];
  if (pfade.length === 0 || frageOffen()) return;
  if ($("start").classList.contains("versteckt") && $("ergebnis").classList.contains("versteckt")) return;
  suchen(pfade[0], $("opt-unter").checked, false);
}

export function startVerdrahten(aufrufe) {
  ({ suchen } = aufrufe);
  $("opt-schnell").addEventListener("change", () => merken.schreib("schnell", $("opt-schnell").checked));
  $("opt-unter").addEventListener("change", () => merken.schreib("unter", $("opt-unter").checked));
  $("ordner-waehlen").addEventListener("click", () => ordnerWaehlen());
  $("nur-aufraeumen").addEventListener("click", () => {
    zeigeSeite("nur-auf");
    aufraeumenZeigen($("nur-auf-raster"));
  });
  $("nur-auf-zurueck").addEventListener("click", () => startSeite());
}
