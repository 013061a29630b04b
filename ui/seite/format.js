// Formatting of sizes, counts, dates and durations in the active language, markup that escapes
// its values, the inline symbols, the kind and flag tables, the toast, the modal question and the
// reason texts.

import { $ } from "./bruecke.js";
import { SPRACHE, t } from "./texte.js";

const formate = new Map();

// The number format of the active language with exactly `stellen` fraction digits (or at most 3).
function zahlenFormat(stellen, hoechstens) {
  const schluessel = SPRACHE + "/" + stellen + "/" + hoechstens;
  if (!formate.has(schluessel)) {
    const optionen = stellen === null ? { maximumFractionDigits: hoechstens } : { minimumFractionDigits: stellen, maximumFractionDigits: stellen };
    formate.set(schluessel, new Intl.NumberFormat(SPRACHE === "en" ? "en-US" : "de-DE", optionen));
  }
  return formate.get(schluessel);
}

export function alsZahl(wert) {
  const zahl = Number(wert);
  return Number.isFinite(zahl) ? zahl : 0;
}

const EINHEITEN = ["KB", "MB", "GB", "TB", "PB"];

// Bytes in units of 1024, the digits chosen by the value before rounding.
export function groesse(bytes) {
  let wert = alsZahl(bytes);
  if (wert < 1024) return zahlenFormat(null, 3).format(wert) + " " + (SPRACHE === "en" && wert === 1 ? "Byte" : "Bytes");
  let einheit = -1;
  while (wert >= 1024 && einheit < EINHEITEN.length - 1) {
    wert /= 1024;
    einheit += 1;
  }
  const stellen = wert < 10 ? 2 : wert < 100 ? 1 : 0;
  return zahlenFormat(stellen).format(wert) + " " + EINHEITEN[einheit];
}

export function zahl(wert) {
  return zahlenFormat(null, 3).format(alsZahl(wert));
}

let datumFormat = null;

export function datum(ms) {
  const wert = alsZahl(ms);
  if (wert <= 0) return "";
  if (!datumFormat)
    datumFormat = new Intl.DateTimeFormat(SPRACHE === "en" ? "en-US" : "de-DE", { year: "numeric", month: "2-digit", day: "2-digit" });
  return datumFormat.format(new Date(wert));
}

export function dauer(sekunden) {
  const wert = alsZahl(sekunden);
  if (wert < 1) return zahlenFormat(null, 2).format(wert) + " s";
  if (wert < 60) return zahlenFormat(null, 1).format(wert) + " s";
  const ganz = Math.round(wert);
  return Math.floor(ganz / 60) + " min " + (ganz % 60) + " s";
}

const ESC = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

// Markup that the tag below takes as it is; everything else it escapes.
class Markup {
  constructor(text) {
    this.text = text;
  }

  toString() {
    return this.text;
  }
}

