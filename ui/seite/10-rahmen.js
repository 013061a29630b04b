"use strict";
// The page frame: the bridge to the back end, the settings store, the shared state, the switch
// between the four screens, the header buttons, and the start-up that ends by showing the window.

const BRUECKE = window.shell;

// Row height of the three virtual lists, in pixels; the style sheet's rows have the same height.
const ZH = 32;

let ADMIN = false;

function $(id) {
  return document.getElementById(id);
}

function rufe(befehl, argumente) {
  return argumente === undefined ? BRUECKE.core.invoke(befehl) : BRUECKE.core.invoke(befehl, argumente);
}

// Settings in local storage under "morvo." + name, as JSON; every failure reads as the default.
const merken = {
  lies(name, vorgabe) {
    try {
      const text = localStorage.getItem("morvo." + name);
      return text === null ? vorgabe : JSON.parse(text);
    } catch {
      return vorgabe;
    }
  },
  schreib(name, wert) {
    try {
      localStorage.setItem("morvo." + name, JSON.stringify(wert));
    } catch {
      // a setting that cannot be stored is simply not kept
    }
  },
};

const Z = {
  ziel: null,
  lauf: 0,
  info: null,
  reiter: "ordner",
  sort: merken.lies("sort", "groesse"),
  cache: new Map(),
  offen: new Set([0]),
  sicht: [],
  wahl: { ordner: new Set(), dateien: new Set(), duplikate: new Set() },
  fokus: { ordner: 0, dateien: -1, duplikate: -1 },
  anker: 0,
  dateien: [],
  dateiArt: "",
  dup: null,
  dupSicht: [],
  kachelWurzel: 0,
  kacheln: null,
  baumLauf: 0,
  kachelAn: merken.lies("kachel", true),
  zeilenNach: new Map(),
};

const SEITEN = ["start", "laeuft", "ergebnis", "nur-auf"];

// Another screen takes the open question with it: it is answered "no" first.
function zeigeSeite(id) {
  frageVerwerfen();
  for (const seite of SEITEN) $(seite).classList.toggle("versteckt", seite !== id);
  $("kziel").classList.toggle("versteckt", id !== "ergebnis");
  $("kneu").classList.toggle("versteckt", id !== "ergebnis");
  $("kanders").classList.toggle("versteckt", id !== "ergebnis" && id !== "nur-auf");
}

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
    if (vorgaben.lang) SPRACHE = vorgaben.lang;
    ADMIN = vorgaben.admin === true;
  } catch {
    // without presets the page keeps the web view's language, the system's look and ADMIN false
  }
  texte();
  artenLegende();

  $("opt-schnell").checked = merken.lies("schnell", true);
  $("opt-unter").checked = merken.lies("unter", true);
  $("dup-min").value = merken.lies("dupmin", "10485760");
  $("dup-regel").value = merken.lies("dupregel", "alt");

  startVerdrahten();
  laufVerdrahten();
  kopfVerdrahten();
  reiterVerdrahten();
  baumVerdrahten();
  kachelVerdrahten();
  groesseBeobachten();
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => kachelZeichnen());
  dateienVerdrahten();
  dupVerdrahten();
  aktionVerdrahten();
  menueVerdrahten();
  eingabeVerdrahten();

  BRUECKE.event.listen("suche", sucheEreignis);
  BRUECKE.event.listen("duplikate", dupEreignis);
  BRUECKE.event.listen("shell:drop", ablegen);

  await startSeite();
  performance.mark("morvo:gezeigt");
}
