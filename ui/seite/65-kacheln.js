// The treemap: the tiles of the zoom root on one canvas at the device's pixel density, linked
// with the tree by entry ids, with breadcrumbs, a tooltip and the legend of the file kinds.

let kachelAuftrag = 0;
let markiertBild = null;
let markiertRahmen = null;
let tippZeit = 0;
let tippId = -1;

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

async function kachelnLaden() {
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

function kachelZeichnen() {
  if (!Z.kacheln) return;
  const { kacheln, namen, w, h } = Z.kacheln;
  const r = pixelVerhaeltnis();
  const bild = $("kachel-bild");
  bild.width = Math.round(w * r);
  bild.height = Math.round(h * r);
  const ctx = bild.getContext("2d");
  ctx.setTransform(r, 0, 0, r, 0, 0);
  const c = farben();
  ctx.fillStyle = c.flaeche;
  ctx.fillRect(0, 0, w, h);
  ctx.font = '11.5px Inter, "Segoe UI", sans-serif';
  ctx.textBaseline = "middle";
  ctx.lineWidth = 1;
  ctx.strokeStyle = c.rand;
  for (const k of kacheln) {
    if (k.w < 0.5 || k.h < 0.5) continue;
    const name = namen[k.id];
    if (k.ordner && !k.rest) {
      ctx.fillStyle = c.ordner;
      ctx.fillRect(k.x, k.y, k.w, k.h);
      if (k.kopf) {
        ctx.fillStyle = c.kopf;
        ctx.fillRect(k.x, k.y, k.w, 17);
        if (name) {
          ctx.fillStyle = c.tinte;
          schreibe(ctx, name, k.x + 5, k.y + 9, k.w - 10);
        }
      }
      ctx.strokeRect(k.x + 0.5, k.y + 0.5, Math.max(0, k.w - 1), Math.max(0, k.h - 1));
      continue;
    }
    ctx.fillStyle = k.rest ? c.rest : c.art[k.art] || c.art[8];
    ctx.fillRect(k.x, k.y, k.w, k.h);
    if (k.w > 6 && k.h > 6) {
      const verlauf = ctx.createLinearGradient(k.x, k.y, k.x + k.w, k.y + k.h);
      verlauf.addColorStop(0, "rgba(255,255,255,.22)");
      verlauf.addColorStop(0.55, "rgba(255,255,255,0)");
      verlauf.addColorStop(1, "rgba(0,0,0,.16)");
      ctx.fillStyle = verlauf;
      ctx.fillRect(k.x, k.y, k.w, k.h);
    }
    if (k.w >= 3 && k.h >= 3) ctx.strokeRect(k.x + 0.5, k.y + 0.5, k.w - 1, k.h - 1);
    if (name && k.w >= 46 && k.h >= 28) {
      ctx.fillStyle = c.text;
      schreibe(ctx, name, k.x + 5, k.y + 11, k.w - 10);
    }
  }
  kachelMarkieren(true);
}

// Draws the text, or its longest prefix that fits together with "…", or nothing.
function schreibe(ctx, text, x, y, breite) {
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
function kachelMarkieren(neu) {
  if (!Z.kacheln) return;
  const bild = $("kachel-bild");
  const ctx = bild.getContext("2d");
  const r = pixelVerhaeltnis();
  if (neu || !markiertBild) {
    markiertBild = ctx.getImageData(0, 0, bild.width, bild.height);
  } else if (markiertRahmen) {
    for (const [x, y, w, h] of rahmenStreifen(markiertRahmen, r)) ctx.putImageData(markiertBild, 0, 0, x, y, w, h);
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
  $("krumen").innerHTML = ids
    .map((id, k) => `<button type="button" data-id="${id}">${esc(namen[k])}</button>`)
    .join(" › ");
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
    let html;
    if (k.rest) {
      html = `<b>${esc(antwort.pfad)}</b>${esc(t("art.sonst"))}`;
    } else {
      html = `<b>${esc(z.name)}</b>${esc(groesse(z.groesse))}`;
      if (z.art) html += ` · ${esc(t("art." + z.art))}`;
      html += `<br><span class="klein">${esc(z.ort || "")}</span>`;
    }
    const tipp = $("tipp");
    tipp.innerHTML = html;
    tipp.classList.remove("versteckt");
  } catch {
    // the tooltip stays as it was
  }
}

function kachelUmschalten(an) {
  Z.kachelAn = an;
  merken.schreib("kachel", an);
  $("kachel-spalte").classList.toggle("versteckt", !an);
  $("kachel-auf").classList.toggle("versteckt", an);
  if (an) requestAnimationFrame(() => kachelnLaden());
}

function artenLegende() {
  $("arten").innerHTML = ARTEN.slice(1)
    .map((art) => `<span><span class="legende-punkt" style="background:var(--a-${art})"></span>${esc(t("art." + art))}</span>`)
    .join("");
}

function kachelVerdrahten() {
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
