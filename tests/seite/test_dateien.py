"""The largest files: kind chips with their sums, the age filter, protected files, ticking and
deleting into the real trash."""

import os
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import warte
from ordnertafel import klicke
from rest_hilfen import datei, foto, groesse_text, im_papierkorb, tab_oeffnen

# name below the scanned folder, size, kind, days since the last write
DATEIEN = [
    ("film.mp4", 3 * 2**20 + 123, "video", 1200),
    ("serie/folge.mkv", 2**20 + 5, "video", 10),
    ("lied.mp3", 5_000_000, "musik", 300),
    ("urlaub.jpg", 700_000, "bild", 900),
    ("fotos/strand.png", 300_001, "bild", 1),
    ("paket.zip", 2_000_000, "archiv", 5),
    ("akten/2019/brief.pdf", 50_000, "dokument", 800),
    ("notiz.xyz", 1234, "sonst", 0),
]


def daten(ordner):
    wurzel = ordner / "daten"
    for name, groesse, _, tage in DATEIEN:
        datei(str(wurzel / name), groesse, zeit_tage=tage)
    return wurzel


def chips(m):
    """(kind key, label, amount, pressed) of every chip, in order."""
    return m.js("""return [...document.querySelectorAll('#chips .chip')].map((c) =>
        [c.dataset.art, c.firstChild.nodeType === 3 ? c.firstChild.textContent : c.childNodes[1].textContent,
         c.querySelector('.z').textContent, c.getAttribute('aria-pressed')])""")


def zeilen(m):
    """(name, size text, folder text, ticked) of the drawn rows, top to bottom."""
    return m.js("""return [...document.querySelectorAll('#dateiliste-innen .zeile')]
        .sort((a, b) => a.offsetTop - b.offsetTop)
        .map((z) => [z.querySelector('.text').textContent, z.querySelector('.zahl').textContent,
                     z.querySelector('.ort').textContent, z.querySelector('input').checked])""")


def zeile(m, name):
    z = m.js("""return [...document.querySelectorAll('#dateiliste-innen .zeile')]
        .find((z) => z.querySelector('.text').textContent === arguments[0]) || null""", name)
    assert z is not None, f"no row {name}"
    return z


def chip(m, art):
    return m.css(f'#chips .chip[data-art="{art}"]')[0]


def geladen(m, erwartet):
    warte(lambda: [z[0] for z in zeilen(m)] == erwartet, 10, f"the rows {erwartet}")


def sortiert(auswahl):
    return [os.path.basename(n) for n, g, _, _ in sorted(auswahl, key=lambda d: -d[1])]


def test_chips_summen_und_altersfilter(morvo, ordner):
    wurzel = daten(ordner)
    m = morvo(laufwerke={"C": ordner / "lauf0" / "heim", "D": wurzel})
    m.durchsuchen("D")
    tab_oeffnen(m, "dateien")
    geladen(m, sortiert(DATEIEN))

    def erwartete_chips(auswahl, gedrueckt=""):
        summen = {}
        for _, groesse, art, _ in auswahl:
            summen[art] = summen.get(art, 0) + groesse
        namen = {"video": "Videos", "bild": "Bilder", "musik": "Musik", "archiv": "Archive",
                 "dokument": "Dokumente", "sonst": "Sonstiges"}
        reihe = [("", "Alle", sum(summen.values()))]
        reihe += [(a, namen[a], summen[a]) for a in ["video", "bild", "musik", "archiv", "installation",
                                                    "dokument", "programm", "sonst"] if a in summen]
        return [[a, n, groesse_text(g), "true" if a == gedrueckt else "false"] for a, n, g in reihe]

    assert chips(m) == erwartete_chips(DATEIEN)
    erste = zeilen(m)[0]
    assert erste == ["lied.mp3", groesse_text(5_000_000), "D:\\", False]
    assert ["folge.mkv", groesse_text(2**20 + 5), "D:\\serie", False] in zeilen(m)

    # A kind: only its files, the sums stay those of every kind.
    klicke(m, lambda: chip(m, "bild"))
    geladen(m, ["urlaub.jpg", "strand.png"])
    assert chips(m) == erwartete_chips(DATEIEN, "bild")

    # Unchanged for two years: the kind chosen keeps its chip only while it has old files.
    m.klick(m.element("f-alt"))
    alt = [d for d in DATEIEN if d[3] > 730]
    geladen(m, ["urlaub.jpg"])
    assert chips(m) == erwartete_chips(alt, "bild")
    klicke(m, lambda: chip(m, "video"))
    geladen(m, ["film.mp4"])
    assert not m.sichtbar("dateien-leer")
    m.klick(m.element("f-alt"))
    geladen(m, ["film.mp4", "folge.mkv"])
    klicke(m, lambda: chip(m, "musik"))
    geladen(m, ["lied.mp3"])
    m.klick(m.element("f-alt"))
    geladen(m, [])
    assert m.sichtbar("dateien-leer")
    assert m.text("dateien-leer") == "Keine Dateien für diesen Filter."
    assert [c[3] for c in chips(m)] == ["false"] * len(chips(m))
    klicke(m, lambda: chip(m, ""))
    geladen(m, sortiert(alt))
    foto(m, "dateien-alt")