const ZU_ESCAPEN = /[&<>"']/;

// A row of a list puts some twenty values into markup, so the common cases come first: a text
// without a character to escape and a number stay as they are.
function einsetzen(wert) {
  if (typeof wert === "string") return ZU_ESCAPEN.test(wert) ? wert.replace(/[&<>"']/g, (zeichen) => ESC[zeichen]) : wert;
  if (typeof wert === "number" || typeof wert === "boolean") return String(wert);
  if (wert instanceof Markup) return wert.text;
  if (Array.isArray(wert)) {
    let text = "";
    for (const teil of wert) text += einsetzen(teil);
    return text;
  }
  return einsetzen(String(wert));
}

// Markup from a template: each value is escaped unless it is markup itself; an array of values
// is joined, each of them by the same rule.
export function html(teile, ...werte) {
  let text = teile[0];
  for (let i = 0; i < werte.length; i++) text += einsetzen(werte[i]) + teile[i + 1];
  return new Markup(text);
}

// Fixed markup of this script's own, such as the symbols.
function roh(text) {
  return new Markup(text);
}

// A name or path as a person reads it. Names hold the characters Windows forbids in them (the
// controls and " * : < > ? \ |) in their private-use form U+F000 plus the character, which no
// font draws; shown, each stands for its character again. Ids, requests and copied paths keep
// the names as the back end gives them.
export function lesbar(wert) {
  return String(wert).replace(/[\uF001-\uF01F\uF022\uF02A\uF03A\uF03C\uF03E\uF03F\uF05C\uF07C]/g, (zeichen) =>
    String.fromCharCode(zeichen.charCodeAt(0) - 0xf000));
}

export const ARTEN = ["", "video", "bild", "musik", "archiv", "installation", "dokument", "programm", "sonst"];

export const F = { ORDNER: 1, VERWEIS: 8, CLOUD: 16, GESPERRT: 32, ENTHAELT: 256 };

// The file symbol of each kind, made once: every file row of every list shows one.
const DATEISYMBOLE = new Map(
  ARTEN.slice(1).map((band) => [
    band,
    roh(
      `<svg class="sym" viewBox="0 0 16 16" aria-hidden="true"><path d="M3.5 1.5h6l3 3v10h-9z" stroke-width="1" style="fill:var(--flaeche);stroke:var(--neben)"/><rect x="5" y="8" width="6" height="4.5" rx="1" style="fill:var(--a-${band})"/></svg>`),
  ]));

export const SYM = {
  ordner: roh(
    '<svg class="sym" viewBox="0 0 16 16" aria-hidden="true"><path d="M1.5 3.5h4.2l1.4 1.6h7.4v7.9H1.5z" stroke-width="1" style="fill:var(--a-ordner);stroke:var(--bronze)"/></svg>'),
  datei(art) {
    return DATEISYMBOLE.get(art) ?? DATEISYMBOLE.get("sonst");
  },
  schloss: roh(
    '<svg class="schloss" viewBox="0 0 16 16" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.5"><rect x="3" y="7" width="10" height="7" rx="1"/><path d="M5.5 7V5a2.5 2.5 0 0 1 5 0v2"/></svg>'),
  laufwerk: roh(
    '<svg viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"><rect x="2.5" y="6" width="19" height="12" rx="2"/><path d="M6 14.5h6"/><circle cx="17.5" cy="14.5" r="1" fill="currentColor"/></svg>'),
  netz: roh(
    '<svg viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"><rect x="2.5" y="4" width="19" height="10" rx="2"/><path d="M12 14v4M5 20h14M6 11h5"/></svg>'),
  usb: roh(
    '<svg viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"><rect x="7" y="9" width="10" height="12.5" rx="1.5"/><path d="M9 9V3.5h6V9M10.5 5.5h.01M13.5 5.5h.01"/></svg>'),
  windows: roh(
    '<svg viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.6"><rect x="2.5" y="6" width="19" height="12" rx="2"/>' +
    '<path d="M6 10h2.5v2.5H6zM9.5 10H12v2.5H9.5zM6 13.5h2.5V16H6zM9.5 13.5H12V16H9.5z" fill="currentColor" stroke="none"/><circle cx="17.5" cy="14.5" r="1" fill="currentColor"/></svg>'),
};

let meldungZeit = 0;

export function melde(text, ms = 6500) {
  const meldung = $("meldung");
  meldung.textContent = text;
  meldung.classList.remove("versteckt");
  clearTimeout(meldungZeit);
  meldungZeit = setTimeout(() => meldung.classList.add("versteckt"), ms);
}

// The closing of the question that is open, if one is: a second question answers the first with
// "no", so no caller waits for ever and no key listener of an old question stays behind.
let frageSchliessen = null;

export function frageOffen() {
  return frageSchliessen !== null;
}

// Answers an open question "no": whatever shows another screen or a new result does this first,
// since the question's entries may belong to a tree that is no longer shown.
export function frageVerwerfen() {
  if (frageSchliessen) frageSchliessen(false);
}

// Whether the latest input came from the keyboard: a question asked from it marks the focus on
// its default button.
let perTaste = false;

export function eingabeVerdrahten() {
  document.addEventListener("keydown", () => { perTaste = true; }, true);
  document.addEventListener("mousedown", () => { perTaste = false; }, true);
}

// Gives the focus back to where it was before a dialog or the menu took it, if that is still
// shown.
export function fokusZurueck(element) {
  if (element && element !== document.body && element.isConnected && !element.closest(".versteckt")) {
    element.focus({ preventScroll: true });
  }
}

// The modal dialog (WAI-ARIA dialog pattern): while it is open, nothing else of the page takes
// input. Tab and Shift+Tab cycle its buttons, the focus cannot leave it, keys aimed elsewhere do
// nothing, and Escape answers "no"; on closing, the focus goes back to where it was.
export function frage({ titel, inhalt, ja, nein = t("dlg.nein"), gefahr = false, nurOk = false }) {
  frageVerwerfen();
  const schleier = $("schleier");
  const jaKnopf = $("dlg-ja");
  const neinKnopf = $("dlg-nein");
  $("dlg-titel").textContent = titel;
  $("dlg-inhalt").innerHTML = html`${inhalt}`;
  jaKnopf.textContent = ja;
  jaKnopf.className = gefahr ? "gefahr" : "haupt";
  neinKnopf.textContent = nein;
  neinKnopf.classList.toggle("versteckt", nurOk);
  const vorher = document.activeElement;
  const standard = nurOk ? jaKnopf : neinKnopf;
  schleier.classList.remove("versteckt");
  return new Promise((antworte) => {
    const knoepfe = nurOk ? [jaKnopf] : [neinKnopf, jaKnopf];
    const taste = (e) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopImmediatePropagation();
        schliessen(false);
      } else if (e.key === "Tab" || e.code === "Tab") {
        // (WebKitGTK can name Shift+Tab "Unidentified"; its code stays "Tab")
        e.preventDefault();
        e.stopImmediatePropagation();
        const i = knoepfe.indexOf(document.activeElement);
        const schritt = e.shiftKey ? knoepfe.length - 1 : 1;
        knoepfe[i < 0 ? 0 : (i + schritt) % knoepfe.length].focus();
      } else if (!schleier.contains(e.target)) {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
    };
    // A focus that would land behind the veil (a script, a click beside the box) stays inside.
    const halten = (e) => {
      if (!schleier.contains(e.target)) standard.focus();
    };
    const daneben = (e) => {
      if (e.target === schleier) e.preventDefault();
    };
    const schliessen = (antwort) => {
      const drin = schleier.contains(document.activeElement) || document.activeElement === document.body;
      schleier.classList.add("versteckt");
      document.removeEventListener("keydown", taste, true);
      document.removeEventListener("focusin", halten, true);
      schleier.removeEventListener("mousedown", daneben);
      jaKnopf.onclick = null;
      neinKnopf.onclick = null;
      frageSchliessen = null;
      if (drin) fokusZurueck(vorher);
      antworte(antwort);
    };
    frageSchliessen = schliessen;
    document.addEventListener("keydown", taste, true);
    document.addEventListener("focusin", halten, true);
    schleier.addEventListener("mousedown", daneben);
    jaKnopf.onclick = () => schliessen(true);
    neinKnopf.onclick = () => schliessen(false);
    standard.focus({ focusVisible: perTaste });
  });
}

export function grundText(grund, max) {
  return t("g." + grund, { max: groesse(max === undefined ? 0 : max) });
}

export function schutzText(z) {
  if (!z.schutz) return "";
  return z.eigen ? grundText(z.schutz) : t("g.enthaelt", { grund: grundText(z.schutz) });
}
