// The folder tree: the children of every expanded folder, flattened into the visible rows, of
// which only those in view are drawn.

import { aktionZeigen } from "./auswahl.js";
import { $, rufe } from "./bruecke.js";
import { datum, html, F, groesse, lesbar, schutzText, SYM, zahl } from "./format.js";
import { kachelMarkieren } from "./kacheln.js";
import { virtuelleListe, ZH } from "./liste.js";
import { menueZeigen } from "./menue.js";
import { SPRACHE, t } from "./texte.js";
import { merken, Z } from "./zustand.js";

let anteilFormat = null;

function prozent(p) {
  if (!anteilFormat || anteilFormat.sprache !== SPRACHE) {
    anteilFormat = { sprache: SPRACHE, f: new Intl.NumberFormat(SPRACHE, { maximumFractionDigits: 1 }) };
  }
  return anteilFormat.f.format(p) + " %";
}

async function kinderLaden(id) {
  const da = Z.cache.get(id);
  if (da) return da;
  const antwort = await rufe("kinder", { id, sortierung: Z.sort === "groesse" ? null : Z.sort });
  Z.cache.set(id, antwort);
  for (const z of antwort.zeilen) Z.zeilenNach.set(z.id, z);
  return antwort;
}

export async function baumNeu() {
  Z.cache.clear();
  const ids = [...Z.offen];
  const ergebnisse = await Promise.allSettled(ids.map(kinderLaden));
  ergebnisse.forEach((e, k) => {
    if (e.status === "rejected") Z.offen.delete(ids[k]);
  });
  baumSicht();
}

function baumSicht() {
  const wurzel = Z.info.wurzel;
  Z.zeilenNach.set(0, wurzel);
  const zeilen = [];
  const gehe = (z, tiefe, eltern, elternGroesse) => {
    zeilen.push({ z, tiefe, eltern, anteil: elternGroesse > 0 ? z.groesse / elternGroesse : 1 });
    if (!z.ordner || !Z.offen.has(z.id)) return;
    const antwort = Z.cache.get(z.id);
    if (!antwort) return;
    for (const kind of antwort.zeilen) gehe(kind, tiefe + 1, z.id, z.groesse);
    if (antwort.mehr_anzahl > 0) {
      zeilen.push({ mehr: true, tiefe: tiefe + 1, n: antwort.mehr_anzahl, g: antwort.mehr_groesse, eltern: z.id });
    }
  };
  gehe(wurzel, 0, -1, 0);
  Z.sicht = zeilen;
  const letzte = zeilen.length - 1;
  if (Z.fokus.ordner > letzte) Z.fokus.ordner = letzte;
  // Rows move on expanding, collapsing and reloading; the anchor stays a row that exists.
  if (Z.anker > letzte) Z.anker = letzte;
  $("baum-innen").style.height = zeilen.length * ZH + "px";
  for (const kopf of document.querySelectorAll("#baum-spalte [data-sort]")) {
    kopf.classList.toggle("an", kopf.dataset.sort === Z.sort);
  }
  baumZeichnen();
}

export function baumZeile(r, i) {
  const top = i * ZH;
  const einzug = 8 + r.tiefe * 18;
  if (r.mehr) {
    const text = t("mehr", { n: zahl(r.n), groesse: groesse(r.g) });
    return html`<div class="zeile mehr" style="top:${top}px"><div class="nm" style="padding-left:${einzug + 22}px">${text}</div></div>`;
  }
  const z = r.z;
  const offen = Z.offen.has(z.id);
  const gewaehlt = Z.wahl.ordner.has(z.id);
  let klassen = "zeile";
  if (gewaehlt) klassen += " gewaehlt";
  if (i === Z.fokus.ordner) klassen += " fokus";
  const aufklappen = z.ordner ? html` aria-expanded="${offen}"` : "";
  const pfeil = z.ordner && z.kinder ? (offen ? "▾" : "▸") : "";
  const cloud = z.f & F.CLOUD ? html`<span class="cloud">${t("nur_cloud")}</span>` : "";
  const schutz = schutzText(z);
  const schloss = schutz ? html`<span title="${schutz}">${SYM.schloss}</span>` : "";
  let anteil = "";
  if (r.eltern >= 0) {
    const p = Math.round(r.anteil * 1000) / 10;
    anteil = html`<span class="stab"><span style="width:${Math.min(100, p)}%"></span></span><span class="pz">${prozent(p)}</span>`;
  }
  const name = lesbar(z.name);
  return html`<div class="${klassen}" data-i="${i}" role="treeitem" aria-level="${r.tiefe + 1}" aria-selected="${gewaehlt}"${aufklappen} style="top:${top}px"><div class="nm" style="padding-left:${einzug}px"><span class="pfeil" data-pfeil="${i}">${pfeil}</span>${z.ordner ? SYM.ordner : SYM.datei(z.art)}<span class="text" title="${name}">${name}</span>${cloud}${schloss}</div><div class="zahl">${groesse(z.groesse)}</div><div class="anteil">${anteil}</div><div class="zahl">${z.ordner ? zahl(z.dateien) : ""}</div><div class="zeit">${datum(z.zeit)}</div></div>`;
}

// The tree's rows in view; made when the tree is wired.
export let baumListe = null;

// Every change of the rows but scrolling draws them all anew.
export function baumZeichnen() {
  baumListe.zeichnen();
}

function aufklappbar(r) {
  return r && !r.mehr && r.z.ordner && r.z.kinder;
}

