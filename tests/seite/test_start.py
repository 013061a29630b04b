"""The start page: one card per drive the back end reports, the options, the hint."""

import os
import re
import subprocess

import pytest

KARTEN = """
return [...document.querySelectorAll('#laufwerke .karte')].map((k) => ({
  name: k.querySelector('.lw-name').textContent,
  art: k.querySelector('.lw-art').textContent,
  text: k.querySelector('.lw-text').textContent,
  breite: k.querySelector('.lw-balken > div').getAttribute('style'),
  voll: k.querySelector('.lw-balken > div').className,
  symbol: k.querySelector('svg').innerHTML,
  rolle: k.getAttribute('role'),
  tab: k.tabIndex,
}));
"""

LAUFWERKE = "shell.core.invoke('laufwerke').then(arguments[0], () => arguments[0](null))"


@pytest.fixture
def bild_laufwerk(ordner):
    """An ext4 image labelled "Daten", mounted through a loop device (root only)."""
    if os.geteuid() != 0:
        pytest.skip("mounting an image needs root")
    abbild, punkt = ordner / "daten.img", ordner / "daten"
    punkt.mkdir()
    if subprocess.run(f"truncate -s 8M {abbild} && mkfs.ext4 -q -L Daten {abbild} && mount -o loop {abbild} {punkt}",
                      shell=True, capture_output=True).returncode != 0:
        pytest.skip("no loop device to mount an image")
    yield punkt
    subprocess.run(["umount", str(punkt)], check=False)


def test_karten_zeigen_die_laufwerke_des_back_ends(morvo, ordner, bild_laufwerk):
    c = ordner / "c"
    c.mkdir()
    m = morvo(laufwerke={"C": c, "D": bild_laufwerk, "M": "/dev/shm"})
    laufwerke = m.treiber.execute_async_script(LAUFWERKE)
    karten = m.js(KARTEN)
    assert [lw["buchstabe"] for lw in laufwerke] == ["C", "D", "M"]
    assert len(karten) == len(laufwerke)

    c_karte, d_karte, m_karte = karten
    assert c_karte["name"] == "Lokales Laufwerk (C:)"
    assert c_karte["art"] == "Windows-Laufwerk · " + laufwerke[0]["dateisystem"]
    assert d_karte["name"] == "Daten (D:)"
    assert d_karte["art"] == "Lokales Laufwerk · EXT4"
    assert m_karte["name"] == "RAM-Laufwerk (M:)"
    assert m_karte["art"] == "RAM-Laufwerk · TMPFS"
    # The system drive has the Windows symbol (four squares), the others the plain drive.
    assert "M6 10h2.5" in c_karte["symbol"]
    assert "M6 14.5h6" in d_karte["symbol"] and "M6 14.5h6" in m_karte["symbol"]

    for karte, lw in zip(karten, laufwerke):
        anteil = max(0, lw["gesamt"] - lw["frei"]) / lw["gesamt"] * 100 if lw["gesamt"] else 0
        if lw["buchstabe"] == "D":
            assert karte["breite"] == f"width:{anteil:.1f}%"
        else:
            # Other programs write to the root file system and /dev/shm between the two reads.
            assert re.fullmatch(r"width:\d+\.\d%", karte["breite"])
            assert abs(float(karte["breite"][6:-1]) - anteil) < 0.5
        assert karte["voll"] == ("voll" if anteil > 90 else "")
        assert " frei von " in karte["text"]
        assert karte["rolle"] == "button" and karte["tab"] == 0


def test_hinweis_und_optionen(morvo, ordner):
    m = morvo(laufwerke={"C": ordner})
    admin = os.geteuid() == 0
    erwartet = ("Morvo hat schon Administratorrechte – der Schnellmodus läuft ohne Nachfrage." if admin else
                "Windows fragt dabei einmal, ob Morvo das Inhaltsverzeichnis des Laufwerks lesen darf. "
                "Sagst du Nein, sucht Morvo einfach normal (etwas langsamer).")
    assert m.text("schnell-hinweis") == erwartet + " Du kannst auch einen Ordner auf dieses Fenster ziehen."
    assert m.js("return ['opt-unter', 'opt-schnell'].map((id) => document.getElementById(id).checked)") == [True, True]
    # Header parts are hidden on the start page; the title and link texts are there.
    assert not m.sichtbar("kneu") and not m.sichtbar("kanders") and not m.sichtbar("kziel")
    assert m.text("nur-aufraeumen") == "Nur die bekannten Aufräum-Orte anzeigen (Papierkorb, temporäre Dateien …)"


def test_leere_laufwerksliste_laesst_den_rest_stehen(morvo, ordner):
    # A drive whose folder does not exist is not in the list; with no drive the area stays empty.
    m = morvo(laufwerke={"X": ordner / "fehlt"})
    assert m.js("return document.getElementById('laufwerke').children.length") == 0
    assert m.sichtbar("ordner-waehlen") and m.sichtbar("nur-aufraeumen")


def test_nur_aufraeumen_und_zurueck(morvo, ordner):
    m = morvo(laufwerke={"C": ordner})
    m.klick("nur-aufraeumen")
    m.warte_auf_seite("nur-auf")
    assert m.sichtbar("kanders") and not m.sichtbar("kneu") and not m.sichtbar("kziel")
    # The cards push the button down when they come.
    m.gezeichnet("#nur-auf-raster .auf-karte")
    m.klick("nur-auf-zurueck")
    m.warte_auf_seite("start")
    # So do the drive cards the link.
    m.gezeichnet("#laufwerke .karte")
    m.klick("nur-aufraeumen")
    m.warte_auf_seite("nur-auf")
    m.klick("kanders")
    m.warte_auf_seite("start")
