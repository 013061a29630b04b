"""The layout of the result screen at three window widths in both looks, checked where geometry
can tell a fault: the tree's row of further children and the size cells stay one line high, the
lists' empty notes stand in the middle of their panel, a long folder path keeps its ellipsis
clear of its letters, and the space bar's legend keeps every part. The screenshots land in
bilder/gestalt-<screen>-<width>-<look>.png."""

import pytest
from selenium.webdriver.common.keys import Keys

from conftest import warte
from ordnertafel import klicke, ruhe
from rest_hilfen import datei, foto, tab_oeffnen

BREITEN = [1920, 1280, 800]
ROHDATEN = 2600  # 2000 rows of them are listed, 600 stand in the row of further children
LANG = "Kunden/Müller und Söhne GmbH & Co. KG/Rechnungen und Belege 2023/Quartal 4 – Entwürfe und Korrekturen"


def baum(wurzel):
    """Drive D: a deep folder with more children than the tree lists, empty documents deep in
    long folder names, and an empty folder."""
    rohdaten = wurzel / "Projekte" / "Archiv 2019" / "Rohdaten"
    for k in range(ROHDATEN):
        datei(str(rohdaten / f"messung_{k:05}.dat"), 5_000_000 + 1000 * k)
    for name in ("Angebot.pdf", "Rechnung 17.pdf", "Mahnung.pdf"):
        datei(str(wurzel / LANG / name), 0)
    datei(str(wurzel / "Notiz.pdf"), 0)
    (wurzel / "Leer").mkdir()
    return wurzel


# The lines of an element's text: the rectangles of its contents, one line while their tops lie
# within a few pixels (a character from a fallback font sits a little higher or lower).
ZEILEN = """const r = document.createRange(); r.selectNodeContents(arguments[0]);
    const oben = [...r.getClientRects()].filter((q) => q.width > 0).map((q) => q.top).sort((a, b) => a - b);
    return oben.filter((y, i) => i === 0 || y - oben[i - 1] > 8).length"""

# The rectangle of an element's text, and of the element itself.
TEXT = """const r = document.createRange(); r.selectNodeContents(arguments[0]);
    const t = r.getBoundingClientRect(); const e = arguments[0].getBoundingClientRect();
    return {links: t.left, oben: t.top, rechts: t.right, unten: t.bottom,
            e: {links: e.left, oben: e.top, rechts: e.right, unten: e.bottom}}"""


def breite_setzen(m, breite):
    m.treiber.set_window_size(breite, 1080 if breite > 800 else 720)
    warte(lambda: m.js("return innerWidth") == breite, 10, f"the width {breite}")


def rechteck(m, auswahl):
    return m.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                "return {links: r.left, oben: r.top, rechts: r.right, unten: r.bottom}", auswahl)


def einzeilig(m, auswahl):
    """Every element of `auswahl` that shows text: its text on one line, inside a 32 px row."""
    elemente = m.css(auswahl)
    assert elemente, f"nothing drawn for {auswahl}"
    for e in elemente:
        if not m.js("return arguments[0].textContent.trim() !== '' && arguments[0].getClientRects().length > 0", e):
            continue
        text = m.js("return arguments[0].textContent", e)
        assert m.js(ZEILEN, e) == 1, f"{auswahl} {text!r} wraps"
        assert m.js("return arguments[0].getBoundingClientRect().height", e) <= 32, f"{auswahl} {text!r} too high"


def ellipse(m, schmal):
    """A folder longer than its cell shows the cell's own ellipsis at its left, a shorter one
    none, and the engine's ellipsis, which lands on a letter there, is off."""
    zellen = m.js("""return [...document.querySelectorAll('#dateiliste-innen .ort')].map((e) =>
        [e.textContent, e.scrollWidth > e.clientWidth, getComputedStyle(e, '::before').visibility,
         getComputedStyle(e).textOverflow])""")
    assert not all(lang for _, lang, _, _ in zellen), zellen
    assert any(lang for _, lang, _, _ in zellen) or not schmal, zellen
    for text, lang, sichtbar, ueberlauf in zellen:
        assert sichtbar == ("visible" if lang else "hidden"), (text, lang, sichtbar)
        assert ueberlauf == "clip", (text, ueberlauf)


