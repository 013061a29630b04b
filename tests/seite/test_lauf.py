"""The scan run: every way of choosing a target, the progress screen, cancelling, refusals."""

from conftest import baum_anlegen, warte


HALT = "liste:gross/o1"


def gehaltener_baum(spiegel, pfad):
    """Drive C: as a mirror of a tree whose scan stays in progress until the test lets it go: the
    folder gross/o1 is listed only then, by the time the rest has been counted."""
    baum_anlegen(pfad / "gross", ordner=3, dateien=2, tiefe=2, inhalt=b"x" * 10)
    return spiegel(pfad, [HALT])


def kleiner_baum(pfad):
    (pfad / "fotos").mkdir(parents=True)
    (pfad / "fotos" / "urlaub.jpg").write_bytes(b"j" * 300_000)
    (pfad / "notiz.txt").write_bytes(b"n" * 1000)
    return pfad


def test_laufwerkskarte_fuehrt_zur_uebersicht(morvo, ordner):
    c = kleiner_baum(ordner / "c")
    m = morvo(laufwerke={"C": c})
    m.durchsuchen("C")
    assert m.text("kziel") == "C:\\"
    assert m.text("z-ort") == "in C:\\"
    assert m.text("z-details").startswith("2 Dateien · 1 Ordner · durchsucht in ")


def test_ordnerdialog_durchsucht_den_gewaehlten_ordner(morvo, ordner):
    c = kleiner_baum(ordner / "c")
    m = morvo(laufwerke={"C": c})
    m.klick("ordner-waehlen")
    m.im_ordnerdialog_waehlen(c / "fotos")
    m.warte_auf_seite("ergebnis")
    warte(lambda: m.text("kziel") == "C:\\fotos", 20, "the summary of C:\\fotos")
    assert m.text("z-details").startswith("1 Dateien · 0 Ordner")


def test_abgelegter_ordner_wird_durchsucht_eine_datei_nicht(morvo, ordner):
    c = kleiner_baum(ordner / "c")
    (c / "zwei wörter").mkdir()
    m = morvo(laufwerke={"C": c})
    m.ablegen(c / "fotos", c / "notiz.txt")  # only the first counts
    m.warte_auf_seite("ergebnis")
    warte(lambda: m.text("kziel") == "C:\\fotos", 20, "the summary of C:\\fotos")

    # A drop on the result screen starts a new scan; a file is refused and leads to the start page.
    m.ablegen(c / "notiz.txt")
    m.warte_auf_seite("start")
    warte(lambda: m.sichtbar("meldung"), 10, "the toast")
    assert m.text("meldung") == "Bitte einen Ordner (oder ein Laufwerk) hierher ziehen."

    m.ablegen(c / "zwei wörter")
    m.warte_auf_seite("ergebnis")
    warte(lambda: m.text("kziel") == "C:\\zwei wörter", 20, "the summary of the dropped folder")


def test_fortschritt_eines_langen_laufs_und_abbrechen(morvo, ordner, spiegel):
    c = gehaltener_baum(spiegel, ordner / "c")
    m = morvo(laufwerke={"C": c.pfad})
    m.klick(m.karte("C"))
    m.warte_auf_seite("laeuft", 10)
    assert m.text("l-titel") == "C:\\ wird durchsucht"
    c.erreicht(HALT)
    warte(lambda: m.text("l-dateien") not in ("", "0"), 30, "a progress figure")
    m.klick("l-abbrechen")
    m.befehle_abwarten()
    c.weiter(HALT)
    m.warte_auf_seite("start", 30)
    assert not m.sichtbar("meldung")


def test_fortschritt_zeigt_zahlen_groesse_phase_und_ordner(morvo, ordner, spiegel):
    c = gehaltener_baum(spiegel, ordner / "c")
    m = morvo(laufwerke={"C": c.pfad})
    m.klick(m.karte("C"))
    c.erreicht(HALT)
    stand = warte(lambda: (lambda s: s if s["dateien"] not in ("", "0") else None)(m.js("""return {
        dateien: document.getElementById('l-dateien').textContent,
        groesse: document.getElementById('l-groesse').textContent,
        phase: document.getElementById('l-phase').textContent,
        pfad: document.getElementById('l-aktuell').textContent,
        block: !document.getElementById('l-groesse-block').classList.contains('versteckt'),
        wandert: document.getElementById('l-balken').classList.contains('wandert') }""")), 30, "a progress figure")
    assert stand["phase"] == "Gehe alle Ordner durch …"
    assert stand["block"] and stand["wandert"]
    assert stand["groesse"].endswith(("Bytes", "KB"))
    assert stand["pfad"].startswith("C:\\gross")
    m.klick("l-abbrechen")
    m.befehle_abwarten()
    c.weiter(HALT)
    m.warte_auf_seite("start", 30)


def test_sehr_kurze_laeufe_bleiben_nie_auf_dem_laufbild(morvo, ordner):
    # An empty folder is scanned in far less than the time the answer with the job number takes,
    # so the final event regularly reaches the page before it knows the job's number.
    leer = ordner / "c" / "leer"
    leer.mkdir(parents=True)
    m = morvo(laufwerke={"C": ordner / "c"})
    m.ablegen(leer)
    m.warte_auf_seite("ergebnis")
    m.wechsel_zaehlen("z-groesse")
    for runde in range(1, 16):
        m.klick("kneu")
        warte(lambda: m.wechsel("z-groesse") >= runde and m.bildschirm() == "ergebnis", 10,
              f"the result of rescan {runde}")
