"""The folder tree: expanding and collapsing, the four orders, keyboard and range selection,
and a folder with more children than the back end sends."""

import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.keys import Keys

import baeume
from conftest import warte
from ordnertafel import fokus, gewaehlt, klicke, namen, pfeil, rufen, starten, warte_auf_zeile, zeile, zeile_daten, zeilen


@pytest.fixture
def beispiel(ordner):
    return baeume.beispiel(ordner / "daten")


def ruhig(m):
    """The list's scroll offset once it has stopped moving (the wheel scrolls smoothly)."""
    letzte = None
    while True:
        time.sleep(0.15)
        jetzt = m.js("return document.getElementById('baum').scrollTop")
        if jetzt == letzte:
            return jetzt
        letzte = jetzt


def ordner_id(m, name):
    return next(z["id"] for z in rufen(m, "kinder", {"id": 0, "sortierung": None})["zeilen"] if z["name"] == name)


def umschalt(m, *tasten):
    ActionChains(m.treiber).key_down(Keys.SHIFT).send_keys(*tasten).key_up(Keys.SHIFT).perform()


def test_auf_und_zu_fragt_einen_ordner_nur_einmal(morvo, beispiel):
    m = starten(morvo, beispiel)
    assert namen(m) == ["D:\\", "filme", "bilder", "zahlen.zip", "texte", "alt.txt"]
    wurzel = zeilen(m)[0]
    assert wurzel["pfeil"] == "▾" and zeilen(m)[1]["pfeil"] == "▸" and zeilen(m)[3]["pfeil"] == ""
    klicke(m, lambda: pfeil(m, "filme"))
    warte_auf_zeile(m, "urlaub.mp4")
    assert namen(m)[1:4] == ["filme", "urlaub.mp4", "kurz.mkv"]
    kind = zeilen(m)[2]
    assert kind["einzug"] == 8 + 2 * 18
    # 4 MiB of 6 MiB: the share with one decimal, the bar two thirds full
    assert kind["zellen"][1:3] == ["4,00 MB", "66,7 %"]
    klicke(m, lambda: pfeil(m, "filme"))
    warte(lambda: "urlaub.mp4" not in namen(m), was="the folder collapsed")
    # Meanwhile another client of the back end moves urlaub.mp4 away. A double click opens the
    # folder again from the page's cache, without asking: the file is still listed.
    film = next(z for z in rufen(m, "kinder", {"id": ordner_id(m, "filme"), "sortierung": None})["zeilen"]
                if z["name"] == "urlaub.mp4")
    assert rufen(m, "loeschen", {"ids": [film["id"]], "duplikate": False})["entfernt"] == 1
    klicke(m, lambda: zeile(m, "filme"), lambda a, e: a.double_click(e))
    warte_auf_zeile(m, "urlaub.mp4")
    assert namen(m)[1:4] == ["filme", "urlaub.mp4", "kurz.mkv"]
    # a double click on a file row changes nothing
    klicke(m, lambda: zeile(m, "alt.txt"), lambda a, e: a.double_click(e))
    assert namen(m)[1:4] == ["filme", "urlaub.mp4", "kurz.mkv"]
    assert m.element("baum").get_attribute("role") == "tree"
    assert zeile_daten(m, "filme")["offen"] == "true"


ORDNUNGEN = [
    ("name", ["bilder", "filme", "texte", "alt.txt", "zahlen.zip"]),
    ("dateien", ["bilder", "texte", "filme", "zahlen.zip", "alt.txt"]),
    ("zeit", ["filme", "texte", "zahlen.zip", "alt.txt", "bilder"]),
    ("groesse", ["filme", "bilder", "zahlen.zip", "texte", "alt.txt"]),
]


def test_ordnungen_durch_die_spaltenkoepfe_bleiben_ueber_den_neustart(morvo, beispiel):
    m = starten(morvo, beispiel, heim="lauf")
    for ordnung, erwartet in ORDNUNGEN:
        m.klick(m.css(f'#baum-spalte [data-sort="{ordnung}"]')[0])
        warte(lambda: namen(m)[1:] == erwartet, was=f"the order {ordnung}: {namen(m)}")
        an = [k.get_attribute("data-sort") for k in m.css("#baum-spalte .sk.an")]
        assert an == [ordnung]
    m.klick(m.css('#baum-spalte [data-sort="name"]')[0])
    warte(lambda: namen(m)[1:] == ORDNUNGEN[0][1], was="the order by name")
    # the expanded folders follow the order too
    klicke(m, lambda: pfeil(m, "texte"))
    warte_auf_zeile(m, "brief0.pdf")
    m.ende()

    m = starten(morvo, beispiel, heim="lauf")
    assert namen(m)[1:] == ORDNUNGEN[0][1]
    assert [k.get_attribute("data-sort") for k in m.css("#baum-spalte .sk.an")] == ["name"]


