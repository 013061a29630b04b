// The page's own context menu for one row of the tree or of the two file lists.

import { wegFragen } from "./auswahl.js";
import { $, rufe } from "./bruecke.js";
import { html, fokusZurueck, lesbar, melde, schutzText } from "./format.js";
import { kachelnLaden, kachelUmschalten } from "./kacheln.js";
import { t } from "./texte.js";
import { Z } from "./zustand.js";

// Where the keyboard focus was before the menu took it (WAI-ARIA menu pattern): it goes back
// there when the menu closes.
let menueVorher = null;

export function menueZeigen(e, wo, wert) {
  let z;
  if (wo === "ordner") {
    const r = Z.sicht[wert];
    if (!r || r.mehr) return;
    z = r.z;
  } else {
    z = Z.zeilenNach.get(wert);
    if (!z) return;
  }
  const punkt = (aktion, schluessel, extra = "") =>
    html`<button type="button" role="menuitem" data-m="${aktion}"${extra}>${t(schluessel)}</button>`;
  const punkte = [punkt("zeigen", "m.zeigen")];
  if (z.ordner || z.art !== "programm") punkte.push(punkt("oeffnen", "m.oeffnen"));
  punkte.push(punkt("pfad", "m.pfad"));
  if (wo === "ordner" && z.ordner) punkte.push(punkt("kachel", "m.kachel"));
  const schutz = schutzText(z);
  punkte.push(html`<hr role="separator">`);
  punkte.push(punkt("weg", "m.weg", html` class="gefahr" title="${schutz}"${z.schutz ? html` disabled` : ""}`));
  const menue = $("menue");
  if (!menue.contains(document.activeElement)) menueVorher = document.activeElement;
  menue.innerHTML = html`${punkte}`;
  menue.classList.remove("versteckt");
  let x;
  let y;
  if (e) {
    x = e.clientX;
    y = e.clientY;
  } else {
    const anker = (document.activeElement || document.body).getBoundingClientRect();
    x = anker.left + 40;
    y = anker.top + 40;
  }
  menue.style.left = Math.min(x, window.innerWidth - menue.offsetWidth - 6) + "px";
  menue.style.top = Math.min(y, window.innerHeight - menue.offsetHeight - 6) + "px";
  menue.onclick = (ereignis) => {
    const knopf = ereignis.target.closest("button[data-m]");
    if (!knopf || knopf.disabled) return;
    menueZu();
    menueWahl(knopf.dataset.m, z.id);
  };
  menue.querySelector("button").focus();
}

function menueZu() {
  const menue = $("menue");
  if (menue.classList.contains("versteckt")) return;
  const drin = menue.contains(document.activeElement) || document.activeElement === document.body;
  menue.classList.add("versteckt");
  if (drin) fokusZurueck(menueVorher);
  menueVorher = null;
}

async function menueWahl(aktion, id) {
  if (aktion === "zeigen" || aktion === "oeffnen") {
    rufe(aktion, { id }).catch(() => {});
  } else if (aktion === "pfad") {
    // The clipboard takes text only while the click lasts, so it is handed the answer to come
    // rather than the text after waiting for it.
    const anfrage = rufe("pfad", { id });
    const text = anfrage.then((pfad) => new Blob([pfad], { type: "text/plain" }));
    try {
      await navigator.clipboard.write([new ClipboardItem({ "text/plain": text })]);
      melde(t("m.kopiert"), 2500);
    } catch {
      try {
        melde(lesbar(await anfrage));
      } catch {
        // without a path nothing is copied and nothing is shown
      }
    }
  } else if (aktion === "kachel") {
    Z.kachelWurzel = id;
    if (Z.kachelAn) kachelnLaden();
    else kachelUmschalten(true);
  } else if (aktion === "weg") {
    wegFragen([id]);
  }
}

export function menueVerdrahten() {
  const menue = $("menue");
  document.addEventListener("mousedown", (e) => {
    if (!menue.contains(e.target)) menueZu();
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape") menueZu();
  });
  window.addEventListener("blur", menueZu);
  document.addEventListener("contextmenu", (e) => {
    if (!e.target.closest("input, textarea")) e.preventDefault();
  });
}
