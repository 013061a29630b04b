"""Screenshots of the start page, the running scan and the result summary in both looks and both
languages (saved as bilder/<screen>-<look>-<language>.png in the build folder), with the colours
of known points checked against the palette, so that a page that draws nothing or the wrong
palette fails."""

import os
import shutil
import tempfile
from pathlib import Path

import pytest

from conftest import baum_anlegen, warte

PALETTE = {
    "hell": {"grund": "#f3ede2", "flaeche": "#fbf8f2", "flaeche2": "#ece4d5", "sand": "#efe5d2",
             "sand-tief": "#e4d6bc", "gold": "#cba34d", "bronze": "#8a6420"},
    "dunkel": {"grund": "#0d1118", "flaeche": "#141a24", "flaeche2": "#1a2130", "sand": "#2a3550",
               "sand-tief": "#1f2840", "gold": "#cba34d", "bronze": "#dcb963"},
}

RECHTECK = "const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]"


def farbe(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


@pytest.fixture(scope="module")
def baum():
    """The tree the pictures show."""
    pfad = Path(tempfile.mkdtemp(prefix="morvo-bilder-"))
    os.chmod(pfad, 0o755)
    baum_anlegen(pfad / "Projekte", ordner=8, dateien=12, tiefe=2, inhalt=b"b" * 20_000)
    (pfad / "Filme").mkdir()
    (pfad / "Filme" / "urlaub.mp4").write_bytes(b"v" * 3_000_000)
    yield pfad
    shutil.rmtree(pfad, ignore_errors=True)


# The scan stays on its screen for the picture: the folder Projekte/o1 is listed only afterwards.
HALT = "liste:Projekte/o1"


def punkt(m, auswahl, dx, dy):
    """A point inside the element: dx, dy from its left and top edge (negative: from right, bottom)."""
    links, oben, rechts, unten = m.js(RECHTECK, auswahl)
    return (int(links + dx) if dx >= 0 else int(rechts + dx)), (int(oben + dy) if dy >= 0 else int(unten + dy))


@pytest.mark.parametrize("aussehen", ["hell", "dunkel"])
@pytest.mark.parametrize("sprache", ["de", "en"])
def test_bildschirme(morvo, baum, spiegel, aussehen, sprache):
    p = PALETTE[aussehen]
    c = spiegel(baum, [HALT])
    m = morvo("--theme", "light" if aussehen == "hell" else "dark", "--lang", sprache, laufwerke={"C": c.pfad})
    assert m.js("return devicePixelRatio") == 1
    m.treiber.execute_async_script("document.fonts.ready.then(() => arguments[0]())")
    assert m.js("return [document.fonts.check('600 27px Jost'), document.fonts.check('14px Inter')]") == [True, True]

    bild = m.bild(f"start-{aussehen}-{sprache}")
    assert bild.getpixel((4, 600)) == farbe(p["grund"])
    assert bild.getpixel(punkt(m, "#laufwerke .karte", 40, 1)) == farbe(p["gold"])  # the card's top edge
    assert bild.getpixel(punkt(m, "#laufwerke .karte", 6, -6)) == farbe(p["flaeche"])
    assert bild.getpixel(punkt(m, "#laufwerke .lw-balken", -2, 3)) == farbe(p["flaeche2"])
    assert bild.getpixel(punkt(m, "#start .linie", 10, 1)) == farbe(p["gold"])
    kopf = bild.getpixel((600, 5))
    assert max(kopf) < 90, kopf  # the night-blue header

    m.klick(m.karte("C"))
    c.erreicht(HALT)
    warte(lambda: m.text("l-dateien") not in ("", "0"), 30, "a progress figure")
    knopf = punkt(m, "#l-abbrechen", 3, 3)
    bild = m.bild(f"laeuft-{aussehen}-{sprache}")
    c.weiter(HALT)
    assert bild.getpixel((4, 600)) == farbe(p["grund"])
    assert bild.getpixel(knopf) == farbe(p["flaeche"])

    m.warte_auf_seite("ergebnis", 120)
    warte(lambda: m.text("z-groesse") != "", 30, "the summary")
    m.js("document.activeElement.blur()")  # no focus ring in the picture
    bild = m.bild(f"ergebnis-{aussehen}-{sprache}")
    assert bild.getpixel((4, 60)) == farbe(p["grund"])
    assert bild.getpixel(punkt(m, '#reiter [aria-selected="true"]', 20, 1)) == farbe(p["gold"])
    assert bild.getpixel(punkt(m, '#reiter [aria-selected="true"]', 4, -3)) == farbe(p["flaeche"])
    assert bild.getpixel(punkt(m, '#reiter [data-reiter="dateien"]', 4, 4)) == farbe(p["sand"])
    assert bild.getpixel(punkt(m, "#z-platz", -1, 5)) == farbe(p["flaeche2"])  # the free part of the bar
    assert bild.getpixel(punkt(m, "#aktion", 4, -4)) == farbe(p["flaeche2"])
    titel = {"de": "Größte Dateien", "en": "Largest files"}[sprache]
    assert m.js("return document.querySelector('#reiter [data-reiter=\"dateien\"]').textContent") == titel
