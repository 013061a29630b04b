"""The clean-up cards on the screen without a scan and on the result screen's tab, against the
test's own home, temporary folder and trash: the figures, the temp clean-up, emptying the
trash, the Downloads card and the settings pages that do not exist here."""

import os
import socket

import pytest

from conftest import warte
from rest_hilfen import (MIB, datei, foto, groesse_text, im_papierkorb, in_papierkorb_legen,
                         ordner_groesse, tab_oeffnen, zeit_setzen)


def fremde_papierkoerbe(eigenes_heim, laufwerke):
    """Trash folders of this user in the top folders of the mounted file systems that the drives
    reach (their folder is a drive's or lies inside one), outside the test's home: emptying the
    trash would reach them, so a test that empties it refuses to run."""
    ordner = [os.path.realpath(p) for p in laufwerke]
    gefunden = []
    with open("/proc/self/mounts") as tabelle:
        for zeile in tabelle:
            oben = zeile.split()[1].replace("\\040", " ")
            if not any(o == "/" or oben == o or oben.startswith(o + "/") for o in ordner):
                continue
            for kandidat in (os.path.join(oben, ".Trash", str(os.geteuid())),
                             os.path.join(oben, f".Trash-{os.geteuid()}")):
                if os.path.isdir(kandidat) and not kandidat.startswith(str(eigenes_heim)):
                    gefunden.append(kandidat)
    return gefunden


def heim_fuellen(ordner):
    """The home the program will get: Downloads, old and new temporary entries, two items in the
    trash, and the system files of the drive C: that the home stands for."""
    heim = ordner / "lauf0" / "heim"
    datei(str(heim / "Downloads" / "setup.exe"), 7 * MIB + 3)
    datei(str(heim / "Downloads" / "film.mp4"), 12 * MIB + 5)
    datei(str(heim / "Downloads" / "alt" / "liste.pdf"), 40_000)
    tmp = heim / "tmp"
    datei(str(tmp / "alt.log"), 300_000, zeit_tage=3)
    datei(str(tmp / "reste" / "a.bin"), 2 * MIB, zeit_tage=5)
    datei(str(tmp / "reste" / "b.bin"), MIB, zeit_tage=2)
    zeit_setzen(str(tmp / "reste"), 2)
    datei(str(tmp / "neu.txt"), 5000)
    # A folder counts by its newest entry: this one is in use.
    datei(str(tmp / "halb" / "alt.dat"), 80_000, zeit_tage=9)
    datei(str(tmp / "halb" / "neu.dat"), 1000)
    in_papierkorb_legen(str(heim / "data"), "weg1.txt", 1500)
    in_papierkorb_legen(str(heim / "data"), "weg2.txt", 2 * MIB)
    datei(str(heim / "hiberfil.sys"), 6 * MIB)
    datei(str(heim / "pagefile.sys"), 3 * MIB)
    datei(str(heim / "swapfile.sys"), MIB)
    (heim / "Windows.old").mkdir()
    return heim


ALT = 300_000 + 3 * MIB  # alt.log and reste


def karten(m, raster):
    """(class, title, value, text, buttons) of every card of a grid, in order."""
    return m.js("""return [...document.getElementById(arguments[0]).querySelectorAll('.auf-karte')].map((k) => [
        k.classList.contains('windows') ? 'windows' : '',
        k.querySelector('h3').firstChild.textContent,
        k.querySelector('.wert') ? k.querySelector('.wert').textContent : '',
        k.querySelector('p').textContent,
        [...k.querySelectorAll('button')].map((b) => [b.dataset.auf, b.textContent, b.className])])""", raster)


def knopf(m, raster, auf):
    return m.js("return document.getElementById(arguments[0]).querySelector(`button[data-auf='${arguments[1]}']`)",
                raster, auf)


