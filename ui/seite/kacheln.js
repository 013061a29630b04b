// The treemap: the tiles of the zoom root on one canvas at the device's pixel density, linked
// with the tree by entry ids, with breadcrumbs, a tooltip and the legend of the file kinds.

import { $, rufe } from "./bruecke.js";
import { ARTEN, html, groesse, lesbar } from "./format.js";
import { t } from "./texte.js";
import { merken, Z } from "./zustand.js";

let kachelAuftrag = 0;
export let markiertBild = null;
let markiertRahmen = null;
let kachelPuffer = null;
let tippZeit = 0;
let tippId = -1;
// Shows a tile's entry in the tree; given at start-up.
let zeigeImBaum = () => {};

function farben() {
  const stil = getComputedStyle(document.documentElement);
  const wert = (name) => stil.getPropertyValue(name).trim();
  return {
    art: ARTEN.map((art) => wert("--a-" + (art || "sonst"))),
    ordner: wert("--a-ordner"),
    rest: wert("--a-rest"),
    rand: wert("--kachel-rand"),
    kopf: wert("--kachel-kopf"),
    text: wert("--kachel-text"),
    tinte: wert("--tinte"),
    gold: wert("--gold"),
    flaeche: wert("--flaeche2"),
  };
}

export async function kachelnLaden() {
  if (!Z.kachelAn || $("p-ordner").classList.contains("versteckt")) return;
  const flaeche = $("kachel-flaeche");
  const w = flaeche.clientWidth;
  const h = flaeche.clientHeight;
  if (w < 20 || h < 20) return;
  const nr = ++kachelAuftrag;
  let antwort;
  try {
    antwort = await rufe("kacheln", { id: Z.kachelWurzel, breite: w, hoehe: h });
  } catch {
    Z.kachelWurzel = 0;
    return;
  }
  if (nr !== kachelAuftrag) return;
  Z.kacheln = { kacheln: antwort.kacheln, namen: antwort.namen, w, h };
  kachelZeichnen();
  krumenZeigen();
}

function pixelVerhaeltnis() {
  return window.devicePixelRatio || 1;
}

// The canvas's context. Its pixels are read back for the snapshot and written as a whole, so it
// is kept in memory rather than on the graphics card.
export function zeichenflaeche() {
  return $("kachel-bild").getContext("2d", { willReadFrequently: true });
}

// A colour of the style sheet as [r, g, b, a]: the context normalises any colour text to
// "#rrggbb" or "rgba(r, g, b, a)"; a text it does not take paints black.
function farbwert(ctx, text) {
  ctx.fillStyle = "#000000";
  ctx.fillStyle = text;
  const s = ctx.fillStyle;
  if (s[0] === "#") return [parseInt(s.slice(1, 3), 16), parseInt(s.slice(3, 5), 16), parseInt(s.slice(5, 7), 16), 1];
  const [r, g, b, alpha] = s.slice(s.indexOf("(") + 1, -1).split(",").map(Number);
  return [r, g, b, alpha];
}

