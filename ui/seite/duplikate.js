// Duplicates: the search with its progress, the groups as a virtual list, the keep-one rule for
// ticking copies by hand and the keep rules that tick the rest of every group.

import { aktionZeigen } from "./auswahl.js";
import { $, rufe } from "./bruecke.js";
import { dateiWaehlen, dateiZeile } from "./dateien.js";
import { groesse, html, lesbar, melde, zahl } from "./format.js";
import { virtuelleListe, ZH } from "./liste.js";
import { menueZeigen } from "./menue.js";
import { t } from "./texte.js";
import { merken, Z } from "./zustand.js";

// Counts the results shown: an answer of `duplikate` asked for before a new result was shown
// belongs to the replaced tree and is dropped.
let dupErgebnisNr = 0;

export function dupAnsicht(name) {
  for (const v of ["dup-start", "dup-laeuft", "dup-ergebnis"]) $(v).classList.toggle("versteckt", v !== name);
}

function dupStand(stufe, erledigt, gesamt) {
  $("dup-stand").textContent = t(stufe >= 2 ? "d.stufe2" : "d.stufe1", { a: zahl(erledigt), b: zahl(gesamt) });
  $("dup-fuell").style.width = (gesamt > 0 ? Math.min(100, (erledigt / gesamt) * 100) : 0) + "%";
}

async function dupStarten() {
  dupAnsicht("dup-laeuft");
  dupStand(1, 0, 0);
  const min = $("dup-min").value;
  merken.schreib("dupmin", min);
  try {
    await rufe("duplikate_starten", { min: Number(min) });
  } catch (e) {
    melde(t("fehler.allgemein", { grund: String(e) }));
    dupZuruecksetzen();
  }
}

function dupZuruecksetzen() {
  dupAnsicht("dup-start");
}

// A new scan result: a search still running belongs to the replaced tree and is stopped, and
// no answer asked for before this point reaches the panel.
export function dupNeuesErgebnis() {
  dupErgebnisNr++;
  rufe("duplikate_abbrechen").catch(() => {});
}

export function dupEreignis(e) {
  const d = e.payload;
  if (d.art === "fortschritt") dupStand(d.stufe, d.erledigt, d.gesamt);
  else if (d.art === "fertig") dupLaden();
  else dupZuruecksetzen();
}

function dupReiterText(dup) {
  const knopf = document.querySelector('#reiter [data-reiter="duplikate"]');
  const zaehler = dup && dup.gruppen.length ? html`<span class="zaehler">${groesse(dup.verschwendet)}</span>` : "";
  knopf.innerHTML = html`${t("r.duplikate")}${zaehler}`;
}

// Answers false when the back end refused the request.
export async function dupLaden() {
  const nr = dupErgebnisNr;
  let dup;
  try {
    dup = await rufe("duplikate");
  } catch (_) {
    dupZuruecksetzen();
    return false;
  }
  if (nr !== dupErgebnisNr) return true;
  Z.dup = dup;
  $("dup-laeuft").classList.add("versteckt");
  if (dup === null) {
    dupZuruecksetzen();
    return true;
  }
  dupAnsicht("dup-ergebnis");
  const kopien = new Set();
  for (const g of dup.gruppen) {
    for (const z of g.zeilen) {
      Z.zeilenNach.set(z.id, z);
      kopien.add(z.id);
    }
  }
  for (const id of Z.wahl.duplikate) if (!kopien.has(id)) Z.wahl.duplikate.delete(id);
  let summe = t("d.summe", { n: zahl(dup.gruppen.length), groesse: groesse(dup.verschwendet) });
  if (dup.nicht_lesbar > 0) summe += " · " + t("d.hinweis_lesbar", { n: zahl(dup.nicht_lesbar) });
  $("dup-summe").textContent = summe;
  dupReiterText(dup);
  dupSicht();
  return true;
}

function dupSicht() {
  const sicht = [];
  Z.dup.gruppen.forEach((g, gi) => {
    const kopf = sicht.length;
    sicht.push({ kopf: true, g, gi });
    for (const z of g.zeilen) sicht.push({ z, gi, start: kopf });
  });
  Z.dupSicht = sicht;
  $("dup-liste-innen").style.height = sicht.length * ZH + "px";
  $("dup-leer").classList.toggle("versteckt", sicht.length > 0);
  dupZeichnen();
  aktionZeigen();
}