def erwartet(heim, papierkorb=(2, 1500 + 2 * MIB), alt=ALT, alte=2):
    tmp_gesamt = ordner_groesse(str(heim / "tmp"))
    pk_n, pk_g = papierkorb
    pk = ["", "Papierkorb", groesse_text(pk_g) if pk_n else "",
          f"{pk_n} Einträge. Erst beim Leeren wird der Platz wirklich frei. Danach lässt sich nichts mehr zurückholen."
          if pk_n else "Der Papierkorb ist leer.",
          [["pk", "Papierkorb leeren …", "haupt"]] if pk_n else []]
    temp = ["", "Temporäre Dateien", groesse_text(tmp_gesamt),
            f"Reste von Programmen und Installationen. {groesse_text(alt)} davon hat seit einem Tag niemand angefasst.",
            ([["temp", "Alte entfernen …", "haupt"]] if alte else []) + [["temp-oeffnen", "Ordner öffnen", ""]]]
    dl = ["", "Downloads", groesse_text(19 * MIB + 8 + 40_000),
          "3 Dateien. Oft liegen hier alte Installationsdateien und Videos, die niemand mehr braucht.",
          [["dl", "Downloads durchsehen", "haupt"], ["dl-oeffnen", "Ordner öffnen", ""]]]
    return [pk, temp, dl,
            ["windows", "Alte Windows-Version (Windows.old)", "",
             "Bleibt nach einem großen Update. Entfernen geht sicher über die Bereinigungsempfehlungen von Windows.",
             [["empfehlungen", "Bereinigungsempfehlungen", ""]]],
            ["windows", "Ruhezustand (hiberfil.sys)", groesse_text(6 * MIB),
             "Windows merkt sich hier den Inhalt des Arbeitsspeichers. Wer den Ruhezustand und „Schnellstart“ nie "
             "benutzt, kann ihn in den Energieoptionen abschalten.", [["energie", "Energieoptionen öffnen", ""]]],
            ["windows", "Auslagerungsdatei", groesse_text(4 * MIB),
             "Gehört zu Windows und wird gebraucht. Bitte nicht anfassen.", []],
            ["windows", "Windows selbst aufräumen lassen", "",
             "Update-Reste, Lieferoptimierung und Vorschaubilder entfernt Windows am sichersten selbst.",
             [["speicher", "Speicheroptimierung", ""], ["empfehlungen", "Bereinigungsempfehlungen", ""],
              ["apps", "Installierte Apps", ""]]]]


def test_karten_auf_beiden_seiten_und_temp_aufraeumen(morvo, ordner):
    heim = heim_fuellen(ordner)
    (ordner / "daten").mkdir()
    datei(str(ordner / "daten" / "x.bin"), 1000)
    m = morvo(laufwerke={"C": heim, "D": ordner / "daten"})

    m.klick("nur-aufraeumen")
    m.warte_auf_seite("nur-auf")
    m.gezeichnet("#nur-auf-raster .auf-karte")
    assert karten(m, "nur-auf-raster") == erwartet(heim)
    assert m.sichtbar("kanders") and not m.sichtbar("kneu")
    foto(m, "aufraeumen-ohne-suche")

    # A settings page of the system has no counterpart here, and the toast says so.
    m.klick(knopf(m, "nur-auf-raster", "speicher"))
    warte(lambda: m.sichtbar("meldung"), 10, "the toast")
    assert m.text("meldung") == "Diese Seite der Windows-Einstellungen gibt es hier nicht."

    m.klick("nur-auf-zurueck")
    m.warte_auf_seite("start")
    m.durchsuchen("D")
    # The result screen picks its tab once the tree is drawn; a tab chosen before would go again.
    m.gezeichnet("#baum-innen .zeile")
    tab_oeffnen(m, "aufraeumen")
    assert not m.sichtbar("aktion")
    m.gezeichnet("#auf-raster .auf-karte")
    assert karten(m, "auf-raster") == erwartet(heim)

    # Old temporary entries go to the trash after a confirmation; what is in use stays.
    m.klick(knopf(m, "auf-raster", "temp"))
    warte(lambda: m.sichtbar("schleier"), 10, "the question")
    assert m.text("dlg-titel") == "Alte temporäre Dateien entfernen?"
    assert m.text("dlg-inhalt").startswith(f"2 Einträge ({groesse_text(ALT)}), die seit einem Tag niemand")
    m.klick("dlg-ja")
    warte(lambda: m.text("meldung").endswith("temporäre Dateien liegen jetzt im Papierkorb."), 30, "the outcome")
    assert m.text("meldung") == f"{groesse_text(ALT)} temporäre Dateien liegen jetzt im Papierkorb."
    assert im_papierkorb(str(heim / "data")) == ["alt.log", "reste", "weg1.txt", "weg2.txt"]
    assert (heim / "tmp" / "neu.txt").exists() and (heim / "tmp" / "halb" / "alt.dat").exists()
    assert not (heim / "tmp" / "alt.log").exists() and not (heim / "tmp" / "reste").exists()
    # The page draws itself again from fresh figures.
    warte(lambda: karten(m, "auf-raster")[:2] == erwartet(heim, (4, 1500 + 2 * MIB + ALT), 0, 0)[:2], 30,
          "the redrawn cards")
    foto(m, "aufraeumen-reiter")


