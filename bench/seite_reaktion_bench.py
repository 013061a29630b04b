#!/usr/bin/python3
"""What a user waits for on a large tree in the real web view of the release build: the first
opening of the largest files after the scan, a click on a kind chip and on the age filter there,
and a zoom of the treemap into a folder of 100,000 files and back to the root, each timed with
performance.now() in the page from the call to the drawn result (the command's round trip alone
beside it). The tree is 100 x 100 folders of `--dateien` files and one folder of 100,000 files
(sparse files, made in a temporary folder), or the scan of `--ordner`.

  bench/seite_reaktion_bench.py [--dateien 100] [--ordner /path] [--laeufe 9]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

WURZEL = Path(__file__).resolve().parents[1]
os.environ.setdefault("MORVO_BAU", str(WURZEL / "build" / "release"))
sys.path.insert(0, str(WURZEL / "tests" / "seite"))

from conftest import Morvo, warte  # noqa: E402

GROSSER_ORDNER = "hunderttausend"


def baum_erzeugen(wurzel, dateien):
    def gruppe(a):
        for b in range(100):
            ordner = wurzel / f"gruppe_{a}" / f"ordner_{b}"
            ordner.mkdir(parents=True)
            for c in range(dateien):
                with open(ordner / f"datei_{c}.dat", "wb") as f:
                    f.truncate((a * 7919 + b * 104729 + c * 1299709) % 200_000)

    def gross(teil):
        for c in range(teil, 100_000, 8):
            with open(wurzel / GROSSER_ORDNER / f"klein_{c}.dat", "wb") as f:
                f.truncate(1 + (c * 1299709) % 1_000_000)

    (wurzel / GROSSER_ORDNER).mkdir(parents=True)
    with ThreadPoolExecutor(8) as helfer:
        list(helfer.map(gruppe, range(100)))
        list(helfer.map(gross, range(8)))


# `laeufe` times: the command's round trip alone, then the page's whole reaction (its own call,
# the answer's decoding and the drawing): [reaction ms, round trip ms] per run.
DATEIEN = """
const [art, alt, laeufe, fertig] = arguments;
const { Z, $, rufe, dateienLaden } = seite;
(async () => {
  const t = [];
  for (let i = 0; i < laeufe; i++) {
    Z.dateiArt = art;
    $("f-alt").checked = alt;
    const a = performance.now();
    await rufe("groesste", { art: art || null, alt, alle: $("f-alle").checked });
    const b = performance.now();
    await dateienLaden();
    void $("dateiliste").offsetHeight;
    t.push([performance.now() - b, b - a]);
  }
  fertig(t);
})();
"""

# The first opening of the largest files after the scan, from the click on the tab to the drawn
# list (the file index is made then): [ms].
OEFFNEN = """
const [fertig] = arguments;
const a = performance.now();
document.querySelector('#reiter [data-reiter="dateien"]').click();
(function gezeigt() {
  if (seite.Z.dateien.length === 0) return setTimeout(gezeigt, 1);
  void document.getElementById("dateiliste").offsetHeight;
  fertig(performance.now() - a);
})();
"""

KACHELN = """
const [id, laeufe, fertig] = arguments;
const { Z, $, rufe, kachelnLaden } = seite;
(async () => {
  const flaeche = $("kachel-flaeche"), t = [];
  for (let i = 0; i < laeufe; i++) {
    const a = performance.now();
    await rufe("kacheln", { id, breite: flaeche.clientWidth, hoehe: flaeche.clientHeight });
    const b = performance.now();
    Z.kachelWurzel = id;
    await kachelnLaden();
    void flaeche.offsetHeight;
    t.push([performance.now() - b, b - a]);
  }
  fertig(t);
})();
"""


def bericht(name, laeufe, ziel=100):
    gesamt = statistics.median(t for t, _ in laeufe)
    hin = statistics.median(r for _, r in laeufe)
    print(f"{name:<36} reaction {gesamt:6.1f} ms (best {min(t for t, _ in laeufe):6.1f}), "
          f"the command's round trip alone {hin:6.1f} ms   (target < {ziel} ms: "
          f"{'met' if gesamt < ziel else 'missed'})", flush=True)


def main():
    argumente = argparse.ArgumentParser()
    argumente.add_argument("--dateien", type=int, default=100)
    argumente.add_argument("--ordner", default=None)
    argumente.add_argument("--laeufe", type=int, default=9)
    a = argumente.parse_args()

    arbeit = Path(tempfile.mkdtemp(prefix="morvo-reaktion-bench-"))
    try:
        daten = Path(a.ordner) if a.ordner else arbeit / "daten"
        if not a.ordner:
            beginn = time.monotonic()
            baum_erzeugen(daten, a.dateien)
            print(f"tree of {100 * 100 * a.dateien + 100_000:,} files made in {time.monotonic() - beginn:.0f} s",
                  flush=True)
        m = Morvo(arbeit / "lauf", "seite_reaktion_bench", laufwerke={"C": arbeit / "lauf" / "heim", "D": daten})
        try:
            m.treiber.set_script_timeout(600)
            m.bereit(60)
            try:  # as large as the X server's screen, for a treemap of about full size
                m.treiber.set_window_rect(x=0, y=0, width=1600, height=1000)
            except Exception as fehler:  # noqa: BLE001  (the figures then say the smaller area)
                print(f"window size unchanged: {fehler}", flush=True)
            beginn = time.monotonic()
            m.durchsuchen("D", 1800)
            print(f"scan in the window: {time.monotonic() - beginn:.1f} s, {m.text('z-groesse')}", flush=True)

            oeffnen = m.treiber.execute_async_script(OEFFNEN)
            print(f"{'largest files, first opening':<36} reaction {oeffnen:6.1f} ms   (target < 100 ms: "
                  f"{'met' if oeffnen < 100 else 'missed'})", flush=True)
            # The first call makes the index by age: the click waits for it and then for the drawing.
            erster = m.treiber.execute_async_script(DATEIEN, "", True, 1)
            bericht("largest files, first age filter", [[t + r, r] for t, r in erster])
            bericht("largest files, all kinds", m.treiber.execute_async_script(DATEIEN, "", False, a.laeufe))
            bericht("largest files, age filter on", m.treiber.execute_async_script(DATEIEN, "", True, a.laeufe))
            bericht("largest files, chip 'sonst'", m.treiber.execute_async_script(DATEIEN, "sonst", False, a.laeufe))

            m.klick(m.css('#reiter [data-reiter="ordner"]')[0])
            warte(lambda: m.js("return seite.Z.kacheln !== null && seite.Z.kacheln.kacheln.length > 0"), 120, "the treemap")
            print("treemap area: %d x %d" % tuple(m.js(
                "const f = document.getElementById('kachel-flaeche'); return [f.clientWidth, f.clientHeight];")))
            kinder = m.treiber.execute_async_script(
                "seite.rufe('kinder', { id: 0, sortierung: null }).then(arguments[0], arguments[0]);")["zeilen"]
            gross = [k["id"] for k in kinder if k["name"] == GROSSER_ORDNER]
            if gross:
                bericht(f"treemap zoom into {GROSSER_ORDNER}",
                        m.treiber.execute_async_script(KACHELN, gross[0], a.laeufe))
            bericht("treemap back to the root", m.treiber.execute_async_script(KACHELN, 0, a.laeufe))
            assert m.fehler() == [], m.fehler()
        finally:
            m.ende()
    finally:
        shutil.rmtree(arbeit, ignore_errors=True)


if __name__ == "__main__":
    main()