// The tiles' rectangles, title strips, domes and outlines are painted into one pixel buffer,
// each rectangle on whole device pixels, and put onto the canvas at once: with tens of
// thousands of tiles a drawing call per rectangle costs many times more.
export function kachelZeichnen() {
  if (!Z.kacheln) return;
  const { kacheln, namen, w, h } = Z.kacheln;
  const r = pixelVerhaeltnis();
  const bild = $("kachel-bild");
  bild.width = Math.round(w * r);
  bild.height = Math.round(h * r);
  const ctx = zeichenflaeche();
  const c = farben();
  const wert = (text) => Puffer.farbe(farbwert(ctx, text));
  const art = c.art.map(wert);
  const ordner = wert(c.ordner);
  const rest = wert(c.rest);
  const rand = wert(c.rand);
  const kopf = wert(c.kopf);
  if (!kachelPuffer || kachelPuffer.b !== bild.width || kachelPuffer.h !== bild.height) {
    kachelPuffer = new Puffer(ctx.createImageData(bild.width, bild.height));
  }
  const puffer = kachelPuffer;
  puffer.fuellen(0, 0, puffer.b, puffer.h, wert(c.flaeche));
  const linie = Math.max(1, Math.round(r));
  const streifen = Math.round(17 * r);
  const beschriftet = [];
  for (const k of kacheln) {
    if (k.w < 0.5 || k.h < 0.5) continue;
    const x0 = Math.round(k.x * r);
    const y0 = Math.round(k.y * r);
    const x1 = Math.round((k.x + k.w) * r);
    const y1 = Math.round((k.y + k.h) * r);
    const name = namen[k.id];
    if (k.ordner && !k.rest) {
      puffer.fuellen(x0, y0, x1, y1, ordner);
      if (k.kopf) {
        puffer.fuellen(x0, y0, x1, Math.min(y1, y0 + streifen), kopf);
        if (name) beschriftet.push([lesbar(name), c.tinte, k.x + 5, k.y + 9, k.w - 10]);
      }
      puffer.rahmen(x0, y0, x1, y1, linie, rand);
      continue;
    }
    puffer.fuellen(x0, y0, x1, y1, k.rest ? rest : art[k.art] || art[8]);
    if (k.w > 6 && k.h > 6) puffer.woelben(x0, y0, x1, y1);
    if (k.w >= 3 && k.h >= 3) puffer.rahmen(x0, y0, x1, y1, linie, rand);
    if (name && k.w >= 46 && k.h >= 28) beschriftet.push([lesbar(name), c.text, k.x + 5, k.y + 11, k.w - 10]);
  }
  ctx.putImageData(puffer.bild, 0, 0);
  ctx.setTransform(r, 0, 0, r, 0, 0);
  ctx.font = '11.5px Inter, "Segoe UI", sans-serif';
  ctx.textBaseline = "middle";
  let stift = null;
  for (const [name, farbe, x, y, breite] of beschriftet) {
    if (farbe !== stift) ctx.fillStyle = stift = farbe;
    schreibe(ctx, name, x, y, breite);
  }
  kachelMarkieren(true);
}

// Device pixels of the canvas as 32-bit words (little endian: a, b, g, r from the top byte).
class Puffer {
  constructor(bild) {
    this.bild = bild;
    this.b = bild.width;
    this.h = bild.height;
    this.px = new Uint32Array(bild.data.buffer);
  }

  // A colour [r, g, b, a] prepared for painting: opaque ones as one word; for the others red
  // and blue in one word, green in another, weighted by a in 256ths (the sums stay below 2^32
  // because the two weights add up to 256).
  static farbe([r, g, b, a]) {
    const gewicht = Math.round(a * 256);
    return {
      deckend: gewicht >= 256,
      wert: (0xff000000 | (b << 16) | (g << 8) | r) >>> 0,
      uebrig: 256 - gewicht,
      rb: ((b << 16) | r) * gewicht,
      gg: (g << 8) * gewicht,
    };
  }

  // Paints a prepared colour over the rectangle from (x0, y0) to (x1, y1), far edges excluded.
  fuellen(x0, y0, x1, y1, farbe) {
    x0 = Math.max(0, x0);
    y0 = Math.max(0, y0);
    x1 = Math.min(this.b, x1);
    y1 = Math.min(this.h, y1);
    if (x1 <= x0 || y1 <= y0) return;
    const px = this.px;
    const b = this.b;
    if (farbe.deckend) {
      const wert = farbe.wert;
      if (x1 - x0 > 64) {
        for (let y = y0; y < y1; y++) px.fill(wert, y * b + x0, y * b + x1);
      } else {
        for (let y = y0; y < y1; y++) for (let i = y * b + x0, ende = y * b + x1; i < ende; i++) px[i] = wert;
      }
      return;
    }
    const { uebrig, rb, gg } = farbe;
    for (let y = y0; y < y1; y++) {
      for (let i = y * b + x0, ende = y * b + x1; i < ende; i++) {
        const p = px[i];
        px[i] = (0xff000000 | ((((p & 0xff00ff) * uebrig + rb) >>> 8) & 0xff00ff) | ((((p & 0xff00) * uebrig + gg) >>> 8) & 0xff00)) >>> 0;
      }
    }
  }

  // A line of `linie` pixels along the rectangle's inner edge.
  rahmen(x0, y0, x1, y1, linie, farbe) {
    if (x1 - x0 <= 2 * linie || y1 - y0 <= 2 * linie) {
      this.fuellen(x0, y0, x1, y1, farbe);
      return;
    }
    this.fuellen(x0, y0, x1, y0 + linie, farbe);
    this.fuellen(x0, y1 - linie, x1, y1, farbe);
    this.fuellen(x0, y0 + linie, x0 + linie, y1 - linie, farbe);
    this.fuellen(x1 - linie, y0 + linie, x1, y1 - linie, farbe);
  }

