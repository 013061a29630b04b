// The largest files: kind chips with their sums, the age and "protected too" filters, and the
// virtual list of file rows. dateiZeile is shared with the duplicates list.

import { aktionZeigen } from "./auswahl.js";
import { $, rufe } from "./bruecke.js";
import { ARTEN, datum, groesse, html, lesbar, melde, schutzText, SYM } from "./format.js";
import { virtuelleListe, ZH } from "./liste.js";
import { menueZeigen } from "./menue.js";
import { t } from "./texte.js";
import { Z } from "./zustand.js";

// The scan whose result the list last showed. The kind chosen stays across results; when a new
// result has no file of it, the list starts on all kinds instead of on an empty filter.
let dateienLauf = null;

export async function dateienLaden() {
  const lauf = Z.baumLauf;
  let antwort;
  try {
    antwort = await rufe("groesste", { art: Z.dateiArt || null, alt: $("f-alt").checked, alle: $("f-alle").checked });
  } catch (_) {
    return; // the panel stays as it was
  }
  if (lauf !== dateienLauf && Z.dateiArt && !antwort.summen[Z.dateiArt]) {
    Z.dateiArt = "";
    return dateienLaden();
  }
  dateienLauf = lauf;
  Z.dateien = antwort.zeilen;
  const gelistet = new Set();
  for (const z of Z.dateien) {
    Z.zeilenNach.set(z.id, z);
    gelistet.add(z.id);
  }
  for (const id of Z.wahl.dateien) if (!gelistet.has(id)) Z.wahl.dateien.delete(id);

  const chips = [["", t("art.alle"), antwort.alle.groesse]];
  for (const art of ARTEN.slice(1)) {
    const summe = antwort.summen[art];
    if (summe) chips.push([art, t("art." + art), summe.groesse]);
  }
  $("chips").innerHTML = html`${chips.map(([art, text, bytes]) => {
    const punkt = art ? html`<span class="legende-punkt" style="background:var(--a-${art})"></span>` : "";
    return html`<button class="chip" data-art="${art}" aria-pressed="${art === Z.dateiArt}">${punkt}${text}<span class="z">${groesse(bytes)}</span></button>`;
  })}`;

  $("dateiliste-innen").style.height = Z.dateien.length * ZH + "px";
  $("dateien-leer").classList.toggle("versteckt", Z.dateien.length > 0);
  dateienZeichnen();
  aktionZeigen();
}

export function dateiZeile(z, top, gewaehlt, extra = "") {
  const schutz = schutzText(z);
  const name = lesbar(z.name);
  const ort = lesbar(z.ort ?? "");
  const schloss = schutz ? html`<span title="${schutz}">${SYM.schloss}</span>` : "";
  const haken = html`<input type="checkbox" tabindex="-1"${gewaehlt ? html` checked` : ""}${schutz ? html` disabled` : ""} aria-label="${name}">`;
  return html`<div class="zeile dateizeile${gewaehlt ? " gewaehlt" : ""}" style="top:${top}px" data-id="${z.id}">${haken}<div class="nm">${SYM.datei(z.art)}<span class="text" title="${name}">${name}</span>${schloss}${extra}</div><div class="zahl">${groesse(z.groesse)}</div><div class="zeit">${datum(z.zeit)}</div><div class="ort" title="${ort}"><bdi>${ort}</bdi></div></div>`.toString();
}

// A click on a file row of the two flat lists: a protected file says why it cannot be ticked;
// any other one `umschalten` ticks or unticks, and `zeichnen` draws the rows that changed.
export function dateiWaehlen(z, umschalten, zeichnen) {
  if (z.schutz) {
    melde(`${lesbar(z.name)}: ${schutzText(z)}`, 4000);
    return;
  }
  umschalten(z.id);
  zeichnen();
  aktionZeigen();
}

// The list's rows in view; made when the list is wired.
export let dateienListe = null;

export function dateienZeichnen() {
  dateienListe.zeichnen();
}

export function dateienVerdrahten() {
  $("chips").addEventListener("click", (e) => {
    const chip = e.target.closest(".chip");
    if (!chip) return;
    Z.dateiArt = chip.dataset.art;
    $("dateiliste").scrollTop = 0;
    dateienLaden();
  });
  $("f-alt").addEventListener("change", dateienLaden);
  $("f-alle").addEventListener("change", dateienLaden);
  dateienListe = virtuelleListe({
    liste: $("dateiliste"),
    innen: $("dateiliste-innen"),
    zeilen: () => Z.dateien,
    zeile: (z, i) => dateiZeile(z, i * ZH, Z.wahl.dateien.has(z.id)),
    sichtbar: () => !$("p-dateien").classList.contains("versteckt"),
    waehlen: (i) => dateiWaehlen(Z.dateien[i], (id) => {
      if (!Z.wahl.dateien.delete(id)) Z.wahl.dateien.add(id);
    }, () => dateienListe.zeileZeichnen(i)),
    zeigen: (i) => rufe("zeigen", { id: Z.dateien[i].id }).catch(() => {}),
    menue: (e, i) => menueZeigen(e, "dateien", Z.dateien[i].id),
  });
}
