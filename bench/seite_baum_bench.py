#!/usr/bin/python3
"""The folder tab in the real web view of the release build, on a scanned tree of about a million
entries, timed with performance.now() in the page around the page's own functions:
one scroll redraw of the tree in a folder of 2,000 rows, a full treemap draw at 1920 x 1080 with
the tile cap, one focus outline, and the footer's recount with 20,000 expanded rows selected.
Each figure is the median of several runs, with the parts that make it up."""

import argparse
import os
import statistics
import sys
import tempfile
from pathlib import Path

QUELLE = Path(__file__).resolve().parents[1]
os.environ.setdefault("MORVO_BAU", str(QUELLE / "build" / "release"))
sys.path.insert(0, str(QUELLE / "tests" / "seite"))

import conftest  # noqa: E402  (the page tests' driver of the real program)


def baum_erzeugen(wurzel: Path, oben=10, mitte=50, blaetter=2000, gross=100):
    """oben folders of mitte folders of blaetter files each, sparse. In each folder `gross` files
    of about a megabyte take nearly all the space, so that at 1920 x 1080 far more files than
    the tile cap are large enough for a tile of their own; the others are a few kilobytes."""
    for a in range(oben):
        for b in range(mitte):
            ordner = wurzel / f"t{a}" / f"s{b:02d}"
            ordner.mkdir(parents=True, exist_ok=True)
            for c in range(blaetter):
                streuung = (a * 7919 + b * 104729 + c * 1299709) % 1_000_000
                with open(ordner / f"datei_{c:04d}.dat", "wb") as f:
                    f.truncate(500_000 + streuung if c < gross else 1 + streuung % 4096)


def median_ms(m, skript, laeufe):
    zeiten = [m.treiber.execute_async_script(skript) for _ in range(laeufe)]
    return statistics.median(zeiten)