// The copy that stays when every other copy of its group is ticked, or null.
function dupBleibt(g) {
  let offen = null;
  let offene = 0;
  for (const z of g.zeilen) {
    if (!Z.wahl.duplikate.has(z.id)) {
      offen = z;
      offene++;
    }
  }
  return g.zeilen.length > 1 && offene === 1 && offene < g.zeilen.length ? offen : null;
}

// A group's head, or one of its copies: the copy that would stay says so.
function dupZeile(r, i) {
  const g = Z.dup.gruppen[r.gi];
  if (r.kopf) {
    return html`<div class="gruppenkopf" style="top:${i * ZH}px"><b>${t("d.kopf", { n: g.zeilen.length, groesse: groesse(g.groesse) })}</b><span class="klein">${lesbar(g.zeilen[0].name)}</span></div>`.toString();
  }
  const badge = dupBleibt(g) === r.z ? html`<span class="bleibt">${t("d.bleibt")}</span>` : "";
  return dateiZeile(r.z, i * ZH, Z.wahl.duplikate.has(r.z.id), badge);
}

// The list's rows in view; made when the list is wired.
export let dupListe = null;

export function dupZeichnen() {
  dupListe.zeichnen();
}

// A tick can move the badge of the copy that stays, so it draws its whole group anew.
function dupWaehlen(i) {
  const r = Z.dupSicht[i];
  if (r.kopf) return;
  dateiWaehlen(r.z, dupUmschalten, () => {
    for (let k = r.start + 1; k <= r.start + Z.dup.gruppen[r.gi].zeilen.length; k++) dupListe.zeileZeichnen(k);
  });
}

function dupUmschalten(id) {
  const wahl = Z.wahl.duplikate;
  if (wahl.has(id)) {
    wahl.delete(id);
    return true;
  }
  const g = Z.dup.gruppen.find((g) => g.zeilen.some((z) => z.id === id));
  const andere = g ? g.zeilen.filter((z) => z.id !== id && !wahl.has(z.id) && !z.schutz).length : 0;
  if (andere === 0) {
    melde(t("d.eine"), 3500);
    return false;
  }
  wahl.add(id);
  return true;
}

const DUP_REGELN = {
  neu: (a, b) => b.zeit - a.zeit,
  kurz: (a, b) => ((a.ort ?? "") + "\\" + a.name).length - ((b.ort ?? "") + "\\" + b.name).length || a.zeit - b.zeit,
  alt: (a, b) => a.zeit - b.zeit,
};

export function dupVorschlag() {
  const regel = $("dup-regel").value;
  merken.schreib("dupregel", regel);
  const vergleich = DUP_REGELN[regel === "neu" || regel === "kurz" ? regel : "alt"];
  const wahl = Z.wahl.duplikate;
  wahl.clear();
  for (const g of Z.dup ? Z.dup.gruppen : []) {
    const behalten = [...g.zeilen].sort(vergleich)[0];
    for (const z of g.zeilen) if (z !== behalten && !z.schutz) wahl.add(z.id);
  }
  dupZeichnen();
  aktionZeigen();
}

export function dupVerdrahten() {
  $("dup-los").addEventListener("click", dupStarten);
  $("dup-neu").addEventListener("click", () => {
    Z.wahl.duplikate.clear();
    dupZuruecksetzen();
    aktionZeigen();
  });
  $("dup-abbrechen").addEventListener("click", () => rufe("duplikate_abbrechen").catch(() => {}));
  $("dup-vorschlag").addEventListener("click", dupVorschlag);
  $("dup-regel").addEventListener("change", () => merken.schreib("dupregel", $("dup-regel").value));
  dupListe = virtuelleListe({
    liste: $("dup-liste"),
    innen: $("dup-liste-innen"),
    zeilen: () => Z.dupSicht,
    zeile: dupZeile,
    sichtbar: () => !$("p-duplikate").classList.contains("versteckt") && Z.dup !== null,
    waehlen: dupWaehlen,
    zeigen: (i) => {
      const r = Z.dupSicht[i];
      if (!r.kopf) rufe("zeigen", { id: r.z.id }).catch(() => {});
    },
    menue: (e, i) => {
      const r = Z.dupSicht[i];
      if (!r.kopf) menueZeigen(e, "duplikate", r.z.id);
    },
  });
}
