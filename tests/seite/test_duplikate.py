"""Duplicates: known groups (hard links count once), the keep rules, the keep-one rule for
clicks, deleting into the real trash, progress and cancel, and a new scan during a search."""

import os
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support.select import Select

from conftest import warte
from ordnertafel import klicke
from rest_hilfen import MIB, datei, foto, groesse_text, im_papierkorb, tab_oeffnen

# Group A: three copies whose oldest, newest and shortest path are three different files.
A_ALT, A_NEU, A_KURZ = "archiv/alt/kopie.bin", "neu/kopie.bin", "k.bin"


def gruppen_baum(wurzel):
    datei(str(wurzel / A_ALT), 3 * MIB, b"A", zeit_tage=100)
    datei(str(wurzel / A_NEU), 3 * MIB, b"A", zeit_tage=10)
    datei(str(wurzel / A_KURZ), 3 * MIB, b"A", zeit_tage=50)
    datei(str(wurzel / "b/eins.bin"), 2 * MIB, b"B", zeit_tage=20)
    datei(str(wurzel / "b/zwei.bin"), 2 * MIB, b"B", zeit_tage=30)
    # Group C holds a file with two names and one copy: the two names count as one file.
    datei(str(wurzel / "h/original.bin"), MIB + MIB // 4, b"C", zeit_tage=40)
    os.link(wurzel / "h/original.bin", wurzel / "h/zweitname.bin")
    datei(str(wurzel / "h/kopie.bin"), MIB + MIB // 4, b"C", zeit_tage=60)
    # Only two names of one file: no group.
    datei(str(wurzel / "nur/x.bin"), 4 * MIB, b"D")
    os.link(wurzel / "nur/x.bin", wurzel / "nur/y.bin")
    # Same size, start and end, different in the middle: no group.
    for i, name in enumerate(["e1.bin", "e2.bin"]):
        with open(datei(str(wurzel / "e" / name), 5 * MIB, b"E"), "r+b") as f:
            f.seek(2 * MIB)
            f.write(bytes([i]))
    # Equal, but below the minimum size.
    for name in ["klein1.txt", "klein2.txt"]:
        (wurzel / name).write_bytes(b"klein" * 100)


def liste(m):
    """The drawn rows of the duplicate list, top to bottom: ("kopf", text) or
    (name, folder, ticked, badge)."""
    return m.js("""return [...document.querySelectorAll('#dup-liste-innen > *')]
        .sort((a, b) => a.offsetTop - b.offsetTop)
        .map((r) => r.classList.contains('gruppenkopf') ? ['kopf', r.textContent] :
             [r.querySelector('.text').textContent, r.querySelector('.ort').textContent,
              r.querySelector('input').checked, r.querySelector('.bleibt') ? r.querySelector('.bleibt').textContent : ''])""")


def gruppen(m):
    """The groups as lists of (folder\\name, ticked, badge), in list order."""
    alle = []
    for r in liste(m):
        if r[0] == "kopf":
            alle.append([])
        else:
            alle[-1].append((r[1].rstrip("\\") + "\\" + r[0], r[2], r[3]))
    return alle


def suchen(m, minimum="1048576"):
    Select(m.element("dup-min")).select_by_value(minimum)
    m.klick("dup-los")


def kopie(m, pfad):
    z = m.js("""return [...document.querySelectorAll('#dup-liste-innen .zeile')].find((z) =>
        z.querySelector('.ort').textContent.replace(/\\\\$/, '') + '\\\\' + z.querySelector('.text').textContent
        === arguments[0]) || null""", pfad)
    assert z is not None, f"no copy {pfad}"
    return z


def w(pfad):
    return "D:\\" + pfad.replace("/", "\\")


def test_gruppen_regeln_und_loeschen(morvo, ordner):
    wurzel = ordner / "daten"
    gruppen_baum(wurzel)
    m = morvo(laufwerke={"C": ordner / "lauf0" / "heim", "D": wurzel})
    m.durchsuchen("D")
    tab_oeffnen(m, "duplikate")
    assert m.sichtbar("dup-start")
    foto(m, "duplikate-start")
    suchen(m)
    warte(lambda: m.sichtbar("dup-ergebnis"), 60, "the result")

    verschwendet = 2 * 3 * MIB + 2 * MIB + MIB + MIB // 4
    assert m.text("dup-summe") == f"3 Gruppen · {groesse_text(verschwendet)} doppelt"
    reiter = m.css('#reiter [data-reiter="duplikate"]')[0]
    assert reiter.find_element(By.CLASS_NAME, "zaehler").get_attribute("textContent") == groesse_text(verschwendet)
    koepfe = [r[1] for r in liste(m) if r[0] == "kopf"]
    assert koepfe[0].startswith("3 × 3,00 MB") and koepfe[1].startswith("2 × 2,00 MB")
    assert koepfe[2].startswith("2 × 1,25 MB")
    g = gruppen(m)
    assert [p for p, _, _ in g[0]] == [w(A_ALT), w(A_KURZ), w(A_NEU)]  # oldest first
    assert [p for p, _, _ in g[1]] == [w("b/zwei.bin"), w("b/eins.bin")]
    assert g[2][0][0] == w("h/kopie.bin") and g[2][1][0] in (w("h/original.bin"), w("h/zweitname.bin"))

    # Each keep rule leaves the right copy of group A unticked, with the mark that it stays.
    regel = Select(m.element("dup-regel"))
    for wert, bleibt in [("neu", A_NEU), ("kurz", A_KURZ), ("alt", A_ALT)]:
        regel.select_by_value(wert)
        m.klick("dup-vorschlag")
        warte(lambda: [(p, t, b) for p, t, b in gruppen(m)[0]]
              == [(p, p != w(bleibt), "bleibt" if p == w(bleibt) else "") for p, _, _ in g[0]], 5, f"rule {wert}")
        for gruppe in gruppen(m):
            assert sum(1 for _, tick, _ in gruppe if not tick) == 1
    assert m.text("a-text") == f"4 ausgewählt · {groesse_text(verschwendet)}"
    foto(m, "duplikate-ergebnis")

    # By hand every copy but one: the click on the last one is refused with a note.
    m.klick("a-leeren")
    warte(lambda: not any(t for gruppe in gruppen(m) for _, t, _ in gruppe), 5, "the cleared selection")
    for pfad in [A_NEU, A_KURZ]:
        klicke(m, lambda: kopie(m, w(pfad)))
    assert [t for _, t, _ in gruppen(m)[0]] == [False, True, True]
    klicke(m, lambda: kopie(m, w(A_ALT)))
    warte(lambda: m.text("meldung") == "Eine Kopie bleibt immer." and m.sichtbar("meldung"), 5, "the note")
    assert gruppen(m)[0][0] == (w(A_ALT), False, "bleibt")
    klicke(m, lambda: kopie(m, w(A_KURZ)))  # unticking always works
    assert [b for _, _, b in gruppen(m)[0]] == ["", "", ""]

    # Deleting what the rule ticked leaves one copy of every group, the rest in the trash.
    m.klick("dup-vorschlag")
    warte(lambda: m.text("a-text").startswith("4 ausgewählt"), 5, "the rule's selection")
    m.klick("a-weg")
    warte(lambda: m.sichtbar("schleier"), 10, "the confirmation")
    m.klick("dlg-ja")
    warte(lambda: "liegen jetzt im Papierkorb" in m.text("meldung"), 30, "the outcome")
    assert (wurzel / A_ALT).exists() and not (wurzel / A_NEU).exists() and not (wurzel / A_KURZ).exists()
    assert (wurzel / "b/zwei.bin").exists() and not (wurzel / "b/eins.bin").exists()
    # Of the file with two names, the name listed went; the other name keeps its content.
    gelistet = g[2][1][0].rsplit("\\", 1)[1]
    anderer = "zweitname.bin" if gelistet == "original.bin" else "original.bin"
    assert (wurzel / "h/kopie.bin").exists() and (wurzel / "h" / anderer).exists()
    assert not (wurzel / "h" / gelistet).exists()
    assert len(im_papierkorb(str(m.heim / "data"))) == 4
    warte(lambda: m.sichtbar("dup-leer"), 10, "the empty result")
    assert m.text("dup-summe") == f"0 Gruppen · {groesse_text(0)} doppelt"
    assert m.css('#reiter [data-reiter="duplikate"] .zaehler') == []


# The second pass reads each file in full; the block of teil0.bin that holds its middle waits.
HALT = f"lesen:viel/teil0.bin@{2 * MIB}"


def gehaltene_suche(morvo, ordner, spiegel):
    """Scans equal sparse files through a mirror and starts their search, which stays in its second
    pass until the test lets the middle of the first file be read."""
    wurzel = ordner / "daten"
    for i in range(8):
        datei(str(wurzel / "viel" / f"teil{i}.bin"), 4 * MIB, b"V")
    d = spiegel(wurzel, [HALT])
    m = morvo(laufwerke={"C": ordner / "lauf0" / "heim", "D": d.pfad})
    m.durchsuchen("D")
    tab_oeffnen(m, "duplikate")
    suchen(m, "1048576")
    d.erreicht(HALT)
    return m, d


def test_fortschritt_und_abbrechen(morvo, ordner, spiegel):
    m, d = gehaltene_suche(morvo, ordner, spiegel)
    warte(lambda: m.sichtbar("dup-laeuft"), 5, "the running view")
    warte(lambda: m.text("dup-stand").startswith("Vergleiche ganze Dateien … "), 30, "the second pass")
    warte(lambda: float(m.js("return parseFloat(document.getElementById('dup-fuell').style.width)")) > 0, 30,
          "the bar")
    foto(m, "duplikate-laeuft")
    m.klick("dup-abbrechen")
    m.befehle_abwarten()
    d.weiter(HALT)
    warte(lambda: m.sichtbar("dup-start"), 10, "the start view")
    assert not m.sichtbar("dup-ergebnis")
    assert m.css('#reiter [data-reiter="duplikate"] .zaehler') == []


def test_neue_suche_zeigt_nie_alte_gruppen(morvo, ordner, spiegel):
    m, d = gehaltene_suche(morvo, ordner, spiegel)
    warte(lambda: m.text("dup-stand").startswith("Vergleiche"), 30, "the search")
    m.klick("kneu")
    warte(lambda: m.sichtbar("dup-start"), 60, "the start view of the new result")
    m.warte_auf_seite("ergebnis", 60)
    # The old search reads on only now; long enough for it to have ended, its groups must not show up.
    d.weiter(HALT)
    ende = time.monotonic() + 4
    while time.monotonic() < ende:
        assert m.sichtbar("dup-start") and not m.sichtbar("dup-ergebnis")
        time.sleep(0.1)
    assert m.css('#reiter [data-reiter="duplikate"] .zaehler') == []