def test_papierkorb_leeren_und_downloads(morvo, ordner):
    heim = heim_fuellen(ordner)
    fremde = fremde_papierkoerbe(heim, [heim])
    if fremde:
        pytest.fail("emptying the trash would reach trash folders outside the test's home: " + ", ".join(fremde))
    m = morvo(laufwerke={"C": heim})
    m.klick("nur-aufraeumen")
    m.gezeichnet("#nur-auf-raster .auf-karte")

    # No to the question leaves everything as it is.
    m.klick(knopf(m, "nur-auf-raster", "pk"))
    warte(lambda: m.sichtbar("schleier"), 10, "the question")
    assert m.text("dlg-titel") == "Papierkorb endgültig leeren?"
    assert m.text("dlg-inhalt") == (f"2 Einträge mit {groesse_text(1500 + 2 * MIB)} werden endgültig gelöscht. "
                                    "Das lässt sich nicht rückgängig machen.")
    assert m.element("dlg-ja").get_attribute("class") == "gefahr"
    foto(m, "aufraeumen-papierkorb-frage")
    m.klick("dlg-nein")
    warte(lambda: not m.sichtbar("schleier"), 5, "the dialog to close")
    assert im_papierkorb(str(heim / "data")) == ["weg1.txt", "weg2.txt"]

    m.klick(knopf(m, "nur-auf-raster", "pk"))
    warte(lambda: m.sichtbar("schleier"), 10, "the question")
    m.klick("dlg-ja")
    warte(lambda: m.text("meldung") == "Der Papierkorb ist leer." and m.sichtbar("meldung"), 30, "the outcome")
    assert im_papierkorb(str(heim / "data")) == []
    assert os.listdir(heim / "data" / "Trash" / "info") == []
    # Nothing else of the home went with it.
    assert (heim / "tmp" / "alt.log").exists() and (heim / "Downloads" / "film.mp4").exists()
    warte(lambda: karten(m, "nur-auf-raster")[:1] == erwartet(heim, (0, 0))[:1], 30, "the empty recycle bin card")

    # The Downloads card scans the Downloads folder straight into its largest files.
    m.klick(knopf(m, "nur-auf-raster", "dl"))
    m.warte_auf_seite("ergebnis", 60)
    warte(lambda: m.sichtbar("p-dateien"), 10, "the tab of the largest files")
    warte(lambda: m.js("return [...document.querySelectorAll('#dateiliste-innen .text')].map((e) => e.textContent)")
          == ["film.mp4", "setup.exe", "liste.pdf"], 20, "the files of the Downloads folder")
    assert m.text("kziel") == "C:\\Downloads"


def test_temp_eintrag_in_benutzung_bleibt(morvo, ordner):
    """An old entry that is in use (here: a folder holding a socket) stays, and the toast says so."""
    heim = ordner / "lauf0" / "heim"
    belegt = heim / "tmp" / "belegt"
    belegt.mkdir(parents=True)
    steckdose = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        steckdose.bind(str(belegt / "s"))
        datei(str(belegt / "daten.bin"), 4000, zeit_tage=4)
        zeit_setzen(str(belegt / "s"), 4)
        zeit_setzen(str(belegt), 4)
        m = morvo(laufwerke={"C": heim})
        m.klick("nur-aufraeumen")
        m.gezeichnet("#nur-auf-raster .auf-karte")
        m.klick(knopf(m, "nur-auf-raster", "temp"))
        warte(lambda: m.sichtbar("schleier"), 10, "the question")
        m.klick("dlg-ja")
        warte(lambda: "Benutzung" in m.text("meldung"), 30, "the outcome")
        assert m.text("meldung") == (f"{groesse_text(0)} temporäre Dateien liegen jetzt im Papierkorb. "
                                     "1 sind gerade in Benutzung und bleiben.")
        assert (belegt / "daten.bin").exists()
        assert im_papierkorb(str(heim / "data")) == []
    finally:
        steckdose.close()
