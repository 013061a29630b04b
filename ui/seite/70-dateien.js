"use strict";
// The largest files: kind chips with their sums, the age and "protected too" filters, and the
// virtual list of file rows. dateiZeile is shared with the duplicates list.

// The scan whose result the list last showed. The kind chosen stays across results; when a new
// result has no file of it, the list starts on all kinds instead of on an empty filter.
let dateienLauf = null;

async function dateienLaden() {
  const lauf = Z.lauf;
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
  $("chips").innerHTML = chips
    .map(([art, text, bytes]) =>
      `<button class="chip" data-art="${esc(art)}" aria-pressed="${art === Z.dateiArt}">` +
      (art ? `<span class="legende-punkt" style="background:var(--a-${art})"></span>` : "") +
      `${esc(text)}<span class="z">${esc(groesse(bytes))}</span></button>`)
    .join("");

  $("dateiliste-innen").style.height = Z.dateien.length * ZH + "px";
  $("dateien-leer").classList.toggle("versteckt", Z.dateien.length > 0);
  dateienZeichnen();
  aktionZeigen();
}

function dateiZeile(z, top, gewaehlt, extra = "") {
  const schutz = schutzText(z);
  const name = esc(lesbar(z.name));
  const ort = esc(lesbar(z.ort ?? ""));
  return (
    `<div class="zeile dateizeile${gewaehlt ? " gewaehlt" : ""}" style="top:${top}px" data-id="${z.id}">` +
    `<input type="checkbox" tabindex="-1"${gewaehlt ? " checked" : ""}${schutz ? " disabled" : ""} aria-label="${name}">` +
    `<div class="nm">${SYM.datei(z.art)}<span class="text" title="${name}">${name}</span>` +
    (schutz ? `<span title="${esc(schutz)}">${SYM.schloss}</span>` : "") +
    `${extra}</div>` +
    `<div class="zahl">${esc(groesse(z.groesse))}</div>` +
    `<div class="zeit">${esc(datum(z.zeit))}</div>` +
    `<div class="ort" title="${ort}"><bdi>${ort}</bdi></div></div>`
  );
}

// The rows of a flat list to draw: those in view and six more above and below.
function sichtbereich(liste, anzahl) {
  const von = Math.max(0, Math.floor(liste.scrollTop / ZH) - 6);
  return [von, Math.max(von, Math.min(anzahl, Math.ceil((liste.scrollTop + liste.clientHeight) / ZH) + 6))];
}

const zeilenStand = new WeakMap();

// Puts the markup of the rows von, von + 1, … into the inner box of a flat list. A row whose
// markup is the one drawn last time stays as it is, so a scroll step builds only the rows that
// came into view and a tick only its own row.
function zeilenSetzen(innen, von, zeilen) {
  const bis = von + zeilen.length;
  const alt = zeilenStand.get(innen);
  if (!alt || alt.bis <= von || alt.von >= bis || innen.childElementCount !== alt.zeilen.length) {
    innen.innerHTML = zeilen.join("");
  } else {
    for (let i = alt.von; i < von; i++) innen.firstElementChild.remove();
    for (let i = bis; i < alt.bis; i++) innen.lastElementChild.remove();
    const a = Math.max(von, alt.von);
    const b = Math.min(bis, alt.bis);
    let zeile = innen.firstElementChild;
    for (let i = a; i < b; i++) {
      const naechste = zeile.nextElementSibling;
      if (alt.zeilen[i - alt.von] !== zeilen[i - von]) zeile.outerHTML = zeilen[i - von];
      zeile = naechste;
    }
    if (von < a) innen.insertAdjacentHTML("afterbegin", zeilen.slice(0, a - von).join(""));
    if (b < bis) innen.insertAdjacentHTML("beforeend", zeilen.slice(b - von).join(""));
  }
  zeilenStand.set(innen, { von, bis, zeilen });
  // A click on a check box ticks it by itself; a row kept as it was keeps that tick, so every
  // box is set back to what its markup says, which is the selection.
  for (const haken of innen.querySelectorAll("input[type=checkbox]")) haken.checked = haken.defaultChecked;
}

function dateienZeichnen() {
  if ($("p-dateien").classList.contains("versteckt")) return;
  const [von, bis] = sichtbereich($("dateiliste"), Z.dateien.length);
  const zeilen = [];
  for (let i = von; i < bis; i++) {
    const z = Z.dateien[i];
    zeilen.push(dateiZeile(z, i * ZH, Z.wahl.dateien.has(z.id)));
  }
  zeilenSetzen($("dateiliste-innen"), von, zeilen);
}

function dateienVerdrahten() {
  $("chips").addEventListener("click", (e) => {
    const chip = e.target.closest(".chip");
    if (!chip) return;
    Z.dateiArt = chip.dataset.art;
    $("dateiliste").scrollTop = 0;
    dateienLaden();
  });
  $("f-alt").addEventListener("change", dateienLaden);
  $("f-alle").addEventListener("change", dateienLaden);
  listenKlick($("dateiliste"), "dateien");
}
