"""Pictures of the result screen's tabs and of the clean-up screen without a scan, in the light
and the dark look, on a tree that looks like a user's folder. The two pictures of the folder tab
are the README's (docs/)."""

import os

import pytest
from selenium.webdriver.support.select import Select

from conftest import warte
from ordnertafel import klicke
from rest_hilfen import MIB, datei, foto, in_papierkorb_legen, tab_oeffnen, zeit_setzen

# path, size in quarters of a MiB, mark (equal marks make equal files), days since the last write
BESTAND = [
    ("Filme/Urlaub Kreta 2023.mp4", 412, "k1", 600),
    ("Filme/Hochzeit Anna und Tom.mov", 268, "k2", 1500),
    ("Filme/Schnitt/Urlaub Kreta 2023 (Kopie).mp4", 412, "k1", 90),
    ("Fotos/2023/IMG_2041.jpg", 6, "f1", 500),
    ("Fotos/2023/IMG_2042.jpg", 5, "f2", 500),
    ("Fotos/2024/Panorama Alpen.tif", 88, "f3", 200),
    ("Fotos/Sicherung/Panorama Alpen.tif", 88, "f3", 150),
    ("Musik/Sammlung.flac", 140, "m1", 2200),
    ("Musik/Mitschnitt Konzert.wav", 96, "m2", 30),
    ("Downloads/setup-office.exe", 180, "d1", 900),
    ("Downloads/treiber-paket.zip", 74, "d2", 1000),
    ("Downloads/treiber-paket (1).zip", 74, "d2", 1000),
    ("Dokumente/Steuer 2022.pdf", 3, "t1", 800),
    ("Dokumente/Präsentation.pptx", 24, "t2", 40),
    ("Backups/laptop-2022.tar.gz", 320, "b1", 1100),
    ("Spiele/steamapps/common/spiel.pak", 210, "s1", 300),
]


def bestand(wurzel):
    """Files whose blocks are allocated without being written, so that sizes and the drive bar
    look as they would on a user's disk while the folder fills in a moment."""
    for pfad, viertel, marke, tage in BESTAND:
        ziel = wurzel / pfad
        ziel.parent.mkdir(parents=True, exist_ok=True)
        with open(ziel, "wb") as f:
            os.posix_fallocate(f.fileno(), 0, viertel * MIB // 4)
            f.write(marke.encode())
            f.seek(viertel * MIB // 4 - len(marke))
            f.write(marke.encode())
        zeit_setzen(str(ziel), tage)
    for ordner, _, _ in os.walk(wurzel):
        zeit_setzen(ordner, 700)


@pytest.mark.parametrize("look", ["hell", "dunkel"])
def test_bilder_der_reiter(morvo, ordner, look):
    wurzel = ordner / "Eigene Dateien"
    bestand(wurzel)
    heim = ordner / "lauf0" / "heim"
    in_papierkorb_legen(str(heim / "data"), "alte-notizen.txt", 12_000)
    datei(str(heim / "Downloads" / "installer-2023.msi"), 64 * MIB)
    datei(str(heim / "Downloads" / "rechnung.pdf"), 180_000)
    datei(str(heim / "tmp" / "update-cache" / "paket.cab"), 23 * MIB, zeit_tage=12)
    zeit_setzen(str(heim / "tmp" / "update-cache"), 12)
    m = morvo("--theme", "light" if look == "hell" else "dark", laufwerke={"C": heim, "D": wurzel})

    m.klick("nur-aufraeumen")
    m.gezeichnet("#nur-auf-raster .auf-karte")
    foto(m, f"aufraeumen-ohne-suche-{look}")
    m.klick("nur-auf-zurueck")
    m.warte_auf_seite("start")

    m.durchsuchen("D")
    warte(lambda: m.css("#baum-innen .zeile[data-i='1']"), 10, "the tree")
    klicke(m, lambda: m.css("#baum-innen .zeile[data-i='1']")[0])
    klicke(m, lambda: m.css("#baum-innen .zeile[data-i='1'] .pfeil")[0])
    warte(lambda: len(m.css("#baum-innen .zeile")) > 8, 10, "the opened folder")
    foto(m, f"ergebnis-{look}")

    tab_oeffnen(m, "dateien")
    warte(lambda: len(m.css("#dateiliste-innen .zeile")) == len(BESTAND) - 1, 10, "the largest files")
    foto(m, f"dateien-{look}")

    tab_oeffnen(m, "duplikate")
    Select(m.element("dup-min")).select_by_value("1048576")
    m.klick("dup-los")
    warte(lambda: m.sichtbar("dup-ergebnis"), 60, "the duplicates")
    m.klick("dup-vorschlag")
    foto(m, f"duplikate-{look}")

    tab_oeffnen(m, "aufraeumen")
    m.gezeichnet("#auf-raster .auf-karte")
    foto(m, f"aufraeumen-{look}")
