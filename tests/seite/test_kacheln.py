"""The treemap: drawn sharp at the device's density and in the style sheet's colours, linked
with the tree both ways, zoomed by double click and breadcrumbs, with a tooltip after a dwell."""

import time

import pytest
from selenium.webdriver.common.keys import Keys

import baeume
from conftest import warte
from ordnertafel import (auf_leinwand, farbe, fokus, gewaehlt, kacheln, klick_leinwand, leinwand, nah, pixel, rufen,
                         starten)

ARTEN = ["", "video", "bild", "musik", "archiv", "installation", "dokument", "programm", "sonst"]


def kachel(antwort, name):
    """The tile of the entry `name`, which is not a rest tile."""
    ids = [int(i) for i, n in antwort["namen"].items() if n == name]
    return next(k for k in antwort["kacheln"] if k["id"] in ids and not k["rest"])


def mitte(k):
    return k["x"] + k["w"] / 2, k["y"] + k["h"] / 2


def ueber(oben, unten, alpha):
    return tuple(round(o * alpha + u * (1 - alpha)) for o, u in zip(oben, unten))


@pytest.fixture
def daten(ordner):
    return baeume.beispiel(ordner / "daten")


def test_scharf_bei_doppelter_dichte_in_den_farben_des_stils(morvo, daten):
    m = starten(morvo, daten, umgebung={"GDK_SCALE": "2"})
    l = leinwand(m)
    assert l["dpr"] == 2
    assert (l["w"], l["h"]) == (round(l["cw"] * 2), round(l["ch"] * 2)) and l["w"] > 400
    antwort = kacheln(m)
    dateien = [k for k in antwort["kacheln"] if not k["ordner"] and not k["rest"] and k["w"] > 30 and k["h"] > 30]
    assert len(dateien) >= 8
    for k in dateien:
        # the middle of the domed tile is its kind colour under a faint white veil
        erwartet = farbe(m, "--a-" + ARTEN[k["art"]])
        assert nah(pixel(m, *mitte(k)), erwartet, 10), (antwort["namen"].get(str(k["id"])), pixel(m, *mitte(k)), erwartet)
    ordner = [k for k in antwort["kacheln"] if k["ordner"] and k["kopf"]]
    assert {antwort["namen"][str(k["id"])] for k in ordner} >= {"filme", "bilder", "texte"}
    streifen = ueber((43, 33, 24), farbe(m, "--a-ordner"), 0.07)
    for k in ordner:
        # the title strip at its right end, where no title reaches
        assert nah(pixel(m, k["x"] + k["w"] - 4, k["y"] + 4), streifen, 6)
    m.bild("ergebnis-kacheln-doppelt")


def test_klick_zeigt_im_baum_und_der_fokus_umrandet_die_kachel(morvo, daten):
    m = starten(morvo, daten)
    antwort = kacheln(m)
    urlaub, kurz = kachel(antwort, "urlaub.mp4"), kachel(antwort, "kurz.mkv")
    gold = farbe(m, "--gold")
    kante = lambda k: pixel(m, k["x"] + 1.5, k["y"] + k["h"] / 2)
    assert not nah(kante(urlaub), gold)
    klick_leinwand(m, *mitte(urlaub))
    warte(lambda: fokus(m) == "urlaub.mp4", was="the file revealed in the tree")
    assert gewaehlt(m) == ["urlaub.mp4"]
    assert m.js("return document.querySelector('#baum-innen .fokus').getBoundingClientRect().top") > 0
    warte(lambda: nah(kante(urlaub), gold), was="the gold outline")
    m.element("baum").send_keys(Keys.ARROW_DOWN)
    warte(lambda: fokus(m) == "kurz.mkv", was="the next row")
    warte(lambda: nah(kante(kurz), gold), was="the outline on the next tile")
    # the previous outline is gone: the tile shows its own edge again
    assert not nah(kante(urlaub), gold)
    gold_pixel = m.js("""
      const b = document.getElementById('kachel-bild'); const d = b.getContext('2d').getImageData(0, 0, b.width, b.height).data;
      let n = 0; for (let i = 0; i < d.length; i += 4) if (d[i] === arguments[0][0] && d[i+1] === arguments[0][1] && d[i+2] === arguments[0][2]) n++;
      return n;""", list(gold))
    # one 3 px frame around one tile, nothing more
    assert 0 < gold_pixel <= 2 * 3 * (kurz["w"] + kurz["h"]) + 40