  // The dome of a file tile: along the diagonal from the top-left to the bottom-right corner,
  // white at 22 % fading out by 55 % of the way, then black growing to 16 % at the far corner.
  woelben(x0, y0, x1, y1) {
    const w = x1 - x0;
    const h = y1 - y0;
    const laenge = w * w + h * h;
    const links = Math.max(0, x0);
    const rechts = Math.min(this.b, x1);
    const px = this.px;
    for (let y = Math.max(0, y0), ende = Math.min(this.h, y1); y < ende; y++) {
      let t = ((links + 0.5 - x0) * w + (y + 0.5 - y0) * h) / laenge;
      const schritt = w / laenge;
      for (let i = y * this.b + links, bis = y * this.b + rechts; i < bis; i++, t += schritt) {
        const p = px[i];
        if (t < 0.55) {
          const gewicht = (56.32 * (1 - t / 0.55) + 0.5) | 0;
          const uebrig = 256 - gewicht;
          px[i] =
            (0xff000000 |
              ((((p & 0xff00ff) * uebrig + 0xff00ff * gewicht) >>> 8) & 0xff00ff) |
              ((((p & 0xff00) * uebrig + 0xff00 * gewicht) >>> 8) & 0xff00)) >>>
            0;
        } else {
          const uebrig = 256 - (((40.96 * (t - 0.55)) / 0.45 + 0.5) | 0);
          px[i] = (0xff000000 | ((((p & 0xff00ff) * uebrig) >>> 8) & 0xff00ff) | ((((p & 0xff00) * uebrig) >>> 8) & 0xff00)) >>> 0;
        }
      }
    }
  }
}

// Draws the text, or its longest prefix that fits together with "…", or nothing.
export function schreibe(ctx, text, x, y, breite) {
  if (breite < 12) return;
  if (ctx.measureText(text).width <= breite) {
    ctx.fillText(text, x, y);
    return;
  }
  let unten = 0;
  let oben = text.length;
  while (unten < oben) {
    const m = Math.floor((unten + oben + 1) / 2);
    if (ctx.measureText(text.slice(0, m) + "…").width <= breite) unten = m;
    else oben = m - 1;
  }
  if (unten > 0) ctx.fillText(text.slice(0, unten) + "…", x, y);
}

// Outlines the tile of the tree's focused row. The previous outline is taken away by putting
// back the snapshot's pixels under it, so no tile is painted again.
export function kachelMarkieren(neu) {
  if (!Z.kacheln) return;
  const bild = $("kachel-bild");
  const ctx = zeichenflaeche();
  const r = pixelVerhaeltnis();
  if (neu || !markiertBild) {
    // The snapshot is a copy of the canvas on a second one, which copies far faster than
    // reading the pixels out.
    markiertBild = markiertBild || document.createElement("canvas");
    markiertBild.width = bild.width;
    markiertBild.height = bild.height;
    markiertBild.getContext("2d").drawImage(bild, 0, 0);
  } else if (markiertRahmen) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    for (let [x, y, w, h] of rahmenStreifen(markiertRahmen, r)) {
      [x, w] = [Math.max(0, x), Math.min(bild.width, x + w) - Math.max(0, x)];
      [y, h] = [Math.max(0, y), Math.min(bild.height, y + h) - Math.max(0, y)];
      if (w > 0 && h > 0) ctx.drawImage(markiertBild, x, y, w, h, x, y, w, h);
    }
  }
  markiertRahmen = null;
  const zeile = Z.sicht[Z.fokus.ordner];
  if (!zeile || zeile.mehr) return;
  const k = Z.kacheln.kacheln.find((k) => k.id === zeile.z.id && !k.rest);
  if (!k) return;
  ctx.setTransform(r, 0, 0, r, 0, 0);
  ctx.lineWidth = 3;
  ctx.strokeStyle = farben().gold;
  ctx.strokeRect(k.x + 1.5, k.y + 1.5, Math.max(0, k.w - 3), Math.max(0, k.h - 3));
  markiertRahmen = k;
}

// The four bands of device pixels that a 3 px outline of the tile can touch.
function rahmenStreifen(k, r) {
  const x0 = Math.floor(k.x * r) - 1;
  const y0 = Math.floor(k.y * r) - 1;
  const x1 = Math.ceil((k.x + k.w) * r) + 1;
  const y1 = Math.ceil((k.y + k.h) * r) + 1;
  const b = Math.ceil(3 * r) + 2;
  return [
    [x0, y0, x1 - x0, b],
    [x0, y1 - b, x1 - x0, b],
    [x0, y0, b, y1 - y0],
    [x1 - b, y0, b, y1 - y0],
  ];
}

