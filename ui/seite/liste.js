// The virtual list that the three lists of the result tabs configure: of its rows only those in
// view and six more on either side are in the document, all of the same height.

import { wegFragen } from "./auswahl.js";

// Row height of the lists, in pixels; the style sheet's rows have the same height.
export const ZH = 32;

// `liste` scrolls, `innen` holds the rows; `zeilen()` gives the list's rows, `zeile(r, i)` the
// markup of row i, `sichtbar()` whether the list is shown. A row under the pointer goes to
// `waehlen(i, e)` on a click, `zeigen(i)` on a double click and `menue(e, i)` on the context menu;
// keys go to `taste(e)`, and Delete asks to delete the selection.
export function virtuelleListe({ liste, innen, zeilen, zeile, sichtbar, waehlen, zeigen, menue, taste }) {
  // The rows in the document: which rows they were drawn from, and their range.
  let gezeichnet = null;

  function bereich() {
    const anzahl = zeilen().length;
    const von = Math.max(0, Math.floor(liste.scrollTop / ZH) - 6);
    return [von, Math.max(von, Math.min(anzahl, Math.ceil((liste.scrollTop + liste.clientHeight) / ZH) + 6))];
  }

  function markup(von, bis) {
    const alle = zeilen();
    let text = "";
    for (let i = von; i < bis; i++) text += zeile(alle[i], i);
    return text;
  }

  function zeichnen() {
    if (!sichtbar()) return;
    const [von, bis] = bereich();
    innen.innerHTML = markup(von, bis);
    gezeichnet = { zeilen: zeilen(), von, bis };
  }

  // Scrolling keeps the rows that stay in view and builds only those that come into it: laying
  // out new rows is what a redraw costs.
  function rollen() {
    const alt = gezeichnet;
    if (!alt || alt.zeilen !== zeilen() || !sichtbar()) return zeichnen();
    const [von, bis] = bereich();
    if (von >= alt.bis || bis <= alt.von) return zeichnen();
    for (let i = alt.von; i < von; i++) innen.firstElementChild.remove();
    for (let i = bis; i < alt.bis; i++) innen.lastElementChild.remove();
    if (von < alt.von) innen.insertAdjacentHTML("afterbegin", markup(von, alt.von));
    if (bis > alt.bis) innen.insertAdjacentHTML("beforeend", markup(alt.bis, bis));
    gezeichnet = { zeilen: alt.zeilen, von, bis };
  }

  // Draws row i anew, if it is in the document.
  function zeileZeichnen(i) {
    const alt = gezeichnet;
    if (!alt || alt.zeilen !== zeilen() || !sichtbar()) return zeichnen();
    if (i >= alt.von && i < alt.bis) innen.children[i - alt.von].outerHTML = zeile(alt.zeilen[i], i);
  }

  // The row under a pointer event, found by its position, so that it holds even when a redraw
  // has replaced the element the event was aimed at; -1 beside the rows.
  function zeileBei(e) {
    if (e.target === liste) return -1;
    const i = Math.floor((e.clientY - innen.getBoundingClientRect().top) / ZH);
    return i >= 0 && i < zeilen().length ? i : -1;
  }

  liste.addEventListener("scroll", rollen, { passive: true });
  if (waehlen) {
    liste.addEventListener("click", (e) => {
      const i = zeileBei(e);
      if (i >= 0) waehlen(i, e);
    });
  }
  if (zeigen) {
    liste.addEventListener("dblclick", (e) => {
      const i = zeileBei(e);
      if (i >= 0) zeigen(i);
    });
  }
  liste.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    const i = zeileBei(e);
    if (i >= 0) menue(e, i);
  });
  liste.addEventListener("keydown", (e) => {
    if (e.key === "Delete") {
      e.preventDefault();
      wegFragen();
    } else if (taste) {
      taste(e);
    }
  });
  return { zeichnen, rollen, zeileZeichnen };
}
