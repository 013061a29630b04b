"""The page of the release build under Xvfb, timed in the page with performance.now():
  - start: from starting morvo until the window is shown with the start page's drive cards drawn
    (outside: process start to the mapped window; inside: page load to the show call);
  - summary: from the event "fertig" to the drawn result summary after a scan of 1,000,000 entries;
  - progress: the page's cost per progress event of the scan screen, style and layout included.
Run by scripts/bench (MORVO_BAU is the release build folder)."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "seite"))
from conftest import PROGRAMM, Morvo, Xvfb, baum_anlegen, warte  # noqa: E402

RUNDEN = 5


def fenster_gezeigt(anzeige, prozess, sekunden=20):
    env = dict(os.environ, DISPLAY=anzeige)
    ende = time.monotonic() + sekunden
    while time.monotonic() < ende and prozess.poll() is None:
        if subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Morvo$"], env=env,
                          capture_output=True).stdout.strip():
            return True
        time.sleep(0.002)
    return False


def start_von_aussen(ordner):
    """Wall time from the program's start until its window is mapped (shown after the cards)."""
    zeiten = []
    for runde in range(RUNDEN):
        heim = ordner / f"aussen{runde}"
        for unter in ("config", "data", "cache", "tmp"):
            (heim / unter).mkdir(parents=True)
        anzeige = Xvfb()
        env = dict(os.environ, DISPLAY=anzeige.name, HOME=str(heim), XDG_CONFIG_HOME=str(heim / "config"),
                   XDG_DATA_HOME=str(heim / "data"), XDG_CACHE_HOME=str(heim / "cache"), TMPDIR=str(heim / "tmp"),
                   MORVO_LAUFWERKE=f"C={ordner}", NO_AT_BRIDGE="1", GDK_BACKEND="x11", GSETTINGS_BACKEND="memory")
        env.pop("MORVO_AUTOMATION", None)
        beginn = time.monotonic()
        prozess = subprocess.Popen([PROGRAMM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        gezeigt = fenster_gezeigt(anzeige.name, prozess)
        zeiten.append((time.monotonic() - beginn) * 1000 if gezeigt else float("nan"))
        prozess.terminate()
        prozess.wait()
        anzeige.ende()
    return zeiten


def start_in_der_seite(ordner):
    """performance.now() of the show call: page load, presets, texts, drive list, cards drawn."""
    zeiten = []
    for runde in range(RUNDEN):
        m = Morvo(ordner / f"innen{runde}", "bench", (), {"C": ordner})
        try:
            m.bereit()
            zeiten.append(m.js("return performance.getEntriesByName('morvo:gezeigt')[0].startTime"))
        finally:
            m.ende()
    return zeiten


MESSEN = """
window.__messung = [];
shell.event.listen("suche", (e) => {
  if (e.payload.art !== "fertig") return;
  const beginn = performance.now();
  const ziel = document.getElementById("z-groesse");
  const beobachter = new MutationObserver(() => {
    beobachter.disconnect();
    requestAnimationFrame(() => window.__messung.push(performance.now() - beginn));
  });
  beobachter.observe(ziel, { childList: true, characterData: true, subtree: true });
});
"""


def zusammenfassung(ordner, baum):
    m = Morvo(ordner / "gross", "bench", (), {"C": baum})
    try:
        m.bereit()
        m.js(MESSEN)
        m.klick(m.karte("C"))
        for runde in range(1, RUNDEN + 1):
            warte(lambda: len(m.js("return window.__messung")) >= runde, 300, "the summary")
            if runde < RUNDEN:
                m.klick("kneu")
        return m.js("return window.__messung")
    finally:
        m.ende()


FORTSCHRITT = """
const anzahl = arguments[0];
seite.zeigeSeite("laeuft");
// performance.now() is coarse in the web view (1 ms), so the events are timed in blocks of 100.
const zeiten = [];
let beginn = performance.now();
for (let i = 1; i <= anzahl; i++) {
  const d = { art: "fortschritt", nr: seite.Z.lauf, phase: "normal", dateien: 1000 * i, ordner: 10 * i, bytes: 123456789 * i,
              gelesen: 0, gesamt: 0, aktuell: "C:\\\\Projekte\\\\o" + i + "\\\\unterordner\\\\noch einer", sekunden: i / 8 };
  seite.sucheEreignis({ payload: d });
  void document.body.offsetHeight;
  if (i % 100 === 0) {
    zeiten.push((performance.now() - beginn) / 100);
    beginn = performance.now();
  }
}
return zeiten;
"""


def fortschritt(ordner):
    m = Morvo(ordner / "fortschritt", "bench", (), {"C": ordner})
    try:
        m.bereit()
        return m.js(FORTSCHRITT, 5000)
    finally:
        m.ende()


def bericht(name, zeiten, einheit="ms"):
    zeiten = [z for z in zeiten if z == z]
    print(f"{name}: median {statistics.median(zeiten):.2f} {einheit}, min {min(zeiten):.2f}, max {max(zeiten):.2f}"
          f" ({len(zeiten)} runs)")


def main():
    ordner = Path(tempfile.mkdtemp(prefix="morvo-seite-bench-"))
    baum = Path(tempfile.mkdtemp(prefix="morvo-seite-bench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None))
    try:
        bericht("start, process to shown window", start_von_aussen(ordner))
        bericht("start, page load to show call (in the page)", start_in_der_seite(ordner))
        anzahl = baum_anlegen(baum / "Projekte", ordner=1000, dateien=999, tiefe=1)
        print(f"tree: {anzahl + 1001:,} entries")
        bericht("summary, 'fertig' to drawn summary (1M entries)", zusammenfassung(ordner, baum))
        werte = [z * 1000 for z in fortschritt(ordner)]
        bericht("progress event, handler with style and layout (mean of blocks of 100)", werte, "µs")
    finally:
        shutil.rmtree(ordner, ignore_errors=True)
        shutil.rmtree(baum, ignore_errors=True)


if __name__ == "__main__":
    main()
