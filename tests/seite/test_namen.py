"""Names with characters Windows forbids (here "?", ":", "*", "<" and ">"), which the back end
gives in their private-use form: every place that shows a name or a path shows the character
itself, while the path copied and the entries deleted are the back end's own. Screenshots:
bilder/namen-<screen>.png."""

import subprocess
import urllib.parse

from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

from conftest import ABLEGEN, warte
from ordnertafel import auf_leinwand, kacheln, klicke, rufen, ruhe, zeile
from rest_hilfen import MIB, datei, foto, groesse_text, im_papierkorb, tab_oeffnen
from schreibtisch import zwischenablage

ORDNER = "Frage?"
DATEI = "um 10:30 *.txt"
KOPIE = "Kopie <2>"
# The private-use forms: U+F000 plus the character.
PRIVAT = str.maketrans({c: chr(0xF000 + ord(c)) for c in '"*:<>?\\|'})


def privat(text):
    return text.translate(PRIVAT)


def ohne_privat(texte):
    """The texts that still hold a private-use form."""
    return [t for t in texte if any(0xF001 <= ord(c) <= 0xF07F for c in t)]


# Every text the page shows in the result screen, its tooltips and accessible labels included.
SICHTBAR = """const texte = [document.getElementById('kziel').textContent, document.getElementById('ergebnis').innerText];
    for (const e of document.querySelectorAll('#ergebnis [title], #ergebnis [aria-label]'))
      texte.push(e.getAttribute('title') || '', e.getAttribute('aria-label') || '');
    return texte"""

# Records every text the canvas draws, so that the treemap's labels can be read.
MALEN = """window.__gemalt = [];
    const malen = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
      window.__gemalt.push(String(text));
      return malen.call(this, text, ...rest);
    };"""


def ablegen(m, pfad):
    """Drops the folder onto the window as a file manager does, its URI escaped."""
    uri = "file://" + urllib.parse.quote(str(pfad))
    subprocess.run([ABLEGEN, m.anzeige.name, "Morvo", "300", "300", uri], check=True, timeout=30)


def dateizeilen(m, liste):
    """(name, its tooltip, the box's label, folder, the folder's tooltip) of the drawn rows."""
    return m.js("""return [...document.querySelectorAll(arguments[0] + ' .zeile')].map((z) => [
        z.querySelector('.text').textContent, z.querySelector('.text').title, z.querySelector('input').ariaLabel,
        z.querySelector('.ort').textContent, z.querySelector('.ort').title])""", liste)


def test_namen_zeigen_ihre_zeichen(morvo, ordner):
    wurzel = ordner / "daten"
    oben = wurzel / ORDNER
    datei(str(oben / DATEI), 3 * MIB, b"A")
    datei(str(oben / KOPIE / DATEI), 3 * MIB, b"A")
    m = morvo(laufwerke={"C": ordner / "lauf0" / "heim", "D": wurzel})
    m.js(MALEN)
    ablegen(m, oben)
    m.warte_auf_seite("ergebnis", 60)
    warte(lambda: m.text("kziel") != "", 20, "the summary")
    warte(lambda: len(m.css("#baum-innen .zeile")) == 3, 20, "the tree")
    warte(lambda: m.text("krumen") != "", 20, "the treemap")
    ruhe(m)

    ziel = "D:\\" + ORDNER
    assert m.text("kziel") == ziel
    assert m.text("z-ort") == "in " + ziel
    baum = m.js("return [...document.querySelectorAll('#baum-innen .text')].map((e) => [e.textContent, e.title])")
    assert baum == [[ziel, ziel], [KOPIE, KOPIE], [DATEI, DATEI]]
    assert m.text("krumen") == ziel
    gemalt = m.js("return window.__gemalt")
    assert DATEI in gemalt and KOPIE in gemalt, gemalt
    assert ohne_privat(gemalt) == []

    # The tooltip of the file's tile.
    alle = kacheln(m)
    kachel = next(k for k in alle["kacheln"] if alle["namen"].get(str(k["id"])) == privat(DATEI) and not k["ordner"]
                  and k["tiefe"] == 1)
    auf_leinwand(m, kachel["x"] + kachel["w"] / 2, kachel["y"] + kachel["h"] / 2)
    warte(lambda: m.sichtbar("tipp") and m.text("tipp").startswith(DATEI), 5, "the tooltip")
    assert ziel in m.text("tipp")
    foto(m, "namen-ordner")
    assert ohne_privat(m.js(SICHTBAR) + [m.text("tipp")]) == []

    # The copied path is the back end's, with the private-use forms.
    roh = rufen(m, "pfad", {"id": kachel["id"]})
    assert roh == "D:\\" + privat(ORDNER) + "\\" + privat(DATEI)
    klicke(m, lambda: zeile(m, DATEI), lambda a, e: a.context_click(e))
    warte(lambda: m.sichtbar("menue"), 5, "the menu")
    m.klick(m.css('#menue [data-m="pfad"]')[0])
    warte(lambda: m.sichtbar("meldung"), 5, "the toast")
    assert zwischenablage(m.anzeige.name) == roh

    tab_oeffnen(m, "duplikate")
    Select(m.element("dup-min")).select_by_value("1048576")
    m.klick("dup-los")
    warte(lambda: m.sichtbar("dup-ergebnis"), 60, "the duplicates")
    assert m.js("return document.querySelector('#dup-liste-innen .gruppenkopf .klein').textContent") == DATEI
    assert sorted(dateizeilen(m, "#dup-liste")) == [
        [DATEI, DATEI, DATEI, ziel, ziel], [DATEI, DATEI, DATEI, ziel + "\\" + KOPIE, ziel + "\\" + KOPIE]]
    foto(m, "namen-duplikate")
    assert ohne_privat(m.js(SICHTBAR)) == []

    tab_oeffnen(m, "dateien")
    warte(lambda: len(dateizeilen(m, "#dateiliste")) == 2, 10, "the largest files")
    klicke(m, lambda: m.js("""return [...document.querySelectorAll('#dateiliste-innen .zeile')]
        .find((z) => z.querySelector('.ort').textContent === arguments[0])""", ziel))
    warte(lambda: m.text("a-text") == f"„{DATEI}“ ausgewählt · {groesse_text(3 * MIB)}", 5, "the footer")
    m.element("dateiliste").send_keys(Keys.DELETE)
    warte(lambda: m.sichtbar("schleier"), 10, "the confirmation")
    assert m.text("dlg-titel") == f"„{DATEI}“ in den Papierkorb legen?"
    assert ziel in m.text("dlg-inhalt")
    foto(m, "namen-dialog")
    assert ohne_privat([m.text("dlg-titel"), m.text("dlg-inhalt")]) == []

    # The deletion reaches the entry the back end named, and its toast shows the name.
    m.klick("dlg-ja")
    warte(lambda: "liegt jetzt im Papierkorb" in m.text("meldung"), 20, "the outcome")
    assert m.text("meldung").startswith(f"„{DATEI}“ ({groesse_text(3 * MIB)})")
    assert not (oben / DATEI).exists() and (oben / KOPIE / DATEI).exists()
    assert im_papierkorb(str(m.heim / "data")) == [DATEI]
    foto(m, "namen-meldung")
