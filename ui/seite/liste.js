// The virtual lists of the result tabs: the rows in view, and the wiring of the flat lists.

import { aktionZeigen, wegFragen } from "./auswahl.js";
import { rufe } from "./bruecke.js";
import { lesbar, melde, schutzText } from "./format.js";
import { menueZeigen } from "./menue.js";
import { Z } from "./zustand.js";

// Row height of the three virtual lists, in pixels; the style sheet's rows have the same height.
export const ZH = 32;

// The rows to draw of a list of `anzahl` rows: those in view and six more on either side.
export function listenBereich(liste, anzahl) {
  const von = Math.max(0, Math.floor(liste.scrollTop / ZH) - 6);
  const bis = Math.min(anzahl, Math.ceil((liste.scrollTop + liste.clientHeight) / ZH) + 6);
  return [von, bis];
}

// The rows of a flat list to draw: those in view and six more above and below.
export function sichtbereich(liste, anzahl) {
  const von = Math.max(0, Math.floor(liste.scrollTop / ZH) - 6);
  return [von, Math.max(von, Math.min(anzahl, Math.ceil((liste.scrollTop + liste.clientHeight) / ZH) + 6))];
}

const zeilenStand = new WeakMap();

// Puts the markup of the rows von, von + 1, … into the inner box of a flat list. A row whose
// markup is the one drawn last time stays as it is, so a scroll step builds only the rows that
// came into view and a tick only its own row.
export function zeilenSetzen(innen, von, zeilen) {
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

// Clicks, double clicks, the context menu, the Delete key and scrolling of a flat list.
export function listenKlick(liste, art, zeichnen, umschalten) {
  const zeileBei = (e) => {
    const zeile = e.target.closest(".zeile[data-id]");
    return zeile ? Number(zeile.dataset.id) : null;
  };
  liste.addEventListener("click", (e) => {
    const id = zeileBei(e);
    if (id === null) return;
    const z = Z.zeilenNach.get(id);
    if (z && z.schutz) {
      melde(`${lesbar(z.name)}: ${schutzText(z)}`, 4000);
      return;
    }
    umschalten(id);
    zeichnen();
    aktionZeigen();
  });
  liste.addEventListener("dblclick", (e) => {
    const id = zeileBei(e);
    if (id !== null) rufe("zeigen", { id }).catch(() => {});
  });
  liste.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    const id = zeileBei(e);
    if (id !== null) menueZeigen(e, art, id);
  });
  liste.addEventListener("keydown", (e) => {
    if (e.key !== "Delete") return;
    e.preventDefault();
    wegFragen();
  });
  liste.addEventListener("scroll", () => zeichnen(), { passive: true });
}
