"""The check boxes of the flat lists show the selection after every click: the last copy of a
group, which the keep-one rule refuses, stays unticked, and the disabled box of a protected
row answers with the protection message as the rest of the row does."""

from selenium.webdriver.common.by import By
from selenium.webdriver.support.select import Select

from conftest import warte
from ordnertafel import klicke
from rest_hilfen import MIB, datei, tab_oeffnen

# Every drawn row: its name, folder, whether its box is ticked and whether the row is selected.
ZEILEN = """return [...document.querySelectorAll(arguments[0] + ' .zeile')]
    .sort((a, b) => a.offsetTop - b.offsetTop)
    .map((z) => [z.querySelector('.text').textContent, z.querySelector('.ort').textContent,
                 z.querySelector('input').checked, z.classList.contains('gewaehlt')])"""


def zeilen(m, liste):
    return m.js(ZEILEN, liste)


def stimmt(m, liste):
    """Every box shows whether its row is selected."""
    for name, ort, haken, gewaehlt in zeilen(m, liste):
        assert haken == gewaehlt, f"the box of {ort}\\{name} shows {haken}, the row is selected: {gewaehlt}"


def zeile(m, liste, ort):
    for z in m.css(liste + " .zeile"):
        if z.find_element(By.CLASS_NAME, "ort").get_attribute("textContent") == ort:
            return z
    raise AssertionError(f"no row in {ort}")


def haken(m, liste, ort):
    """Clicks the middle of the check box of the row whose folder is `ort`, where the pointer
    is, whatever element the page lets take the click there."""
    def kette(aktionen, z):
        dx, dy = m.js("""const z = arguments[0].getBoundingClientRect();
            const h = arguments[0].querySelector('input').getBoundingClientRect();
            return [h.left + h.width / 2 - (z.left + z.width / 2), h.top + h.height / 2 - (z.top + z.height / 2)]""", z)
        return aktionen.move_to_element_with_offset(z, int(dx), int(dy)).click()
    klicke(m, lambda: zeile(m, liste, ort), kette)


def meldung(m, text):
    warte(lambda: m.sichtbar("meldung") and m.text("meldung").startswith(text), 5, f"the toast {text!r}")


def test_haken_zeigen_die_auswahl(morvo, ordner):
    wurzel = ordner / "daten"
    for teil in ("x", "y"):
        datei(str(wurzel / teil / "kopie.bin"), 2 * MIB, b"K")
    datei(str(wurzel / "steamapps" / "kopie.bin"), 3 * MIB, b"S")
    m = morvo(laufwerke={"C": ordner / "lauf0" / "heim", "D": wurzel})
    m.durchsuchen("D")

    tab_oeffnen(m, "duplikate")
    Select(m.element("dup-min")).select_by_value("1048576")
    m.klick("dup-los")
    warte(lambda: len(zeilen(m, "#dup-liste")) == 2, 60, "the group of two copies")
    haken(m, "#dup-liste", "D:\\x")
    warte(lambda: m.text("a-text").startswith("„kopie.bin“ ausgewählt"), 5, "the first copy ticked")
    stimmt(m, "#dup-liste")
    # The last unticked copy: the rule refuses, and its box stays empty.
    haken(m, "#dup-liste", "D:\\y")
    meldung(m, "Eine Kopie bleibt immer.")
    stimmt(m, "#dup-liste")
    assert [z[2] for z in zeilen(m, "#dup-liste")] == [z[1] == "D:\\x" for z in zeilen(m, "#dup-liste")]
    haken(m, "#dup-liste", "D:\\x")  # unticking works from the box as well
    warte(lambda: m.text("a-text") == "Wähle aus, was weg kann.", 5, "the empty selection")
    stimmt(m, "#dup-liste")

    tab_oeffnen(m, "dateien")
    m.klick(m.element("f-alle"))
    warte(lambda: len(zeilen(m, "#dateiliste")) == 3, 10, "the three files, the protected one too")
    m.js("document.getElementById('meldung').classList.add('versteckt')")
    # The disabled box of the protected file answers as its row does, and ticks nothing.
    haken(m, "#dateiliste", "D:\\steamapps")
    meldung(m, "kopie.bin: ")
    stimmt(m, "#dateiliste")
    assert m.text("a-text") == "Wähle aus, was weg kann."
    haken(m, "#dateiliste", "D:\\y")
    warte(lambda: m.text("a-text").startswith("„kopie.bin“ ausgewählt"), 5, "the file ticked")
    stimmt(m, "#dateiliste")