def test_ankreuzen_behalten_und_loeschen(morvo, ordner):
    wurzel = daten(ordner)
    datei(str(wurzel / "steamapps" / "spiel.pak"), 9_000_000)
    m = morvo(laufwerke={"C": ordner / "lauf0" / "heim", "D": wurzel})
    papierkorb = str(m.heim / "data")
    m.durchsuchen("D")
    tab_oeffnen(m, "dateien")
    geladen(m, sortiert(DATEIEN))

    klicke(m, lambda: zeile(m, "lied.mp3"))
    klicke(m, lambda: zeile(m, "brief.pdf").find_element(By.TAG_NAME, "input"))
    assert [z[0] for z in zeilen(m) if z[3]] == ["lied.mp3", "brief.pdf"]
    assert m.text("a-text") == f"2 ausgewählt · {groesse_text(5_050_000)}"

    # A reload keeps what is still listed and drops the rest from the selection.
    klicke(m, lambda: chip(m, "musik"))
    geladen(m, ["lied.mp3"])
    assert zeilen(m)[0][3] is True
    assert m.text("a-text") == f"„lied.mp3“ ausgewählt · {groesse_text(5_000_000)}"
    klicke(m, lambda: chip(m, ""))
    geladen(m, sortiert(DATEIEN))
    assert [z[0] for z in zeilen(m) if z[3]] == ["lied.mp3"]

    # Protected files show only when asked for, and cannot be ticked.
    m.klick(m.element("f-alle"))
    geladen(m, ["spiel.pak"] + sortiert(DATEIEN))
    geschuetzt = zeile(m, "spiel.pak")
    assert geschuetzt.find_element(By.TAG_NAME, "input").get_attribute("disabled") is not None
    klicke(m, lambda: zeile(m, "spiel.pak"))
    warte(lambda: m.sichtbar("meldung") and m.text("meldung").startswith("spiel.pak: "), 5, "the protection toast")
    assert [z[0] for z in zeilen(m) if z[3]] == ["lied.mp3"]
    foto(m, "dateien-geschuetzt")

    # Deleting: the confirmation names the file, the file goes to the trash, the list follows.
    klicke(m, lambda: zeile(m, "paket.zip"))
    m.klick("a-weg")
    warte(lambda: m.sichtbar("schleier"), 10, "the confirmation")
    assert m.text("dlg-titel") == "In den Papierkorb legen?"
    foto(m, "dateien-loeschen")
    m.klick("dlg-ja")
    warte(lambda: "liegen jetzt im Papierkorb" in m.text("meldung"), 20, "the outcome")
    assert m.text("meldung").startswith(f"2 Einträge ({groesse_text(7_000_000)})")
    geladen(m, ["spiel.pak"] + sortiert([d for d in DATEIEN if d[0] not in ("lied.mp3", "paket.zip")]))
    assert not (wurzel / "lied.mp3").exists() and not (wurzel / "paket.zip").exists()
    assert im_papierkorb(papierkorb) == ["lied.mp3", "paket.zip"]
    assert m.text("a-text") == "Wähle aus, was weg kann."

    # The Delete key on the list starts the same flow; Escape cancels it with nothing moved.
    klicke(m, lambda: zeile(m, "notiz.xyz"))
    m.element("dateiliste").send_keys(Keys.DELETE)
    warte(lambda: m.sichtbar("schleier"), 10, "the confirmation")
    assert m.text("dlg-titel") == "„notiz.xyz“ in den Papierkorb legen?"
    m.tasten(Keys.ESCAPE)
    warte(lambda: not m.sichtbar("schleier"), 5, "the dialog to close")
    assert (wurzel / "notiz.xyz").exists()
    assert [z[0] for z in zeilen(m) if z[3]] == ["notiz.xyz"]