def test_doppelklick_und_krumen_zoomen(morvo, daten):
    m = starten(morvo, daten)
    antwort = kacheln(m)
    bilder = kachel(antwort, "bilder")
    klick_leinwand(m, bilder["x"] + bilder["w"] - 8, bilder["y"] + 8, doppelt=True)
    warte(lambda: [b.text for b in m.css("#krumen button")] == ["D:\\", "bilder"], was="the zoom into bilder")
    assert m.text("krumen") == "D:\\ › bilder"
    assert fokus(m) == "bilder"
    innen = kacheln(m, bilder["id"])
    assert len(innen["kacheln"]) == 5
    k = innen["kacheln"][0]
    assert nah(pixel(m, *mitte(k)), farbe(m, "--a-bild"), 10)
    m.klick(m.css("#krumen button")[0])
    warte(lambda: m.text("krumen") == "D:\\", was="back to the scanned folder")
    assert nah(pixel(m, *mitte(kachel(antwort, "zahlen.zip"))), farbe(m, "--a-archiv"), 10)


def test_tooltip_nach_dem_verweilen_mit_einer_anfrage_je_kachel(morvo, daten):
    m = starten(morvo, daten)
    antwort = kacheln(m)
    urlaub, zahlen = kachel(antwort, "urlaub.mp4"), kachel(antwort, "zahlen.zip")
    m.wechsel_zaehlen("tipp")
    x, y = mitte(urlaub)
    for schritt in range(5):
        auf_leinwand(m, x + schritt * 3, y + schritt * 2)
    warte(lambda: m.sichtbar("tipp"), was="the tooltip")
    assert m.js("return document.querySelector('#tipp b').textContent") == "urlaub.mp4"
    assert m.text("tipp") == "urlaub.mp44,00 MB · VideosD:\\filme"
    assert m.js("return document.querySelector('#tipp .klein').textContent") == "D:\\filme"
    # five moves over one tile fill the tooltip once
    time.sleep(0.3)
    assert m.wechsel("tipp") == 1
    auf_leinwand(m, *mitte(zahlen))
    warte(lambda: m.js("return document.querySelector('#tipp b').textContent") == "zahlen.zip", was="the next tile")
    assert m.text("tipp").endswith("2,00 MB · ArchiveD:\\")
    assert m.wechsel("tipp") == 2
    m.klick("arten")
    warte(lambda: not m.sichtbar("tipp"), was="the tooltip hidden off the canvas")


def test_ausblenden_und_zeigen_bleibt_gespeichert(morvo, daten):
    m = starten(morvo, daten)
    zahlen = kachel(kacheln(m), "zahlen.zip")
    archiv = farbe(m, "--a-archiv")
    assert nah(pixel(m, *mitte(zahlen)), archiv, 10)
    m.klick("kachel-zu")
    warte(lambda: not m.sichtbar("kachel-spalte") and m.sichtbar("kachel-auf"), was="the treemap hidden")
    assert m.js("return localStorage.getItem('morvo.kachel')") == "false"
    # another client of the back end moves the archive away while the treemap is hidden
    assert rufen(m, "loeschen", {"ids": [zahlen["id"]], "duplikate": False})["entfernt"] == 1
    m.klick("kachel-auf")
    warte(lambda: not nah(pixel(m, *mitte(zahlen)), archiv, 10), was="the tiles asked anew and drawn")
    assert m.sichtbar("kachel-spalte") and m.js("return localStorage.getItem('morvo.kachel')") == "true"
