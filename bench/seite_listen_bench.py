#!/usr/bin/python3
"""The largest-files list and the duplicate list in the real web view of the release build, on
a scanned tree of a million entries with 20,000 duplicate groups: one redraw while scrolling,
the keep rule applied to every group, and the page's cost of one progress event of the search.
Timed with performance.now() inside the page; the program is driven from outside through
WebKitWebDriver under an X server of its own.

  bench/seite_listen_bench.py [--eintraege N] [--gruppen N] [--ordner /path]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

WURZEL = Path(__file__).resolve().parents[1]
os.environ.setdefault("MORVO_BAU", str(WURZEL / "build" / "release"))
sys.path.insert(0, str(WURZEL / "tests" / "seite"))

from conftest import Morvo, warte  # noqa: E402


def baum_erzeugen(wurzel, eintraege, gruppen):
    """Folders in four levels of ten; each group is two small files of equal content and a size
    of its own; every other file has a size no other file has, so it is no candidate."""
    ordner = [wurzel]
    alle_ordner = []
    for ebene in range(4):
        naechste = [o / f"d{ebene}_{i}" for o in ordner for i in range(10)]
        for o in naechste:
            o.mkdir(parents=True)
        alle_ordner += naechste
        ordner = naechste
    dateien = eintraege - len(alle_ordner)
    for i in range(dateien):
        pfad = os.path.join(ordner[i % len(ordner)], f"datei_{i}.dat")
        fd = os.open(pfad, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        if i < 2 * gruppen:
            g = i // 2
            os.write(fd, g.to_bytes(4, "little") * ((100 + g) // 4) + b"x" * ((100 + g) % 4))
        else:
            os.ftruncate(fd, 100_000 + i)
        os.close(fd)


def zeiten(m, skript, *werte):
    """Runs a timing loop in the page; its milliseconds."""
    return m.js(skript, *werte)


def bericht(name, werte, ziel=None):
    """The page's clock counts whole milliseconds here: every value is the mean of a batch."""
    werte = sorted(werte)
    zeile = f"{name:<52} median {statistics.median(werte):6.2f} ms   worst batch {werte[-1]:6.2f} ms"
    if ziel is not None:
        zeile += f"   (target < {ziel} ms: {'met' if statistics.median(werte) < ziel else 'missed'})"
    print(zeile, flush=True)


# Batches of 20 redraws; `schritt` rows per scroll step (0: jumps to places all over the list).
# Each redraw is timed with the layout of the rows it built.
ZEICHNEN = """
const [liste, zeichnen, zeilen, schritt] = [document.getElementById(arguments[0]), seite[arguments[1]].rollen, arguments[2], arguments[3]];
const hoehe = zeilen * seite.ZH - liste.clientHeight, mittel = [];
let oben = 0;
for (let stapel = 0; stapel < 30; stapel++) {
  let summe = 0;
  for (let i = 0; i < 20; i++) {
    oben = schritt ? (oben + schritt * seite.ZH) % hoehe : (((stapel * 20 + i) * 7919) % 1000) / 1000 * hoehe;
    liste.scrollTop = oben;
    const a = performance.now();
    zeichnen();
    void liste.firstElementChild.lastElementChild.offsetTop;
    summe += performance.now() - a;
  }
  mittel.push(summe / 20);
}
return mittel;
"""


def main():
    argumente = argparse.ArgumentParser()
    argumente.add_argument("--eintraege", type=int, default=1_000_000)
    argumente.add_argument("--gruppen", type=int, default=20_000)
    argumente.add_argument("--ordner", default=None)
    a = argumente.parse_args()

    arbeit = Path(tempfile.mkdtemp(prefix="morvo-seite-bench-", dir=a.ordner))
    try:
        daten = arbeit / "daten"
        beginn = time.monotonic()
        baum_erzeugen(daten, a.eintraege, a.gruppen)
        print(f"tree of {a.eintraege:,} entries with {a.gruppen:,} duplicate groups made in "
              f"{time.monotonic() - beginn:.0f} s", flush=True)
        m = Morvo(arbeit / "lauf", "seite_listen_bench", laufwerke={"C": arbeit / "lauf" / "heim", "D": daten})
        try:
            m.bereit(60)
            m.durchsuchen("D", 600)

            m.klick(m.css('#reiter [data-reiter="dateien"]')[0])
            warte(lambda: m.js("return seite.Z.dateien.length") == 1000, 120, "the largest files")
            n = m.js("return seite.Z.dateien.length")
            bericht("largest files: one redraw, scrolling 3 rows a step",
                    zeiten(m, ZEICHNEN, "dateiliste", "dateienListe", n, 3), 4)
            bericht("largest files: one redraw, jumping", zeiten(m, ZEICHNEN, "dateiliste", "dateienListe", n, 0))

            m.klick(m.css('#reiter [data-reiter="duplikate"]')[0])
            # The page offers 1 MB as its smallest minimum; the groups here are smaller files.
            m.treiber.execute_async_script(
                "seite.rufe('duplikate_starten', { min: 1 }).then(arguments[0], arguments[0]);")
            suche = time.monotonic()
            warte(lambda: m.js("return seite.Z.dup !== null && seite.Z.dup.gruppen.length") == a.gruppen, 600, "the groups")
            print(f"duplicate search and loading of {a.gruppen:,} groups: {time.monotonic() - suche:.1f} s", flush=True)
            n = m.js("return seite.Z.dupSicht.length")
            bericht("duplicates: one redraw, scrolling 3 rows a step", zeiten(m, ZEICHNEN, "dup-liste", "dupListe", n, 3), 4)
            bericht("duplicates: one redraw, jumping", zeiten(m, ZEICHNEN, "dup-liste", "dupListe", n, 0))
            bericht("duplicates: keep rule over every group", zeiten(m, """
                const t = [];
                for (const regel of ['alt', 'neu', 'kurz', 'alt', 'neu', 'kurz', 'alt', 'neu', 'kurz', 'alt', 'neu', 'kurz']) {
                  document.getElementById('dup-regel').value = regel;
                  const a = performance.now();
                  seite.dupVorschlag();
                  t.push(performance.now() - a);
                }
                return t;"""), 50)
            bericht("duplicates: one progress event (page side)", zeiten(m, """
                seite.dupAnsicht('dup-laeuft');
                const t = [];
                for (let stapel = 0; stapel < 30; stapel++) {
                  const a = performance.now();
                  for (let i = 0; i < 100; i++) {
                    seite.dupEreignis({ payload: { art: 'fortschritt', stufe: 1 + (i % 2), erledigt: i * 400, gesamt: 40000 } });
                    void document.getElementById('dup-stand').offsetWidth;
                  }
                  t.push((performance.now() - a) / 100);
                }
                seite.dupAnsicht('dup-ergebnis');
                return t;"""))
            assert m.fehler() == [], m.fehler()
        finally:
            m.ende()
    finally:
        shutil.rmtree(arbeit, ignore_errors=True)


if __name__ == "__main__":
    main()