def mittig(m, leer, tafel):
    """The note's text stands in the middle of the panel's room below its bars (where the list
    would be), and clear of the toast's place near the window's bottom."""
    text = m.js(TEXT, m.element(leer))
    t = rechteck(m, "#" + tafel)
    oben = m.js("""const l = document.getElementById(arguments[0]).parentElement.querySelector('.liste');
        return l.previousElementSibling.getBoundingClientRect().bottom""", leer)
    mitte_x = (text["links"] + text["rechts"]) / 2
    mitte_y = (text["oben"] + text["unten"]) / 2
    assert abs(mitte_x - (t["links"] + t["rechts"]) / 2) <= 2, (text, t)
    assert abs(mitte_y - (oben + t["unten"]) / 2) <= 2, (text, oben, t)
    assert text["unten"] < m.js("return innerHeight") - 120, "the note lies where the toast shows"


@pytest.mark.parametrize("aussehen", ["hell", "dunkel"])
def test_gestalt(morvo, ordner, aussehen):
    wurzel = baum(ordner / "daten")
    m = morvo("--theme", "light" if aussehen == "hell" else "dark",
              laufwerke={"C": ordner / "lauf0" / "heim", "D": wurzel})
    m.treiber.set_window_size(1920, 1080)
    m.durchsuchen("D")
    warte(lambda: m.css("#baum-innen .zeile"), 20, "the tree")
    ruhe(m)

    # Open the deep folder and put the focus on the row of its further children.
    for taste in (Keys.ARROW_DOWN, Keys.ARROW_RIGHT, Keys.ARROW_DOWN, Keys.ARROW_RIGHT, Keys.ARROW_DOWN,
                  Keys.ARROW_RIGHT):
        m.tasten(taste)
        ruhe(m, 0.2)
    warte(lambda: m.js("return [...document.querySelectorAll('#baum-innen .text')]"
                       ".some((t) => t.textContent.startsWith('messung_'))"), 20, "the children of Rohdaten")
    m.tasten(Keys.END)
    warte(lambda: m.css("#baum-innen .zeile.mehr"), 10, "the more row")
    m.js("document.activeElement.blur()")  # no focus ring in the pictures

    for breite in BREITEN:
        breite_setzen(m, breite)
        m.js("const b = document.getElementById('baum'); b.scrollTop = b.scrollHeight")
        ruhe(m)
        foto(m, f"gestalt-ordner-{breite}-{aussehen}")
        einzeilig(m, "#baum-innen .zeile.mehr .nm")
        assert m.js("const e = document.querySelector('#baum-innen .zeile.mehr .nm');"
                    "return e.scrollWidth <= e.clientWidth"), "the more row is cut"
        einzeilig(m, "#baum-innen .zeile .zahl")
        legende = m.element("z-legende")
        assert m.js("return arguments[0].scrollWidth <= arguments[0].clientWidth", legende), \
            f"the legend is cut at {breite} px: {legende.get_attribute('textContent')!r}"
        assert "frei" in legende.get_attribute("textContent")
    m.treiber.set_window_size(1920, 1080)

    # The empty documents deep in long folder names.
    tab_oeffnen(m, "dateien")
    warte(lambda: m.css('#chips .chip[data-art="dokument"]'), 10, "the chip of documents")
    klicke(m, lambda: m.css('#chips .chip[data-art="dokument"]')[0])
    warte(lambda: len(m.css("#dateiliste-innen .zeile")) == 4, 10, "the four documents")
    # A ticked row: the ellipsis of its folder wears the row's colour.
    klicke(m, lambda: m.js("return [...document.querySelectorAll('#dateiliste-innen .zeile')]"
                           ".find((z) => z.querySelector('.text').textContent === 'Mahnung.pdf')"))
    warte(lambda: m.css("#dateiliste-innen .zeile.gewaehlt"), 5, "the ticked row")
    for breite in BREITEN:
        breite_setzen(m, breite)
        ruhe(m)
        foto(m, f"gestalt-dateien-{breite}-{aussehen}")
        einzeilig(m, "#dateiliste-innen .zeile .zahl")
        einzeilig(m, "#dateiliste-innen .zeile .ort")
        einzeilig(m, "#chips .chip")
        ellipse(m, breite == 800)

    # Nothing unchanged for two years: the empty note.
    m.klick("f-alt")
    warte(lambda: m.sichtbar("dateien-leer"), 10, "the empty note")
    for breite in BREITEN:
        breite_setzen(m, breite)
        ruhe(m)
        foto(m, f"gestalt-dateien-leer-{breite}-{aussehen}")
        mittig(m, "dateien-leer", "p-dateien")

    # No duplicates: the empty note of the duplicates.
    tab_oeffnen(m, "duplikate")
    m.klick("dup-los")
    warte(lambda: m.sichtbar("dup-leer"), 60, "the empty result")
    for breite in BREITEN:
        breite_setzen(m, breite)
        ruhe(m)
        foto(m, f"gestalt-duplikate-leer-{breite}-{aussehen}")
        mittig(m, "dup-leer", "p-duplikate")
