// The page's composition: start-up reads the presets, fills the texts, wires every area and its
// events, shows the start page and then the window.

import { aufraeumenVerdrahten } from "./aufraeumen.js";
import { aktionVerdrahten } from "./auswahl.js";
import { baumVerdrahten, baumZeichnen, zeigeImBaum } from "./baum.js";
import { $, BRUECKE, rufe } from "./bruecke.js";
import { dateienVerdrahten, dateienZeichnen } from "./dateien.js";
import { dupEreignis, dupVerdrahten, dupZeichnen } from "./duplikate.js";
import { nachLoeschen, reiter, reiterVerdrahten } from "./ergebnis.js";
import { eingabeVerdrahten } from "./format.js";
import { artenLegende, kachelnLaden, kachelVerdrahten, kachelZeichnen } from "./kacheln.js";
import { laufVerdrahten, sucheEreignis, suchen } from "./lauf.js";
import { menueVerdrahten } from "./menue.js";
import { ablegen, startSeite, startVerdrahten } from "./start.js";
import { spracheSetzen, texte } from "./texte.js";
import { adminSetzen, merken, Z } from "./zustand.js";

// Every area's exports under the bundle's one global, seite, for the page tests and benchmarks
// that read the state and time the drawing inside the page.
export * from "./auswahl.js";
export * from "./baum.js";
export * from "./bruecke.js";
export * from "./dateien.js";
export * from "./duplikate.js";
export * from "./kacheln.js";
export * from "./lauf.js";
export * from "./liste.js";
export * from "./zustand.js";

// Size changes of the result screen: one redraw 120 ms after the last change.
let groesseZeit = 0;

function groesseBeobachten() {
  new ResizeObserver(() => {
    clearTimeout(groesseZeit);
    groesseZeit = setTimeout(() => {
      kachelnLaden();
      baumZeichnen();
      dateienZeichnen();
      dupZeichnen();
    }, 120);
  }).observe($("ergebnis"));
}

function kopfVerdrahten() {
  $("kneu").addEventListener("click", () => {
    if (Z.ziel) suchen(Z.ziel.ziel, Z.ziel.unterordner, Z.ziel.schnell);
  });
  $("kanders").addEventListener("click", () => startSeite());
}

// Start-up: presets, texts, legend, settings, handlers, events, start page; then the window is
// shown. It is shown also when a step fails, so that the user is never left without a window; the
// failure still surfaces as the rejection of start.
async function start() {
  try {
    await aufbauen();
  } finally {
    try {
      await BRUECKE.window.current().show();
    } catch {
      // the window stays as it is
    }
  }
}

async function aufbauen() {
  try {
    const vorgaben = await rufe("vorgaben");
    if (vorgaben.theme) document.documentElement.setAttribute("data-theme", vorgaben.theme);
    if (vorgaben.lang) spracheSetzen(vorgaben.lang);
    adminSetzen(vorgaben.admin === true);
  } catch {
    // without presets the page keeps the web view's language, the system's look and ADMIN false
  }
  texte();
  artenLegende();

  $("opt-schnell").checked = merken.lies("schnell", true);
  $("opt-unter").checked = merken.lies("unter", true);
  $("dup-min").value = merken.lies("dupmin", "10485760");
  $("dup-regel").value = merken.lies("dupregel", "alt");

  startVerdrahten({ suchen });
  aufraeumenVerdrahten({ suchen });
  laufVerdrahten();
  kopfVerdrahten();
  reiterVerdrahten();
  baumVerdrahten();
  kachelVerdrahten({ zeigeImBaum });
  groesseBeobachten();
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => kachelZeichnen());
  dateienVerdrahten();
  dupVerdrahten();
  aktionVerdrahten({ nachLoeschen, reiter });
  menueVerdrahten();
  eingabeVerdrahten();

  BRUECKE.event.listen("suche", sucheEreignis);
  BRUECKE.event.listen("duplikate", dupEreignis);
  BRUECKE.event.listen("shell:drop", ablegen);

  await startSeite();
  performance.mark("morvo:gezeigt");
}

start();