def test_lange_liste_zeichnet_nur_die_sichtbaren_zeilen(morvo, ordner):
    wurzel = ordner / "viele"
    groessen = {f"f{i:04}.dat": 5000 + 7 * i for i in range(1200)}
    for name, groesse in groessen.items():
        datei(str(wurzel / name[:3] / name), groesse)
    m = morvo(laufwerke={"C": ordner / "lauf0" / "heim", "D": wurzel})
    m.durchsuchen("D")
    tab_oeffnen(m, "dateien")
    reihe = sorted(groessen, key=lambda n: -groessen[n])
    # The list ends after the 1000 largest; the chips count all of them.
    assert chips(m)[0] == ["", "Alle", groesse_text(sum(groessen.values())), "true"]
    warte(lambda: m.js("return document.getElementById('dateiliste-innen').style.height") == f"{1000 * 32}px", 10,
          "the list's height")

    def gezeichnet():
        """Checks that exactly the rows in view and six more on each side are drawn, in place."""
        liste = m.js("""const l = document.getElementById('dateiliste');
            return [l.scrollTop, l.clientHeight, [...l.querySelectorAll('.zeile')].map((z) =>
                [z.offsetTop, z.querySelector('.text').textContent, z.querySelector('input').checked])]""")
        oben, hoehe, zeilen_ = liste
        von = max(0, oben // 32 - 6)
        bis = min(1000, -(-(oben + hoehe) // 32) + 6)
        assert [z[:2] for z in zeilen_] == [[i * 32, reihe[i]] for i in range(von, bis)]
        return zeilen_

    klicke(m, lambda: zeile(m, reihe[0]))
    gezeichnet()
    for taste in [Keys.PAGE_DOWN, Keys.PAGE_DOWN, Keys.ARROW_DOWN, Keys.END]:
        m.tasten(taste)
        warte(lambda: m.js("return document.getElementById('dateiliste').scrollTop") > 0, 5, "the scroll")
        time.sleep(0.3)
        gezeichnet()
    # Scrolling to the end may still be under way on a loaded machine.
    warte(lambda: m.js("""const z = [...document.querySelectorAll('#dateiliste .zeile .text')];
        return z.length > 0 && z[z.length - 1].textContent""") == reihe[999], 10, "the last row")
    time.sleep(0.3)
    assert gezeichnet()[-1][1] == reihe[999]
    klicke(m, lambda: zeile(m, reihe[998]))
    assert [z[1] for z in gezeichnet() if z[2]] == [reihe[998]]
    m.tasten(Keys.HOME)
    warte(lambda: m.js("return document.getElementById('dateiliste').scrollTop") == 0, 5, "the top")
    time.sleep(0.3)
    assert [z[1] for z in gezeichnet() if z[2]] == [reihe[0]]
    assert m.text("a-text") == f"2 ausgewählt · {groesse_text(groessen[reihe[0]] + groessen[reihe[998]])}"
