// The selection of each result tab, the footer that sums it up, and the one way of moving
// entries into the recycle bin: the back end checks, the user confirms, the back end moves.

import { $, rufe } from "./bruecke.js";
import { html, frage, groesse, grundText, lesbar, melde, schutzText, zahl } from "./format.js";
import { t } from "./texte.js";
import { Z } from "./zustand.js";

// Entry id to its parent's id for the visible tree rows; the rows are replaced as a whole
// whenever they change, so the map is built once per set of rows.
let elternSicht = null;
let elternVon = new Map();

function elternKarte() {
  if (elternSicht !== Z.sicht) {
    elternVon = new Map();
    for (const r of Z.sicht) if (!r.mehr) elternVon.set(r.z.id, r.eltern);
    elternSicht = Z.sicht;
  }
  return elternVon;
}

// The ids the footer and the delete flow act on. On the folder tab an entry inside a selected
// folder is left out, as far as the tree shows the way between them.
export function auswahl() {
  if (Z.reiter === "ordner") {
    const eltern = elternKarte();
    const ids = [];
    for (const id of Z.wahl.ordner) {
      let oben = eltern.get(id);
      while (oben !== undefined && oben >= 0 && !Z.wahl.ordner.has(oben)) oben = eltern.get(oben);
      if (oben === undefined || oben < 0) ids.push(id);
    }
    return ids;
  }
  if (Z.reiter === "dateien" || Z.reiter === "duplikate") return [...Z.wahl[Z.reiter]];
  return [];
}

export function aktionZeigen() {
  const ids = auswahl();
  let summe = 0;
  let geschuetzt = ids.length > 0;
  for (const id of ids) {
    const z = Z.zeilenNach.get(id);
    if (z) summe += z.groesse;
    if (!z || !z.schutz) geschuetzt = false;
  }
  $("a-weg").disabled = ids.length === 0 || geschuetzt;
  $("a-leeren").classList.toggle("versteckt", ids.length === 0 || Z.reiter === "ordner");
  let text;
  if (ids.length === 0) {
    text = t("a.nichts");
  } else if (ids.length === 1) {
    const z = Z.zeilenNach.get(ids[0]);
    text = z && z.schutz ? `${lesbar(z.name)}: ${schutzText(z)}` : t("a.auswahl1", { name: z ? lesbar(z.name) : "", groesse: groesse(summe) });
  } else {
    text = t("a.auswahl", { n: zahl(ids.length), groesse: groesse(summe) });
  }
  $("a-text").textContent = text;
}

function dialogListe(eintraege) {
  const punkte = eintraege.slice(0, 40).map((eintrag) => html`<li>${eintrag}</li>`);
  if (eintraege.length > 40) punkte.push(html`<li>…</li>`);
  return html`<ul>${punkte}</ul>`;
}

// A reason for a failure, which carries no maximum: "zu_gross" is then said without a size.
function fehlerText(grund) {
  return grund === "zu_gross" ? t("g.zu_gross_kurz") : grundText(grund);
}

// A refusal of the check or of the deletion; "anderer_baum": the ids were read from another
// tree than the back end's.
function wegAbgelehnt(grund) {
  melde(grund === "anderer_baum" ? t("fehler.anderer_baum") : t("fehler.allgemein", { grund: String(grund) }));
}

// What reloads the result after a deletion, and what draws a tab anew: given at start-up.
let nachLoeschen = async () => {};
let reiter = () => {};

let wegLaeuft = false;

// One flow at a time: a double click on the button or a held Delete key starts only one.
export async function wegFragen(ids = auswahl()) {
  if (!ids.length || wegLaeuft) return;
  wegLaeuft = true;
  try {
    await wegAblauf(ids, Z.reiter === "duplikate", Z.baumLauf);
  } finally {
    wegLaeuft = false;
  }
}

// `lauf` is the number of the scan whose tree the ids come from; the back end refuses them for
// any other tree, and the flow ends without a word once another result or screen is shown.
async function wegAblauf(ids, duplikate, lauf) {
  const gilt = () => Z.baumLauf === lauf && !$("ergebnis").classList.contains("versteckt");
  let pruefung;
  try {
    pruefung = await rufe("loeschen_pruefen", { ids, lauf });
  } catch (grund) {
    wegAbgelehnt(grund);
    return;
  }
  if (!gilt()) return;
  const { ok, gesperrt } = pruefung;
  let gesperrtBlock = "";
  if (gesperrt.length) {
    const zeilen = gesperrt.map((g) => html`${lesbar(g.name)} <span class="gesperrt">– ${grundText(g.grund, g.max)}</span>`);
    gesperrtBlock = html`<p class="gesperrt"><b>${t("dlg.gesperrt")}</b></p>${dialogListe(zeilen)}`;
  }
  if (!ok.length) {
    await frage({
      titel: t("dlg.titel"),
      inhalt: html`<p>${t("dlg.nichts")}</p>${gesperrtBlock}`,
      ja: t("dlg.ok"),
      nurOk: true,
    });
    return;
  }
  const summe = groesse(pruefung.summe);
  const eins = ok.length === 1;
  const was = eins
    ? html`<p>${t("dlg.text1", { groesse: summe })}</p><p class="klein">${lesbar(ok[0].ort || "")}</p>`
    : html`<p>${t("dlg.text", { n: zahl(ok.length), groesse: summe })}</p>${dialogListe(
      ok.map((z) => html`${lesbar(z.name)} <span class="klein">${groesse(z.groesse)}</span>`))}`;
  const ja = await frage({
    titel: eins ? t("dlg.titel1", { name: lesbar(ok[0].name) }) : t("dlg.titel"),
    inhalt: html`${was}<p class="klein">${t("dlg.frei")}</p>${gesperrtBlock}`,
    ja: t("dlg.ja"),
  });
  if (!ja || !gilt()) return;
  let antwort;
  try {
    antwort = await rufe("loeschen", { ids: ok.map((z) => z.id), duplikate, lauf });
  } catch (grund) {
    wegAbgelehnt(grund);
    return;
  }
  let text = antwort.abgebrochen ? t("w.abgebrochen") : "";
  if (antwort.entfernt === 1 && eins) {
    text += t("w.fertig1", { name: lesbar(ok[0].name), groesse: groesse(antwort.groesse) });
  } else if (antwort.entfernt > 0) {
    text += t("w.fertig", { n: zahl(antwort.entfernt), groesse: groesse(antwort.groesse) });
  }
  const gesperrteNamen = new Set(gesperrt.map((g) => g.name));
  const fehler = antwort.fehler.filter((f) => !gesperrteNamen.has(f.name));
  if (fehler.length) {
    const gruende = [...new Set(fehler.map((f) => fehlerText(f.grund)))];
    text += t("w.teil", { n: zahl(fehler.length) }) + " " + gruende.join(" · ");
  }
  melde(text.trim() || t("w.nichts"), 9000);
  // A result shown meanwhile loads itself.
  if (gilt()) await nachLoeschen();
}

export function aktionVerdrahten(aufrufe) {
  ({ nachLoeschen, reiter } = aufrufe);
  $("a-weg").addEventListener("click", () => wegFragen());
  $("a-leeren").addEventListener("click", () => {
    Z.wahl[Z.reiter] = new Set();
    reiter(Z.reiter);
  });
}
