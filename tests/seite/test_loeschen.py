"""The one delete flow, from the tree: the back end's check, the confirmation, the move into
the real freedesktop trash of the test's own data folder, the reload of every view."""

import shutil
import time
from pathlib import Path
from urllib.parse import unquote

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import baeume
from conftest import warte
from ordnertafel import gewaehlt, klicke, namen, pfeil, starten, warte_auf_zeile, zeile, zeile_daten


@pytest.fixture
def daten(ordner):
    daten = baeume.beispiel(ordner / "daten")
    (daten / "programme" / "werkzeug").mkdir(parents=True)
    baeume.datei(daten / "programme" / "werkzeug" / "werkzeug.exe", 300 << 10)
    return daten


# the folder "programme" is where programs are installed, so it is protected
PROGRAMME = {"ProgramFiles": "D:\\programme"}


def papierkorb(m):
    return Path(m.heim) / "data" / "Trash"


def im_papierkorb(m):
    """Name in the trash → the original path its .trashinfo records."""
    info = papierkorb(m) / "info"
    ergebnis = {}
    for datei in sorted(info.glob("*.trashinfo")) if info.exists() else []:
        zeilen = dict(z.split("=", 1) for z in datei.read_text().splitlines() if "=" in z)
        ergebnis[datei.stem] = unquote(zeilen["Path"])
    return ergebnis


def dialog(m):
    return {
        "offen": m.sichtbar("schleier"),
        "titel": m.text("dlg-titel"),
        "absaetze": [p.text for p in m.css("#dlg-inhalt p")],
        "listen": [[li.text for li in ul.find_elements("css selector", "li")] for ul in m.css("#dlg-inhalt ul")],
        "nein": m.sichtbar("dlg-nein"),
    }


def warte_auf_dialog(m):
    warte(lambda: m.sichtbar("schleier"), was="the dialog")
    return dialog(m)


def test_eine_datei_geht_in_den_papierkorb_und_kommt_zurueck(morvo, daten):
    m = starten(morvo, daten, umgebung=PROGRAMME)
    klicke(m, lambda: zeile(m, "zahlen.zip"))
    assert m.text("a-text") == "„zahlen.zip“ ausgewählt · 2,00 MB"
    m.tasten(Keys.DELETE)
    d = warte_auf_dialog(m)
    assert d["titel"] == "„zahlen.zip“ in den Papierkorb legen?"
    assert d["absaetze"] == [
        "2,00 MB kommen in den Papierkorb. Von dort kannst du alles jederzeit zurückholen.",
        "D:\\",
        "Frei wird der Platz erst, wenn du den Papierkorb leerst.",
    ]
    assert m.js("return document.activeElement.id") == "dlg-nein"
    assert m.element("dlg-ja").get_attribute("class") == "haupt"
    m.bild("loeschen-dialog-hell")
    m.klick("dlg-ja")
    warte(lambda: m.sichtbar("meldung") and "Papierkorb" in m.text("meldung"), was="the result toast")
    assert m.text("meldung") == ("„zahlen.zip“ (2,00 MB) liegt jetzt im Papierkorb. "
                                 "Frei wird der Platz, wenn du den Papierkorb leerst.")
    warte(lambda: "zahlen.zip" not in namen(m), was="the tree without the file")
    warte(lambda: m.text("z-groesse") == "10,8 MB", was=f"the new sum, not {m.text('z-groesse')}")
    assert m.text("a-text") == "Wähle aus, was weg kann."
    assert zeile_daten(m, "D:\\")["zellen"][1] == "10,8 MB"

    original = daten / "zahlen.zip"
    assert not original.exists()
    assert im_papierkorb(m) == {"zahlen.zip": str(original)}
    # restored as the desktop's trash restores it: back to the recorded path
    shutil.move(papierkorb(m) / "files" / "zahlen.zip", im_papierkorb(m)["zahlen.zip"])
    assert original.stat().st_size == 2 << 20


def test_ordner_und_datei_darin_zaehlen_einmal_und_abbrechen_bewegt_nichts(morvo, daten):
    m = starten(morvo, daten, umgebung=PROGRAMME)
    klicke(m, lambda: pfeil(m, "filme"))
    warte_auf_zeile(m, "urlaub.mp4")
    klicke(m, lambda: zeile(m, "filme"))
    klicke(m, lambda: zeile(m, "urlaub.mp4"), lambda a, e: a.key_down(Keys.CONTROL).click(e).key_up(Keys.CONTROL))
    assert gewaehlt(m) == ["filme", "urlaub.mp4"]
    assert m.text("a-text") == "„filme“ ausgewählt · 6,00 MB"
    m.klick("a-weg")
    d = warte_auf_dialog(m)
    assert d["titel"] == "„filme“ in den Papierkorb legen?"
    assert d["absaetze"][0] == "6,00 MB kommen in den Papierkorb. Von dort kannst du alles jederzeit zurückholen."
    m.klick("dlg-nein")
    warte(lambda: not m.sichtbar("schleier"), was="the dialog closed")
    m.klick("a-weg")
    warte_auf_dialog(m)
    m.tasten(Keys.ESCAPE)
    warte(lambda: not m.sichtbar("schleier"), was="the dialog closed by Escape")
    assert im_papierkorb(m) == {}
    assert (daten / "filme" / "urlaub.mp4").exists()
    assert gewaehlt(m) == ["filme", "urlaub.mp4"]