def zeitnahme(koerper):
    """A page script that runs `koerper` (which may await) and answers its time in ms."""
    return ("const fertig = arguments[arguments.length - 1]; (async () => {" + koerper +
            "})().then(fertig, (f) => fertig('error: ' + f))")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ordner", default="/tmp/morvo-bench-seite")
    parser.add_argument("--laeufe", type=int, default=15)
    argumente = parser.parse_args()
    wurzel = Path(argumente.ordner) / "baum"
    if not (Path(argumente.ordner) / "baum-2.fertig").exists():
        print(f"generating about 1,000,000 entries in {wurzel} ...", flush=True)
        baum_erzeugen(wurzel)
        (Path(argumente.ordner) / "baum-2.fertig").write_text("ok\n")

    lauf = Path(tempfile.mkdtemp(prefix="morvo-bench-seite-"))
    m = conftest.Morvo(lauf, "bench", laufwerke={"D": wurzel}).bereit()
    try:
        m.durchsuchen("D", 600)
        conftest.warte(lambda: m.js("return seite.Z.sicht.length > 1"), 60, "the tree")
        n = argumente.laeufe
        print(f"entries: {m.js('return seite.Z.info.dateien + seite.Z.info.ordner + 1')}")

        # the tree: t0 and its first folder s00 with 2,000 rows, scrolled into the middle
        m.treiber.execute_async_script(zeitnahme("""
            const t0 = seite.Z.sicht.find((r) => r.z.name === 't0'); seite.Z.offen.add(t0.z.id); await seite.baumNeu();
            const s00 = seite.Z.sicht.find((r) => r.z.name === 's00'); seite.Z.offen.add(s00.z.id); await seite.baumNeu();
            return 0;"""))
        zeilen = m.js("return seite.Z.sicht.length")
        # the page's clock counts whole milliseconds, so each figure is the mean of R calls
        def scroll(schritt):
            """Scroll redraws through the list's own handler, style and layout of the new rows forced:
            steps of `schritt` rows, or jumps to rows far apart when it is 0."""
            return zeitnahme("""
                const liste = seite.$('baum'), innen = seite.$('baum-innen'), R = 60, schritt = """ + str(schritt) + """; let zeit = 0;
                liste.scrollTop = 32 * 300; seite.baumZeichnen();
                for (let i = 0; i < R; i++) {
                  liste.scrollTop = 32 * (schritt ? 300 + (i % 30) * schritt : 200 + ((i * 397) % 1500));
                  const t = performance.now(); seite.baumListe.rollen(); innen.lastChild.offsetTop; zeit += performance.now() - t;
                }
                return zeit / R;""")
        markup = zeitnahme("""
            const liste = seite.$('baum'), R = 50; const von = Math.max(0, Math.floor(liste.scrollTop / 32) - 6), bis = Math.min(seite.Z.sicht.length, Math.ceil((liste.scrollTop + liste.clientHeight) / 32) + 6);
            const t = performance.now();
            for (let k = 0; k < R; k++) { let h = ''; for (let i = von; i < bis; i++) h += seite.baumZeile(seite.Z.sicht[i], i); }
            return (performance.now() - t) / R;""")
        gezeichnet = m.js("return document.querySelectorAll('#baum-innen .zeile').length")
        print(f"tree scroll redraw ({zeilen} rows, {gezeichnet} drawn, style and layout included): "
              f"{median_ms(m, scroll(3), n):.2f} ms per wheel step of 3 rows, "
              f"{median_ms(m, scroll(0), n):.2f} ms per jump to rows not in view "
              f"(building the markup of all rows in view {median_ms(m, markup, n):.2f} ms; the rest is the web view's "
              f"parsing, style and text layout of the new rows)")

        # the treemap at 1920 x 1080
        kacheln = m.treiber.execute_async_script(zeitnahme("""
            const a = await seite.rufe('kacheln', {id: 0, breite: 1920, hoehe: 1080});
            seite.Z.kacheln = {kacheln: a.kacheln, namen: a.namen, w: 1920, h: 1080};
            return a.kacheln.length;"""))
        voll = zeitnahme("const R = 5, t = performance.now(); for (let i = 0; i < R; i++) seite.kachelZeichnen(); return (performance.now() - t) / R;")
        schnappschuss = zeitnahme("""
            const b = seite.$('kachel-bild'), R = 10, t = performance.now();
            for (let i = 0; i < R; i++) seite.markiertBild.getContext('2d').drawImage(b, 0, 0);
            return (performance.now() - t) / R;""")
        texte = zeitnahme("""
            const ctx = seite.zeichenflaeche(), R = 10, t = performance.now();
            ctx.font = '11.5px Inter, "Segoe UI", sans-serif';
            for (let i = 0; i < R; i++) for (const k of seite.Z.kacheln.kacheln) {
              const n = seite.Z.kacheln.namen[k.id]; if (n && (k.kopf || (k.w >= 46 && k.h >= 28))) seite.schreibe(ctx, n, k.x + 5, k.y + 10, k.w - 10);
            }
            return (performance.now() - t) / R;""")
        print(f"treemap full draw (1920 x 1080, {kacheln} tiles, device ratio {m.js('return devicePixelRatio')}): "
              f"{median_ms(m, voll, n):.2f} ms (labels {median_ms(m, texte, n):.2f} ms, "
              f"snapshot {median_ms(m, schnappschuss, n):.2f} ms; the rest is painting the pixel buffer)")

        # one focus outline: the tree's focus on t0, whose tile is the largest
        m.js("seite.Z.fokus.ordner = seite.Z.sicht.findIndex((r) => r.z.name === 't1'); seite.kachelMarkieren(true);")
        markieren = zeitnahme("""
            const a = seite.Z.sicht.findIndex((r) => r.z.name === 't1'), b = seite.Z.sicht.findIndex((r) => r.z.name === 't2');
            const R = 100, t = performance.now();
            for (let i = 0; i < R; i++) { seite.Z.fokus.ordner = i % 2 ? a : b; seite.kachelMarkieren(); }
            return (performance.now() - t) / R;""")
        print(f"focus outline: {median_ms(m, markieren, n):.2f} ms")

        # the footer with 20,000 expanded rows selected
        m.treiber.execute_async_script(zeitnahme("""
            const t0 = seite.Z.sicht.find((r) => r.z.name === 't0');
            for (const r of seite.Z.cache.get(t0.z.id).zeilen.slice(0, 10)) seite.Z.offen.add(r.id);
            await seite.baumNeu(); seite.Z.wahl.ordner = new Set(seite.Z.sicht.filter((r) => !r.mehr).map((r) => r.z.id)); return 0;"""))
        gewaehlt = m.js("return seite.Z.wahl.ordner.size")
        # a selection change redraws the footer against rows that are new to it
        fuss = zeitnahme("""
            const R = 20; let zeit = 0;
            for (let i = 0; i < R; i++) { seite.Z.sicht = seite.Z.sicht.slice(); const t = performance.now(); seite.aktionZeigen(); zeit += performance.now() - t; }
            return zeit / R;""")
        nur_auswahl = zeitnahme("const R = 20, t = performance.now(); for (let i = 0; i < R; i++) seite.auswahl(); return (performance.now() - t) / R;")
        print(f"footer recount ({gewaehlt} selected of {m.js('return seite.Z.sicht.length')} rows): "
              f"{median_ms(m, fuss, n):.2f} ms with the parent map built anew, "
              f"{median_ms(m, nur_auswahl, n):.2f} ms for the ancestor walk with the map kept)")
        fehler = m.fehler()
        if fehler:
            print("the page reported:", fehler)
            return 1
    finally:
        m.ende()
    return 0


if __name__ == "__main__":
    sys.exit(main())
