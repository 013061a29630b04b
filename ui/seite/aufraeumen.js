// The clean-up cards: drawn into the result screen's tab or the screen without a scan, measured
// afresh by the back end on every drawing.

import { rufe } from "./bruecke.js";
import { html, frage, groesse, melde, zahl } from "./format.js";
import { t } from "./texte.js";
import { Z } from "./zustand.js";

// Starts a scan; given at start-up.
let suchen = () => {};

export function aufraeumenVerdrahten(aufrufe) {
  ({ suchen } = aufrufe);
}

function aufKarte(klasse, titel, wert, text, knoepfe) {
  const kopf = html`<h3>${titel}${wert ? html`<span class="wert">${wert}</span>` : ""}</h3>`;
  const reihe = knoepfe.length
    ? html`<div class="reihe">${knoepfe.map(([auf, name, haupt]) =>
        html`<button data-auf="${auf}" class="${haupt ? "haupt" : ""}">${t(name)}</button>`)}</div>`
    : "";
  return html`<div class="karte auf-karte ${klasse}">${kopf}<p>${text}</p>${reihe}</div>`;
}

function aufKarten(o) {
  const pk = o.papierkorb;
  const karten = [
    aufKarte("", t("auf.pk"), pk.anzahl > 0 ? groesse(pk.groesse) : "",
      pk.anzahl > 0 ? t("auf.pk.text", { n: zahl(pk.anzahl) }) : t("auf.pk.leer"),
      pk.anzahl > 0 ? [["pk", "auf.pk.los", true]] : []),
    aufKarte("", t("auf.temp"), groesse(o.temp.gesamt), t("auf.temp.text", { alt: groesse(o.temp.alt) }),
      [...(o.temp.anzahl > 0 ? [["temp", "auf.temp.los", true]] : []), ["temp-oeffnen", "auf.temp.ansehen"]]),
  ];
  const dl = o.downloads;
  if (typeof dl.pfad === "string" && dl.pfad !== "") {
    karten.push(aufKarte("", t("auf.dl"), groesse(dl.groesse), t("auf.dl.text", { n: zahl(dl.dateien) }),
      [["dl", "auf.dl.los", true], ["dl-oeffnen", "auf.dl.oeffnen"]]));
  }
  if (o.windows_old === true) {
    karten.push(aufKarte("windows", t("auf.alt"), "", t("auf.alt.text"), [["empfehlungen", "auf.win.empfehlungen"]]));
  }
  if (o.ruhezustand > 0) {
    karten.push(aufKarte("windows", t("auf.ruhe"), groesse(o.ruhezustand), t("auf.ruhe.text"), [["energie", "auf.ruhe.los"]]));
  }
  if (o.auslagerung > 0) {
    karten.push(aufKarte("windows", t("auf.ausl"), groesse(o.auslagerung), t("auf.ausl.text"), []));
  }
  karten.push(aufKarte("windows", t("auf.win"), "", t("auf.win.text"),
    [["speicher", "auf.win.speicher"], ["empfehlungen", "auf.win.empfehlungen"], ["apps", "auf.win.apps"]]));
  return html`${karten}`;
}

export async function aufraeumenZeigen(ziel) {
  ziel.innerHTML = html`<p class="leise">${t("auf.laden")}</p>`;
  let orte;
  try {
    orte = await rufe("aufraeumorte");
  } catch (e) {
    ziel.innerHTML = html`<p>${t("fehler.allgemein", { grund: String(e) })}</p>`;
    return;
  }
  ziel.innerHTML = aufKarten(orte);
  ziel.onclick = (e) => {
    const knopf = e.target.closest("button[data-auf]");
    if (knopf && ziel.contains(knopf)) aufAktion(ziel, orte, knopf);
  };
}

async function aufAktion(ziel, orte, knopf) {
  const auf = knopf.dataset.auf;
  if (auf === "pk") {
    const ja = await frage({
      titel: t("auf.pk.frage"),
      inhalt: html`<p>${t("auf.pk.frage.text", { n: zahl(orte.papierkorb.anzahl), groesse: groesse(orte.papierkorb.groesse) })}</p>`,
      ja: t("auf.pk.ja"),
      gefahr: true,
    });
    if (!ja) return;
    knopf.disabled = true;
    try {
      if ((await rufe("papierkorb_leeren")) === true) melde(t("auf.pk.fertig"), 6500);
    } catch (e) {
      melde(t("fehler.allgemein", { grund: String(e) }), 6500);
    }
    await aufraeumenZeigen(ziel);
  } else if (auf === "temp") {
    const ja = await frage({
      titel: t("auf.temp.frage"),
      inhalt: html`<p>${t("auf.temp.frage.text", { n: zahl(orte.temp.anzahl), groesse: groesse(orte.temp.alt) })}</p>
        <p class="klein">${t("dlg.frei")}</p>`,
      ja: t("dlg.ja"),
    });
    if (!ja) return;
    knopf.disabled = true;
    try {
      const r = await rufe("temp_leeren");
      melde(t("auf.temp.fertig", { groesse: groesse(r.groesse) }) + (r.uebrig > 0 ? t("auf.temp.rest", { n: zahl(r.uebrig) }) : ""), 9000);
    } catch (e) {
      melde(t("fehler.allgemein", { grund: String(e) }), 6500);
    }
    await aufraeumenZeigen(ziel);
  } else if (auf === "temp-oeffnen" || auf === "dl-oeffnen") {
    rufe("ordner_oeffnen", { welcher: auf === "temp-oeffnen" ? "temp" : "downloads" }).catch(() => {});
  } else if (auf === "dl") {
    Z.reiter = "dateien";
    suchen(orte.downloads.pfad, true, false);
  } else {
    // Settings pages of the system: where there is none to open, the toast says so.
    rufe("windows_oeffnen", { ziel: auf }).then((offen) => {
      if (offen === false) melde(t("auf.win.nicht"), 6500);
    }, () => {});
  }
}
