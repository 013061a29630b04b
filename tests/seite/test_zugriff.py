"""Folders the program may not open: a refused target comes back as its text on the start page,
a refused folder inside a scan becomes a hint of the summary. Root may open every folder, so the
program runs as the user nobody when the tests run as root."""

import os

import pytest

from conftest import warte


@pytest.fixture
def benutzer():
    return "nobody" if os.geteuid() == 0 else None


def test_verweigerter_ordner_und_gesperrter_unterordner(morvo, ordner, benutzer):
    c = ordner / "c"
    (c / "offen" / "zu").mkdir(parents=True)
    (c / "offen" / "da.txt").write_bytes(b"d" * 5000)
    (c / "gesperrt").mkdir()
    for gesperrt in (c / "gesperrt", c / "offen" / "zu"):
        os.chmod(gesperrt, 0)
    m = morvo(laufwerke={"C": c}, benutzer=benutzer)

    m.ablegen(c / "gesperrt")
    m.warte_auf_seite("start")
    warte(lambda: m.text("meldung") == "Morvo darf diesen Ordner nicht öffnen.", 20, "the refusal's text")
    assert m.sichtbar("meldung")

    m.ablegen(c / "offen")
    m.warte_auf_seite("ergebnis")
    warte(lambda: m.text("kziel") == "C:\\offen", 20, "the summary")
    assert m.sichtbar("z-hinweis")
    assert m.text("z-hinweis") == "1 Ordner durfte Morvo nicht öffnen – sein Inhalt fehlt in den Zahlen."


def test_englischer_text_der_verweigerung(morvo, ordner, benutzer):
    c = ordner / "c"
    (c / "gesperrt").mkdir(parents=True)
    os.chmod(c / "gesperrt", 0)
    m = morvo("--lang", "en", laufwerke={"C": c}, benutzer=benutzer)
    m.ablegen(c / "gesperrt")
    warte(lambda: m.text("meldung") == "Morvo is not allowed to open this folder.", 20, "the refusal's text")
    m.warte_auf_seite("start")
