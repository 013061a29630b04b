"""Screenshots of the folder tab with tree and treemap, the context menu and the confirmation, in
both looks; the treemap is painted in the look's own colours."""

import pytest
from selenium.webdriver.common.keys import Keys

import baeume
from conftest import warte
from ordnertafel import farbe, kacheln, klicke, nah, pfeil, pixel, ruhe, warte_auf_zeile, zeile


def bild(m, name):
    """A screenshot once the page has painted two more frames."""
    m.treiber.execute_async_script("const f = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => f()))")
    m.bild(name)

# the video colour of each look, as the style sheet gives it
VIDEO = {"light": (0xB8, 0x87, 0x3A), "dark": (0xC9, 0xA0, 0x58)}


@pytest.mark.parametrize("look, aussehen", [("light", "hell"), ("dark", "dunkel")], ids=["hell", "dunkel"])
def test_ordnertafel_menue_und_dialog(morvo, ordner, look, aussehen):
    daten = baeume.viele(baeume.beispiel(ordner / "daten"), 40)
    m = morvo("--theme", look, laufwerke={"D": daten})
    m.durchsuchen("D")
    warte_auf_zeile(m, "filme")
    warte(lambda: m.text("krumen") != "", was="the treemap")
    ruhe(m)
    klicke(m, lambda: pfeil(m, "filme"))
    warte_auf_zeile(m, "urlaub.mp4")
    klicke(m, lambda: zeile(m, "urlaub.mp4"))
    antwort = kacheln(m)
    urlaub = next(k for k in antwort["kacheln"] if antwort["namen"].get(str(k["id"])) == "urlaub.mp4")
    assert farbe(m, "--a-video") == VIDEO[look]
    assert nah(pixel(m, urlaub["x"] + urlaub["w"] / 2, urlaub["y"] + urlaub["h"] / 2), VIDEO[look], 10)
    assert nah(pixel(m, urlaub["x"] + 1.5, urlaub["y"] + urlaub["h"] / 2), farbe(m, "--gold"))
    bild(m, f"ordner-{aussehen}")

    klicke(m, lambda: zeile(m, "filme"), lambda a, e: a.context_click(e))
    warte(lambda: m.sichtbar("menue"), was="the menu")
    bild(m, f"ordner-menue-{aussehen}")
    m.tasten(Keys.ESCAPE)

    klicke(m, lambda: zeile(m, "bilder"), lambda a, e: a.key_down(Keys.CONTROL).click(e).key_up(Keys.CONTROL))
    m.tasten(Keys.DELETE)
    warte(lambda: m.sichtbar("schleier"), was="the dialog")
    assert m.text("dlg-titel") == "In den Papierkorb legen?"
    bild(m, f"ordner-dialog-{aussehen}")
    m.tasten(Keys.ESCAPE)
    warte(lambda: not m.sichtbar("schleier"), was="the dialog closed")
