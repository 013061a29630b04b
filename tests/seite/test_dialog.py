"""The modal dialog holds the page's input while it is open: the focus stays inside it, keys and
drops aimed at the page behind it do nothing, and whatever shows another screen answers it "no"
first; the back end refuses ids of a tree other than the one they were read from. When a dialog
or the context menu closes, the keyboard focus goes back to where it was."""

import time
from pathlib import Path
from urllib.parse import unquote

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

import baeume
from conftest import warte
from ordnertafel import fokus, gewaehlt, klicke, namen, rufen, ruhe, warte_auf_zeile, zeile


@pytest.fixture
def daten(ordner):
    return baeume.beispiel(ordner / "daten")


@pytest.fixture
def anders(ordner):
    """The other drive: other names in other places, so that an id of the first tree names some
    unrelated entry here."""
    anders = ordner / "anders"
    for k in range(12):
        baeume.datei(anders / f"fremd{k // 4}" / f"unbeteiligt{k}.bin", (k + 1) << 16)
    baeume.datei(anders / "liegen_lassen.iso", 3 << 20)
    return anders


def alle_dateien(wurzel):
    return sorted(str(p.relative_to(wurzel)) for p in Path(wurzel).rglob("*") if p.is_file())


def im_papierkorb(m):
    """Name in the trash → the original path its .trashinfo records."""
    info = Path(m.heim) / "data" / "Trash" / "info"
    ergebnis = {}
    for datei in sorted(info.glob("*.trashinfo")) if info.exists() else []:
        zeilen = dict(z.split("=", 1) for z in datei.read_text().splitlines() if "=" in z)
        ergebnis[datei.stem] = unquote(zeilen["Path"])
    return ergebnis


def zwei_laufwerke(morvo, daten, anders):
    """Drive D holds `daten`, drive E `anders`; D is scanned and its tree and treemap drawn."""
    m = morvo(laufwerke={"D": daten, "E": anders})
    m.durchsuchen("D")
    warte_auf_zeile(m, "filme")
    warte(lambda: m.text("krumen") != "", was="the treemap")
    ruhe(m)
    return m


def aktiv(m):
    """The id of the focused element, or its tag name when it has none."""
    return m.js("const a = document.activeElement; return a ? a.id || a.tagName.toLowerCase() : null")


def im_dialog(m):
    return m.js("return document.getElementById('schleier').contains(document.activeElement)")


def loeschen_fragen(m, name):
    """Selects the tree row `name` with a click and asks for its deletion with the Delete key."""
    klicke(m, lambda: zeile(m, name))
    m.tasten(Keys.DELETE)
    warte(lambda: m.sichtbar("schleier"), was="the dialog")
    assert m.text("dlg-titel") == f"„{name}“ in den Papierkorb legen?"