def test_tastatur_und_bereichsauswahl(morvo, beispiel):
    m = starten(morvo, beispiel)
    # right after the result the root carries the focus mark but is not selected
    assert fokus(m) == "D:\\" and gewaehlt(m) == []
    m.tasten(Keys.ARROW_DOWN)
    warte(lambda: gewaehlt(m) == ["filme"], was="the first child selected")
    m.tasten(Keys.ARROW_RIGHT)
    warte_auf_zeile(m, "urlaub.mp4")
    m.tasten(Keys.ARROW_RIGHT)
    warte(lambda: fokus(m) == "urlaub.mp4", was="the focus on the first child")
    m.tasten(Keys.ARROW_LEFT)
    warte(lambda: fokus(m) == "filme" and gewaehlt(m) == ["filme"], was="the focus back on the folder")
    umschalt(m, Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_DOWN)
    warte(lambda: gewaehlt(m) == ["filme", "urlaub.mp4", "kurz.mkv", "bilder"], was="a range of four rows")
    # Ctrl+click takes a row out and makes it the anchor; Shift+click then spans from there
    klicke(m, lambda: zeile(m, "kurz.mkv"), lambda a, e: a.key_down(Keys.CONTROL).click(e).key_up(Keys.CONTROL))
    warte(lambda: gewaehlt(m) == ["filme", "urlaub.mp4", "bilder"], was="the row taken out")
    klicke(m, lambda: zeile(m, "texte"), lambda a, e: a.key_down(Keys.SHIFT).click(e).key_up(Keys.SHIFT))
    warte(lambda: gewaehlt(m) == ["kurz.mkv", "bilder", "zahlen.zip", "texte"], was="a range from the anchor")
    m.tasten(Keys.END)
    warte(lambda: fokus(m) == "alt.txt" and gewaehlt(m) == ["alt.txt"], was="End")
    m.tasten(Keys.HOME)
    warte(lambda: gewaehlt(m) == ["D:\\"], was="Home selects the root alone")
    m.tasten(" ")
    warte(lambda: gewaehlt(m) == [], was="Space takes the root out")
    m.tasten(" ")
    warte(lambda: gewaehlt(m) == ["D:\\"], was="Space selects the root")
    assert m.text("a-text").startswith("D:\\: ")


def test_bereich_bleibt_in_den_zeilen_nach_dem_zuklappen(morvo, ordner):
    daten = baeume.viele(baeume.beispiel(ordner / "daten"), 30)
    m = starten(morvo, daten)
    assert namen(m)[-1] == "viele"
    klicke(m, lambda: pfeil(m, "viele"))
    warte_auf_zeile(m, "viel_00030.dat")
    # the anchor on the last of 37 rows, then the folder closes and 7 rows are left
    m.tasten(Keys.END)
    warte(lambda: fokus(m) == "viel_00001.dat", was="the last row")
    # Shift+Home scrolls back up and keeps the anchor where it was
    umschalt(m, Keys.HOME)
    warte(lambda: fokus(m) == "D:\\", was="the first row")
    klicke(m, lambda: pfeil(m, "viele"))
    warte(lambda: len(namen(m)) == 7, was="the folder closed")
    klicke(m, lambda: zeile(m, "filme"), lambda a, e: a.key_down(Keys.SHIFT).click(e).key_up(Keys.SHIFT))
    warte(lambda: gewaehlt(m) == ["filme", "bilder", "zahlen.zip", "texte", "alt.txt", "viele"],
          was=f"a range up to the last row: {gewaehlt(m)}")


def test_ordner_mit_2500_kindern_zeigt_die_mehr_zeile(morvo, ordner):
    daten = baeume.viele(ordner / "daten", 2500)
    m = morvo(laufwerke={"D": daten})
    m.durchsuchen("D")
    warte_auf_zeile(m, "viele")
    klicke(m, lambda: pfeil(m, "viele"))
    warte_auf_zeile(m, "viel_02500.dat")
    assert m.js("return document.getElementById('baum-innen').style.height") == f"{(2 + 2000 + 1) * 32}px"
    # only the rows in view and six more on each side are in the document, also while scrolling
    assert len(zeilen(m)) < 60
    for schritt in [96, 96, 320, -64, 2000, -96]:
        ActionChains(m.treiber).scroll_from_origin(ScrollOrigin.from_element(m.element("baum")), 0, schritt).perform()
        oben = ruhig(m)
        hoehe = m.js("return document.getElementById('baum').clientHeight")
        erwartet = list(range(max(0, oben // 32 - 6), min(2003, -(-(oben + hoehe) // 32) + 6)))
        warte(lambda: [z["i"] for z in zeilen(m)] == erwartet, was=f"the rows in view at {oben}: {[z['i'] for z in zeilen(m)]}")
        # root and folder first, then the files largest first
        assert all(z["name"] == f"viel_{2502 - z['i']:05d}.dat" for z in zeilen(m) if z["i"] >= 2)
    m.tasten(Keys.END)
    warte(lambda: zeilen(m)[-1]["mehr"], was="the more row drawn")
    mehr = zeilen(m)[-1]
    assert mehr["name"] == "… und 500 weitere (122 MB)"
    assert mehr["einzug"] == 8 + 2 * 18 + 22 and mehr["i"] is None
    # the 500 smallest by size, the last 500 by name
    m.klick(m.css('#baum-spalte [data-sort="name"]')[0])
    m.element("baum").click()
    m.tasten(Keys.HOME)
    warte(lambda: namen(m)[2] == "viel_00001.dat", was="the order by name")
    m.tasten(Keys.END)
    warte(lambda: zeilen(m)[-1]["mehr"] and zeilen(m)[-2]["name"] == "viel_02000.dat", was="the last 500 by name left out")
    assert zeilen(m)[-1]["name"] == "… und 500 weitere (1,07 GB)"
