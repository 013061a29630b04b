"""The context menu of the tree's rows: show in the file manager, open with the desktop's
application, copy the path, zoom the treemap, delete; placing and closing."""

import pytest
from selenium.webdriver.common.keys import Keys

import baeume
from conftest import warte
from ordnertafel import gewaehlt, klicke, pfeil, ruhe, starten, warte_auf_zeile, zeile
from schreibtisch import Sitzungsbus, geoeffnet, standard_anwendung, zwischenablage


@pytest.fixture
def daten(ordner):
    daten = baeume.beispiel(ordner / "daten")
    baeume.datei(daten / "programme" / "werkzeug.exe", 300 << 10)
    baeume.datei(daten / "rechner.exe", 100 << 10)
    return daten


@pytest.fixture
def bus(ordner):
    bus = Sitzungsbus(ordner)
    yield bus
    bus.ende()


# the folder "programme" is where programs are installed, so it is protected
PROGRAMME = {"ProgramFiles": "D:\\programme"}


def menue_oeffnen(m, name):
    klicke(m, lambda: zeile(m, name), lambda a, e: a.context_click(e))
    warte(lambda: m.sichtbar("menue"), was="the menu")
    return punkte(m)


def punkte(m):
    return [(b.get_attribute("data-m"), b.text, b.get_attribute("disabled") == "true") for b in m.css("#menue button")]


def waehle(m, aktion):
    m.klick(m.css(f'#menue [data-m="{aktion}"]')[0])
    warte(lambda: not m.sichtbar("menue"), was="the menu closed")


def test_jeder_punkt_tut_was_er_sagt(morvo, ordner, daten, bus):
    protokoll = standard_anwendung(ordner / "lauf" / "heim" / "data", ordner / "lauf" / "heim" / "config", ordner)
    m = starten(morvo, daten, umgebung={**PROGRAMME, "DBUS_SESSION_BUS_ADDRESS": bus.adresse}, heim="lauf")

    assert menue_oeffnen(m, "zahlen.zip") == [
        ("zeigen", "Im Explorer zeigen", False), ("oeffnen", "Öffnen", False),
        ("pfad", "Pfad kopieren", False), ("weg", "In den Papierkorb …", False)]
    assert m.js("return document.activeElement.dataset.m") == "zeigen"
    m.bild("menue-hell")
    waehle(m, "zeigen")
    assert bus.gezeigt() == [(daten / "zahlen.zip").as_uri()]

    assert [p[0] for p in menue_oeffnen(m, "filme")] == ["zeigen", "oeffnen", "pfad", "kachel", "weg"]
    waehle(m, "oeffnen")
    assert geoeffnet(protokoll) == [str(daten / "filme")]

    menue_oeffnen(m, "zahlen.zip")
    waehle(m, "pfad")
    warte(lambda: m.text("meldung") == "Pfad kopiert.", was=f"the toast of the copied path: {m.text('meldung')}")
    assert zwischenablage(m.anzeige.name) == "D:\\zahlen.zip"

    menue_oeffnen(m, "bilder")
    waehle(m, "kachel")
    warte(lambda: m.text("krumen") == "D:\\ › bilder", was="the treemap of bilder")

    # the menu acts on its own row, whatever else is selected
    klicke(m, lambda: zeile(m, "alt.txt"))
    klicke(m, lambda: zeile(m, "texte"), lambda a, e: a.key_down(Keys.CONTROL).click(e).key_up(Keys.CONTROL))
    menue_oeffnen(m, "texte")
    assert gewaehlt(m) == ["texte", "alt.txt"]
    waehle(m, "weg")
    warte(lambda: m.sichtbar("schleier"), was="the dialog")
    assert m.text("dlg-titel") == "„texte“ in den Papierkorb legen?"
    m.klick("dlg-ja")
    warte(lambda: not (daten / "texte").exists(), was="the folder moved")
    assert (daten / "alt.txt").exists()


def test_geschuetztes_und_programme(morvo, daten):
    m = starten(morvo, daten, umgebung=PROGRAMME)
    punkte_geschuetzt = menue_oeffnen(m, "programme")
    assert punkte_geschuetzt[-1] == ("weg", "In den Papierkorb …", True)
    weg = m.css('#menue [data-m="weg"]')[0]
    assert weg.get_attribute("title") == "Gehört zu einem installierten Programm – bitte über Windows deinstallieren"
    m.tasten(Keys.ESCAPE)
    warte(lambda: not m.sichtbar("menue"), was="Escape closes the menu")
    # a program file is not offered to be opened
    assert [p[0] for p in menue_oeffnen(m, "rechner.exe")] == ["zeigen", "pfad", "weg"]
    m.klick("z-details")
    warte(lambda: not m.sichtbar("menue"), was="a press outside closes the menu")


def test_platz_am_unteren_fensterrand(morvo, ordner):
    daten = baeume.viele(ordner / "daten", 60)
    m = morvo(laufwerke={"D": daten})
    m.durchsuchen("D")
    warte(lambda: m.text("krumen") != "", was="the treemap")
    ruhe(m)
    klicke(m, lambda: pfeil(m, "viele"))
    warte_auf_zeile(m, "viel_00050.dat")
    # the lowest row in view, near the window's bottom edge
    unterste = lambda: m.js("""const b = document.getElementById('baum').getBoundingClientRect();
      return [...document.querySelectorAll('#baum-innen .zeile')].filter((z) => z.getBoundingClientRect().bottom <= b.bottom).pop()""")
    klicke(m, unterste, lambda a, e: a.context_click(e))
    warte(lambda: m.sichtbar("menue"), was="the menu")
    fenster = m.js("return [innerWidth, innerHeight]")
    zeiger = m.js("const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]", unterste())
    lage = m.js("const r = document.getElementById('menue').getBoundingClientRect(); return [r.left, r.top, r.bottom]")
    assert abs(lage[0] - zeiger[0]) <= 1
    assert lage[1] < zeiger[1] and abs(lage[2] - (fenster[1] - 6)) <= 1