async function aufZu(i, auf) {
  const r = Z.sicht[i];
  if (!aufklappbar(r)) return;
  const id = r.z.id;
  const jetzt = Z.offen.has(id);
  const soll = auf === undefined ? !jetzt : auf;
  if (soll === jetzt) return;
  if (soll) {
    try {
      await kinderLaden(id);
    } catch {
      return;
    }
    Z.offen.add(id);
  } else {
    Z.offen.delete(id);
  }
  baumSicht();
}

function fokusSetzen(i, { wahl = "einzeln" } = {}) {
  const n = Z.sicht.length;
  if (!n) return;
  i = Math.max(0, Math.min(n - 1, i));
  Z.fokus.ordner = i;
  const r = Z.sicht[i];
  if (!r.mehr) {
    if (wahl === "umschalten") {
      if (!Z.wahl.ordner.delete(r.z.id)) Z.wahl.ordner.add(r.z.id);
      Z.anker = i;
    } else if (wahl === "bereich") {
      const anker = Math.min(Z.anker, n - 1);
      const neu = new Set();
      for (let k = Math.min(anker, i); k <= Math.max(anker, i); k++) {
        if (!Z.sicht[k].mehr) neu.add(Z.sicht[k].z.id);
      }
      Z.wahl.ordner = neu;
    } else {
      Z.wahl.ordner = new Set([r.z.id]);
      Z.anker = i;
    }
  }
  const liste = $("baum");
  if (i * ZH < liste.scrollTop) liste.scrollTop = i * ZH;
  else if ((i + 1) * ZH > liste.scrollTop + liste.clientHeight) liste.scrollTop = (i + 1) * ZH - liste.clientHeight;
  baumZeichnen();
  kachelMarkieren();
  aktionZeigen();
}

function baumTaste(e) {
  const i = Z.fokus.ordner;
  const r = Z.sicht[i];
  const m = e.shiftKey ? "bereich" : "einzeln";
  const seite = Math.max(1, Math.floor($("baum").clientHeight / ZH) - 1);
  switch (e.key) {
    case "ArrowDown":
      fokusSetzen(i + 1, { wahl: m });
      break;
    case "ArrowUp":
      fokusSetzen(i - 1, { wahl: m });
      break;
    case "PageDown":
      fokusSetzen(i + seite, { wahl: m });
      break;
    case "PageUp":
      fokusSetzen(i - seite, { wahl: m });
      break;
    case "Home":
      fokusSetzen(0, { wahl: m });
      break;
    case "End":
      fokusSetzen(Z.sicht.length - 1, { wahl: m });
      break;
    case "ArrowRight":
      if (r && !r.mehr && r.z.ordner && !Z.offen.has(r.z.id)) aufZu(i, true);
      else fokusSetzen(i + 1);
      break;
    case "ArrowLeft":
      if (r && !r.mehr && Z.offen.has(r.z.id) && i > 0) aufZu(i, false);
      else if (r) {
        const eltern = Z.sicht.findIndex((s) => !s.mehr && s.z.id === r.eltern);
        if (eltern >= 0) fokusSetzen(eltern);
      }
      break;
    case "Enter":
      aufZu(i);
      break;
    case " ":
      if (r && !r.mehr) fokusSetzen(i, { wahl: "umschalten" });
      break;
    case "ContextMenu":
      menueZeigen(null, "ordner", i);
      break;
    default:
      return;
  }
  e.preventDefault();
}

export async function zeigeImBaum(id) {
  let antwort;
  try {
    antwort = await rufe("eintrag", { id });
  } catch {
    return;
  }
  for (const vorfahr of antwort.kette) {
    try {
      await kinderLaden(vorfahr);
    } catch {
      return;
    }
    Z.offen.add(vorfahr);
  }
  baumSicht();
  const i = Z.sicht.findIndex((r) => !r.mehr && r.z.id === id);
  if (i < 0) return;
  const liste = $("baum");
  liste.scrollTop = Math.max(0, i * ZH - liste.clientHeight / 2);
  fokusSetzen(i);
}

export function baumVerdrahten() {
  const baum = $("baum");
  baumListe = virtuelleListe({
    liste: baum,
    innen: $("baum-innen"),
    zeilen: () => Z.sicht,
    zeile: (r, i) => baumZeile(r, i).toString(),
    sichtbar: () => Z.sicht.length > 0 && !$("p-ordner").classList.contains("versteckt"),
    menue: (e, i) => {
      if (!Z.sicht[i].mehr) menueZeigen(e, "ordner", i);
    },
    taste: baumTaste,
  });
  baum.addEventListener("mousedown", (e) => {
    const pfeil = e.target.closest(".pfeil");
    if (pfeil && pfeil.textContent) {
      e.preventDefault();
      baum.focus();
      aufZu(Number(pfeil.dataset.pfeil));
      return;
    }
    const zeile = e.target.closest(".zeile[data-i]");
    if (!zeile || e.button === 1) return;
    // The press redraws the rows, so the element under the pointer is replaced: the list takes
    // the focus itself, and the second press of a double click stands for the double click,
    // which the engine no longer reports on a replaced element.
    e.preventDefault();
    baum.focus();
    const i = Number(zeile.dataset.i);
    if (e.button === 2 && Z.wahl.ordner.has(Z.sicht[i].z.id)) {
      Z.fokus.ordner = i;
      return;
    }
    fokusSetzen(i, { wahl: e.shiftKey ? "bereich" : e.ctrlKey ? "umschalten" : "einzeln" });
    if (e.button === 0 && e.detail === 2) aufZu(i);
  });
  for (const kopf of document.querySelectorAll("#baum-spalte [data-sort]")) {
    kopf.addEventListener("click", () => {
      Z.sort = kopf.dataset.sort;
      merken.schreib("sort", Z.sort);
      baumNeu();
    });
  }
}