def test_geschuetztes_und_der_durchsuchte_ordner_bleiben_mit_grund(morvo, daten):
    m = starten(morvo, daten, umgebung=PROGRAMME)
    assert zeile_daten(m, "programme")["schloss"]
    # the scanned folder alone: nothing may go
    m.tasten(Keys.HOME)
    warte(lambda: gewaehlt(m) == ["D:\\"], was="the root selected")
    m.tasten(Keys.DELETE)
    d = warte_auf_dialog(m)
    assert d["titel"] == "In den Papierkorb legen?" and not d["nein"]
    assert d["absaetze"][0] == "Nichts davon darf Morvo in den Papierkorb legen."
    assert d["absaetze"][1] == "Bleibt, wo es ist:"
    assert d["listen"] == [["D:\\ – Wichtiger Grundordner – darin aufräumen ja, ihn selbst löschen nein"]]
    m.klick("dlg-ja")
    warte(lambda: not m.sichtbar("schleier"), was="the message closed")

    # a protected folder alone cannot even be offered
    klicke(m, lambda: zeile(m, "programme"))
    assert m.element("a-weg").get_attribute("disabled") == "true"
    assert m.text("a-text") == "programme: Gehört zu einem installierten Programm – bitte über Windows deinstallieren"
    # with a file beside it, the file goes and the folder stays, named with its reason
    klicke(m, lambda: zeile(m, "alt.txt"), lambda a, e: a.key_down(Keys.CONTROL).click(e).key_up(Keys.CONTROL))
    assert m.text("a-text") == "2 ausgewählt · 812 KB"
    m.klick("a-weg")
    d = warte_auf_dialog(m)
    assert d["titel"] == "„alt.txt“ in den Papierkorb legen?"
    assert d["listen"] == [["programme – Gehört zu einem installierten Programm – bitte über Windows deinstallieren"]]
    m.bild("loeschen-gesperrt-hell")
    m.klick("dlg-ja")
    warte(lambda: "alt.txt" not in namen(m), was="the file gone")
    assert im_papierkorb(m) == {"alt.txt": str(daten / "alt.txt")}
    assert (daten / "programme" / "werkzeug" / "werkzeug.exe").exists()


def test_doppelklick_und_gehaltene_taste_fragen_einmal(morvo, daten):
    m = starten(morvo, daten, umgebung=PROGRAMME)
    klicke(m, lambda: zeile(m, "texte"))
    # each question fills the dialog anew, so the fillings count the flows
    m.wechsel_zaehlen("dlg-inhalt")
    ActionChains(m.treiber).double_click(m.element("a-weg")).perform()
    warte_auf_dialog(m)
    time.sleep(0.5)
    assert m.wechsel("dlg-inhalt") == 1
    m.klick("dlg-nein")
    warte(lambda: not m.sichtbar("schleier"), was="the dialog closed")

    # a held key repeats its keydown
    m.element("baum").click()
    klicke(m, lambda: zeile(m, "texte"))
    kette = ActionChains(m.treiber)
    for _ in range(8):
        kette.key_down(Keys.DELETE)
    kette.key_up(Keys.DELETE).perform()
    warte_auf_dialog(m)
    time.sleep(0.5)
    assert m.wechsel("dlg-inhalt") == 2
    m.tasten(Keys.ENTER)  # the focus is on the cancel button
    warte(lambda: not m.sichtbar("schleier"), was="the dialog closed")
    assert im_papierkorb(m) == {}

    klicke(m, lambda: zeile(m, "texte"))
    m.tasten(Keys.DELETE)
    warte_auf_dialog(m)
    ActionChains(m.treiber).double_click(m.element("dlg-ja")).perform()
    warte(lambda: "texte" not in namen(m), was="the folder gone")
    time.sleep(0.5)
    assert m.wechsel("dlg-inhalt") == 3 and not m.sichtbar("schleier")
    assert m.text("meldung").startswith("„texte“ (1.024 KB) liegt jetzt im Papierkorb.")
    assert list(im_papierkorb(m)) == ["texte"]
