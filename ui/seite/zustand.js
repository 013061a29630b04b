// The shared state of the page: the settings store, what the result screen shows, and the switch
// between the four screens.

import { $ } from "./bruecke.js";
import { frageVerwerfen } from "./format.js";

// Whether the program runs with administrator rights, as its presets say.
export let ADMIN = false;

export function adminSetzen(wert) {
  ADMIN = wert;
}

// Settings in local storage under "morvo." + name, as JSON; every failure reads as the default.
export const merken = {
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

// Each result tab's selection, empty.
export function leereWahl() {
  return { ordner: new Set(), dateien: new Set(), duplikate: new Set() };
}

export const Z = {
  ziel: null,
  lauf: 0,
  info: null,
  reiter: "ordner",
  sort: merken.lies("sort", "groesse"),
  cache: new Map(),
  offen: new Set([0]),
  sicht: [],
  wahl: leereWahl(),
  fokus: { ordner: 0 },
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
export function zeigeSeite(id) {
  frageVerwerfen();
  for (const seite of SEITEN) $(seite).classList.toggle("versteckt", seite !== id);
  $("kziel").classList.toggle("versteckt", id !== "ergebnis");
  $("kneu").classList.toggle("versteckt", id !== "ergebnis");
  $("kanders").classList.toggle("versteckt", id !== "ergebnis" && id !== "nur-auf");
}