def test_tab_bleibt_im_dialog_auf_dem_weg_zu_einem_anderen_laufwerk(morvo, daten, anders):
    m = zwei_laufwerke(morvo, daten, anders)
    vorher_d, vorher_e = alle_dateien(daten), alle_dateien(anders)
    loeschen_fragen(m, "zahlen.zip")
    lauf = m.js("return seite.Z.lauf")
    alte_id = m.js("return [...seite.Z.wahl.ordner][0]")
    assert aktiv(m) == "dlg-nein"

    # The way the review took: Tab towards the header's "Other location", Enter, Tab to the other
    # drive's card, Enter, confirm. Tab and Shift+Tab only cycle the dialog's two buttons.
    gesehen = []
    for _ in range(15):
        m.tasten(Keys.TAB)
        gesehen.append(aktiv(m))
    assert gesehen == ["dlg-ja", "dlg-nein"] * 7 + ["dlg-ja"]
    zurueck = []
    for _ in range(3):
        ActionChains(m.treiber).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
        zurueck.append(aktiv(m))
    assert zurueck == ["dlg-nein", "dlg-ja", "dlg-nein"]
    # A focus put on the page behind the dialog goes back into it, and a key there does nothing.
    m.js("document.getElementById('kanders').focus()")
    assert im_dialog(m)
    m.js("document.getElementById('baum').focus()")
    assert im_dialog(m)
    m.tasten(Keys.ARROW_DOWN)
    assert gewaehlt(m) == ["zahlen.zip"] and m.sichtbar("schleier")

    # Whatever shows the start page answers the question "no" first: "Other location", pressed
    # as only a script can press it now.
    m.js("document.getElementById('kanders').click()")
    m.warte_auf_seite("start")
    assert not m.sichtbar("schleier")
    m.durchsuchen("E")
    warte(lambda: m.text("kziel") == "E:\\", was="the other drive's summary")
    assert not m.sichtbar("schleier")
    time.sleep(0.3)
    assert im_papierkorb(m) == {}

    # The back end's own line: the ids of D's tree are refused for E's, named by the scan's number;
    # without the number it behaves as before.
    assert m.js("return seite.Z.lauf") == lauf + 1
    assert rufen(m, "loeschen_pruefen", {"ids": [alte_id], "lauf": lauf}) == {"fehler": "anderer_baum"}
    assert rufen(m, "loeschen", {"ids": [alte_id], "duplikate": False, "lauf": lauf}) == {"fehler": "anderer_baum"}
    assert "ok" in rufen(m, "loeschen_pruefen", {"ids": [alte_id]})
    assert alle_dateien(daten) == vorher_d and alle_dateien(anders) == vorher_e
    assert im_papierkorb(m) == {}


def test_ein_abgelegter_ordner_wartet_nicht_auf_den_offenen_dialog(morvo, daten, anders):
    m = zwei_laufwerke(morvo, daten, anders)
    vorher_e = alle_dateien(anders)
    loeschen_fragen(m, "zahlen.zip")
    lauf = m.js("return seite.Z.lauf")
    # The test hears each drop after the page does.
    m.js("window.__abgelegt = 0; window.shell.event.listen('shell:drop', () => { window.__abgelegt += 1; })")
    m.ablegen(anders)
    warte(lambda: m.js("return window.__abgelegt") == 1, was="the drop")
    time.sleep(0.3)
    assert m.bildschirm() == "ergebnis" and m.text("kziel") == "D:\\"
    assert m.sichtbar("schleier") and im_dialog(m)
    assert m.js("return seite.Z.lauf") == lauf

    m.tasten(Keys.TAB)
    assert aktiv(m) == "dlg-ja"
    m.tasten(Keys.ENTER)
    warte(lambda: "zahlen.zip" not in namen(m), was="the file gone from the tree")
    assert m.text("meldung").startswith("„zahlen.zip“ (2,00 MB) liegt jetzt im Papierkorb.")
    assert im_papierkorb(m) == {"zahlen.zip": str(daten / "zahlen.zip")}
    assert alle_dateien(anders) == vorher_e

    # With the dialog closed, a drop scans again.
    m.ablegen(anders)
    warte(lambda: m.text("kziel") == "E:\\", 30, "the dropped drive's summary")
    assert m.js("return seite.Z.lauf") == lauf + 1


