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
import time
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
        conftest.warte(lambda: m.js("return Z.sicht.length > 1"), 60, "the tree")
        n = argumente.laeufe
        print(f"entries: {m.js('return Z.info.dateien + Z.info.ordner + 1')}")

        # the tree: t0 and its first folder s00 with 2,000 rows, scrolled into the middle
        m.treiber.execute_async_script(zeitnahme("""
            const t0 = Z.sicht.find((r) => r.z.name === 't0'); Z.offen.add(t0.z.id); await baumNeu();
            const s00 = Z.sicht.find((r) => r.z.name === 's00'); Z.offen.add(s00.z.id); await baumNeu();
            return 0;"""))
        zeilen = m.js("return Z.sicht.length")
        scroll = zeitnahme("""
            const liste = $('baum'); liste.scrollTop = 32 * (200 + Math.floor(Math.random() * 1500));
            const t = performance.now(); baumZeichnen(); return performance.now() - t;""")
        markup = zeitnahme("""
            const liste = $('baum'); const [von, bis] = listenBereich(liste, Z.sicht.length);
            const t = performance.now(); let h = ''; for (let i = von; i < bis; i++) h += baumZeile(Z.sicht[i], i);
            return performance.now() - t;""")
        gezeichnet = m.js("return document.querySelectorAll('#baum-innen .zeile').length")
        print(f"tree scroll redraw ({zeilen} rows, {gezeichnet} drawn): {median_ms(m, scroll, n):.2f} ms "
              f"(markup {median_ms(m, markup, n):.2f} ms, the rest is parsing and layout of the new rows)")

        # the treemap at 1920 x 1080
        kacheln = m.treiber.execute_async_script(zeitnahme("""
            const a = await rufe('kacheln', {id: 0, breite: 1920, hoehe: 1080});
            Z.kacheln = {kacheln: a.kacheln, namen: a.namen, w: 1920, h: 1080};
            return a.kacheln.length;"""))
        voll = zeitnahme("const t = performance.now(); kachelZeichnen(); return performance.now() - t;")
        schnappschuss = zeitnahme("""
            const b = $('kachel-bild'); const t = performance.now(); b.getContext('2d').getImageData(0, 0, b.width, b.height);
            return performance.now() - t;""")
        verlaeufe = zeitnahme("""
            const c = document.createElement('canvas').getContext('2d'); const t = performance.now();
            for (const k of Z.kacheln.kacheln) if (!k.ordner && k.w > 6 && k.h > 6) {
              const v = c.createLinearGradient(k.x, k.y, k.x + k.w, k.y + k.h);
              v.addColorStop(0, 'rgba(255,255,255,.22)'); v.addColorStop(0.55, 'rgba(255,255,255,0)'); v.addColorStop(1, 'rgba(0,0,0,.16)');
            }
            return performance.now() - t;""")
        print(f"treemap full draw (1920 x 1080, {kacheln} tiles, device ratio {m.js('return devicePixelRatio')}): "
              f"{median_ms(m, voll, n):.2f} ms (snapshot {median_ms(m, schnappschuss, n):.2f} ms, "
              f"making the gradients {median_ms(m, verlaeufe, n):.2f} ms)")

        # one focus outline: the tree's focus on t0, whose tile is the largest
        m.js("Z.fokus.ordner = Z.sicht.findIndex((r) => r.z.name === 't1'); kachelMarkieren(true);")
        markieren = zeitnahme("""
            Z.fokus.ordner = Z.sicht.findIndex((r) => !r.mehr && r.z.name === (Math.random() < .5 ? 't1' : 't2'));
            const t = performance.now(); kachelMarkieren(); return performance.now() - t;""")
        print(f"focus outline: {median_ms(m, markieren, n):.2f} ms")

        # the footer with 20,000 expanded rows selected
        m.treiber.execute_async_script(zeitnahme("""
            const t0 = Z.sicht.find((r) => r.z.name === 't0');
            for (const r of Z.cache.get(t0.z.id).zeilen.slice(0, 10)) Z.offen.add(r.id);
            await baumNeu(); Z.wahl.ordner = new Set(Z.sicht.filter((r) => !r.mehr).map((r) => r.z.id)); return 0;"""))
        gewaehlt = m.js("return Z.wahl.ordner.size")
        fuss = zeitnahme("const t = performance.now(); aktionZeigen(); return performance.now() - t;")
        nur_auswahl = zeitnahme("const t = performance.now(); auswahl(); return performance.now() - t;")
        print(f"footer recount ({gewaehlt} selected of {m.js('return Z.sicht.length')} rows): "
              f"{median_ms(m, fuss, n):.2f} ms (the ancestor walk {median_ms(m, nur_auswahl, n):.2f} ms)")
        fehler = m.fehler()
        if fehler:
            print("the page reported:", fehler)
            return 1
    finally:
        m.ende()
    return 0


if __name__ == "__main__":
    sys.exit(main())
