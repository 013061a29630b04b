"""The kind chosen among the largest files stays across new results while the new result has
files of it; a new result without any shows all kinds rather than an empty list."""

from conftest import warte
from ordnertafel import klicke
from rest_hilfen import MIB, datei, tab_oeffnen


def chips(m):
    """(kind key, pressed) of every chip, in order."""
    return m.js("return [...document.querySelectorAll('#chips .chip')].map((c) => [c.dataset.art, c.getAttribute('aria-pressed')])")


def namen(m):
    return m.js("return [...document.querySelectorAll('#dateiliste-innen .text')].map((e) => e.textContent)")


def gedrueckt(m):
    return [a for a, an in chips(m) if an == "true"]


def test_gewaehlte_art_ohne_dateien_im_neuen_ergebnis(morvo, ordner):
    heim = ordner / "lauf0" / "heim"
    datei(str(heim / "Downloads" / "setup.exe"), 7 * MIB)
    datei(str(heim / "Downloads" / "liste.pdf"), 40_000)
    wurzel = ordner / "daten"
    datei(str(wurzel / "film.mp4"), 5 * MIB)
    datei(str(wurzel / "brief.pdf"), 30_000)
    m = morvo(laufwerke={"C": heim, "D": wurzel})
    m.durchsuchen("D")
    tab_oeffnen(m, "dateien")
    warte(lambda: namen(m) == ["film.mp4", "brief.pdf"], 10, "the two files")
    klicke(m, lambda: m.css('#chips .chip[data-art="video"]')[0])
    warte(lambda: namen(m) == ["film.mp4"], 10, "the videos")

    # Scanned again, the videos are still there: the kind stays chosen.
    m.klick("kneu")
    m.warte_auf_seite("ergebnis", 60)
    warte(lambda: m.sichtbar("p-dateien") and namen(m) == ["film.mp4"], 20, "the videos of the new result")
    assert gedrueckt(m) == ["video"]

    # The Downloads folder holds no video: its files show under all kinds.
    tab_oeffnen(m, "aufraeumen")
    m.gezeichnet("#auf-raster .auf-karte")
    m.klick(m.js("return document.querySelector(\"#auf-raster button[data-auf='dl']\")"))
    m.warte_auf_seite("ergebnis", 60)
    warte(lambda: m.text("kziel") == "C:\\Downloads" and m.sichtbar("p-dateien"), 20, "the Downloads folder")
    warte(lambda: namen(m) == ["setup.exe", "liste.pdf"], 20, "the files of the Downloads folder")
    assert gedrueckt(m) == [""]
    assert not m.sichtbar("dateien-leer")

    # Within one result the filters still narrow as chosen: a kind emptied by the age filter
    # leaves the list empty, and the chip of all kinds leads back.
    klicke(m, lambda: m.css('#chips .chip[data-art="dokument"]')[0])
    warte(lambda: namen(m) == ["liste.pdf"], 10, "the documents")
    m.klick(m.element("f-alt"))
    warte(lambda: m.sichtbar("dateien-leer"), 10, "the empty note")
    assert namen(m) == [] and gedrueckt(m) == []