def test_der_fokus_kehrt_nach_menue_und_dialog_in_den_baum_zurueck(morvo, daten, anders):
    m = zwei_laufwerke(morvo, daten, anders)
    klicke(m, lambda: zeile(m, "filme"))
    assert aktiv(m) == "baum" and fokus(m) == "filme"

    # A row chosen with the pointer, the dialog opened with the Delete key: the focus mark is on
    # its default button.
    m.tasten(Keys.DELETE)
    warte(lambda: m.sichtbar("schleier"), was="the dialog")
    assert aktiv(m) == "dlg-nein"
    assert m.js("return document.activeElement.matches(':focus-visible')")
    m.bild("dialog-fokus-hell")
    m.tasten(Keys.ESCAPE)
    warte(lambda: not m.sichtbar("schleier"), was="the dialog closed")
    assert aktiv(m) == "baum"
    # Opened with the pointer, it shows none.
    m.klick("a-weg")
    warte(lambda: m.sichtbar("schleier"), was="the dialog")
    assert aktiv(m) == "dlg-nein"
    assert not m.js("return document.activeElement.matches(':focus-visible')")
    m.klick("dlg-nein")
    warte(lambda: not m.sichtbar("schleier"), was="the dialog closed")
    assert aktiv(m) == "a-weg"
    klicke(m, lambda: zeile(m, "filme"))

    # The context menu, closed by Escape: the tree takes the arrow keys at once.
    klicke(m, lambda: zeile(m, "bilder"), lambda a, e: a.context_click(e))
    warte(lambda: m.sichtbar("menue"), was="the menu")
    assert m.js("return document.activeElement.dataset.m") == "zeigen"
    m.tasten(Keys.ESCAPE)
    warte(lambda: not m.sichtbar("menue"), was="the menu closed")
    assert aktiv(m) == "baum"
    m.tasten(Keys.ARROW_DOWN)
    assert fokus(m) == "zahlen.zip"

    # An item chosen with the keyboard.
    klicke(m, lambda: zeile(m, "bilder"), lambda a, e: a.context_click(e))
    warte(lambda: m.sichtbar("menue"), was="the menu")
    m.tasten(Keys.TAB, Keys.TAB, Keys.TAB)
    assert m.js("return document.activeElement.dataset.m") == "kachel"
    m.tasten(Keys.ENTER)
    warte(lambda: m.text("krumen") == "D:\\ › bilder", was="the treemap of bilder")
    assert aktiv(m) == "baum"
    m.tasten(Keys.ARROW_UP)
    assert fokus(m) == "filme"

    # Cancelled with Escape or its button, a dialog hands the keys back to the tree.
    m.tasten(Keys.DELETE)
    warte(lambda: m.sichtbar("schleier"), was="the dialog")
    assert aktiv(m) == "dlg-nein"
    m.tasten(Keys.ESCAPE)
    warte(lambda: not m.sichtbar("schleier"), was="the dialog closed")
    assert aktiv(m) == "baum"
    m.tasten(Keys.ARROW_DOWN)
    assert fokus(m) == "bilder"

    m.tasten(Keys.DELETE)
    warte(lambda: m.sichtbar("schleier"), was="the dialog")
    m.tasten(Keys.ENTER)  # the cancel button
    warte(lambda: not m.sichtbar("schleier"), was="the dialog closed")
    assert aktiv(m) == "baum"
    m.tasten(Keys.ARROW_DOWN)
    assert fokus(m) == "zahlen.zip"

    # Confirmed: the tree is reloaded and still takes the keys.
    m.tasten(Keys.DELETE)
    warte(lambda: m.sichtbar("schleier"), was="the dialog")
    m.tasten(Keys.TAB, Keys.ENTER)
    warte(lambda: "zahlen.zip" not in namen(m), was="the file gone")
    assert aktiv(m) == "baum"
    m.tasten(Keys.HOME)
    assert fokus(m) == "D:\\"

    # A dialog asked for from the menu with the pointer: the focus goes back to the tree, where
    # it was before the menu opened.
    klicke(m, lambda: zeile(m, "texte"), lambda a, e: a.context_click(e))
    warte(lambda: m.sichtbar("menue"), was="the menu")
    m.klick(m.css('#menue [data-m="weg"]')[0])
    warte(lambda: m.sichtbar("schleier"), was="the dialog")
    m.klick("dlg-nein")
    warte(lambda: not m.sichtbar("schleier"), was="the dialog closed")
    assert aktiv(m) == "baum"
    m.tasten(Keys.ARROW_DOWN)
    assert fokus(m) == "alt.txt"