function kachelBei(px, py) {
  if (!Z.kacheln) return null;
  let treffer = null;
  for (const k of Z.kacheln.kacheln) {
    if (px >= k.x && px < k.x + k.w && py >= k.y && py < k.y + k.h && (!treffer || k.tiefe >= treffer.tiefe)) {
      treffer = k;
    }
  }
  return treffer;
}

function kachelUnterZeiger(e) {
  const rand = $("kachel-bild").getBoundingClientRect();
  return kachelBei(e.clientX - rand.left, e.clientY - rand.top);
}

async function krumenZeigen() {
  const wurzel = Z.kachelWurzel;
  let antwort;
  try {
    antwort = await rufe("eintrag", { id: wurzel });
  } catch {
    return;
  }
  const ids = [...antwort.kette, wurzel];
  const namen = [...antwort.namen, wurzel === 0 ? Z.info.info.ziel : antwort.zeile.name];
  $("krumen").innerHTML = html`${ids.map((id, k) =>
    html`${k > 0 ? " › " : ""}<button type="button" data-id="${id}">${lesbar(namen[k])}</button>`)}`;
}

function kachelMaus(e) {
  const tipp = $("tipp");
  const k = kachelUnterZeiger(e);
  if (!k) {
    tipp.classList.add("versteckt");
    tippId = -1;
    return;
  }
  const rand = $("kachel-flaeche").getBoundingClientRect();
  let links = e.clientX - rand.left + 14;
  let oben = e.clientY - rand.top + 14;
  if (links + 320 > rand.width) links = Math.max(4, e.clientX - rand.left - 330);
  if (oben + 70 > rand.height) oben = Math.max(4, e.clientY - rand.top - 74);
  tipp.style.left = links + "px";
  tipp.style.top = oben + "px";
  if (k.id === tippId && !k.rest) return;
  tippId = k.id;
  clearTimeout(tippZeit);
  tippZeit = setTimeout(() => tippFuellen(k), 60);
}

async function tippFuellen(k) {
  try {
    const antwort = await rufe("eintrag", { id: k.id });
    if (tippId !== k.id) return;
    const z = antwort.zeile;
    let inhalt;
    if (k.rest) {
      inhalt = html`<b>${lesbar(antwort.pfad)}</b>${t("art.sonst")}`;
    } else {
      const art = z.art ? html` · ${t("art." + z.art)}` : "";
      inhalt = html`<b>${lesbar(z.name)}</b>${groesse(z.groesse)}${art}<br><span class="klein">${lesbar(z.ort || "")}</span>`;
    }
    const tipp = $("tipp");
    tipp.innerHTML = inhalt;
    tipp.classList.remove("versteckt");
  } catch {
    // the tooltip stays as it was
  }
}

export function kachelUmschalten(an) {
  Z.kachelAn = an;
  merken.schreib("kachel", an);
  $("kachel-spalte").classList.toggle("versteckt", !an);
  $("kachel-auf").classList.toggle("versteckt", an);
  if (an) requestAnimationFrame(() => kachelnLaden());
}

export function artenLegende() {
  $("arten").innerHTML = html`${ARTEN.slice(1).map((art) =>
    html`<span><span class="legende-punkt" style="background:var(--a-${art})"></span>${t("art." + art)}</span>`)}`;
}

export function kachelVerdrahten(aufrufe) {
  ({ zeigeImBaum } = aufrufe);
  const bild = $("kachel-bild");
  bild.addEventListener("mousemove", kachelMaus);
  bild.addEventListener("mouseleave", () => {
    $("tipp").classList.add("versteckt");
    tippId = -1;
  });
  bild.addEventListener("click", (e) => {
    const k = kachelUnterZeiger(e);
    if (k) zeigeImBaum(k.id);
  });
  bild.addEventListener("dblclick", (e) => {
    const k = kachelUnterZeiger(e);
    if (k && k.ordner && k.id !== Z.kachelWurzel) {
      Z.kachelWurzel = k.id;
      kachelnLaden();
    }
  });
  $("krumen").addEventListener("click", (e) => {
    const knopf = e.target.closest("button[data-id]");
    if (!knopf) return;
    Z.kachelWurzel = Number(knopf.dataset.id);
    kachelnLaden();
  });
  $("kachel-zu").addEventListener("click", () => kachelUmschalten(false));
  $("kachel-auf").addEventListener("click", () => kachelUmschalten(true));
  kachelUmschalten(Z.kachelAn);
}
