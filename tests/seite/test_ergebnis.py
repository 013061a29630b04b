"""The result summary and the tab bar after a finished scan; the header buttons."""

from conftest import warte

TAFELN = "return ['ordner','dateien','duplikate','aufraeumen'].filter((n) => !document.getElementById('p-' + n).classList.contains('versteckt'))"
GEWAEHLT = "return [...document.querySelectorAll('#reiter [data-reiter]')].map((k) => k.getAttribute('aria-selected'))"


def test_zusammenfassung_und_platzbalken(morvo, ordner):
    c = ordner / "c"
    (c / "a" / "b").mkdir(parents=True)
    (c / "a" / "b" / "gross.bin").write_bytes(b"g" * 2_000_000)
    (c / "klein.txt").write_bytes(b"k" * 10)
    m = morvo(laufwerke={"C": c})
    m.durchsuchen("C")
    u = m.treiber.execute_async_script("shell.core.invoke('uebersicht').then(arguments[0])")
    assert m.text("kziel") == "C:\\" and m.sichtbar("kziel") and m.sichtbar("kneu") and m.sichtbar("kanders")
    assert m.text("z-groesse") == "1,91 MB"
    assert m.text("z-ort") == "in C:\\"
    assert m.text("z-details").startswith("2 Dateien · 2 Ordner · durchsucht in ")
    assert m.text("z-details").endswith(" s")
    assert not m.sichtbar("z-hinweis")

    ges, frei = u["info"]["laufwerk_gesamt"], u["info"]["laufwerk_frei"]
    belegt = max(0, ges - frei)
    hier = min(u["belegt"], belegt)
    teile = m.js("return [...document.getElementById('z-platz').children].map((e) => [e.className, e.getAttribute('style')])")
    assert teile == [["p-hier", f"width:{hier / ges * 100:.2f}%"], ["p-sonst", f"width:{(belegt - hier) / ges * 100:.2f}%"]]
    legende = m.text("z-legende")
    assert legende.startswith("durchsucht ")  # a whole drive
    assert "frei " in legende
    assert ("sonst belegt " in legende) == (belegt - hier >= ges * 0.005)


def test_reiter_wechseln_die_tafeln(morvo, ordner):
    c = ordner / "c"
    c.mkdir()
    (c / "x.txt").write_bytes(b"x")
    m = morvo(laufwerke={"C": c})
    assert m.js(GEWAEHLT) == [None, None, None, None]  # before the first result
    m.durchsuchen("C")
    assert m.js(TAFELN) == ["ordner"]
    assert m.js(GEWAEHLT) == ["true", "false", "false", "false"]
    assert m.js("return document.activeElement.id") == "baum"
    knoepfe = m.css("#reiter [data-reiter]")
    assert [k.get_attribute("textContent") for k in knoepfe] == ["Ordner", "Größte Dateien", "Duplikate", "Aufräumen"]
    for i, name in enumerate(["dateien", "duplikate", "aufraeumen", "ordner"]):
        m.klick(m.css(f'#reiter [data-reiter="{name}"]')[0])
        assert m.js(TAFELN) == [name]
        assert m.js(GEWAEHLT)[["ordner", "dateien", "duplikate", "aufraeumen"].index(name)] == "true"
        assert m.sichtbar("aktion") == (name != "aufraeumen")


def test_neuer_lauf_oeffnet_den_letzten_reiter_ausser_aufraeumen(morvo, ordner):
    c = ordner / "c"
    c.mkdir()
    m = morvo(laufwerke={"C": c})
    m.durchsuchen("C")
    m.klick(m.css('#reiter [data-reiter="dateien"]')[0])
    m.wechsel_zaehlen("z-groesse")
    m.klick("kneu")
    warte(lambda: m.wechsel("z-groesse") >= 1 and m.bildschirm() == "ergebnis", 20, "the new result")
    warte(lambda: m.js(TAFELN) == ["dateien"], 10, "the largest files tab")
    m.klick(m.css('#reiter [data-reiter="aufraeumen"]')[0])
    m.klick("kneu")
    warte(lambda: m.wechsel("z-groesse") >= 2 and m.bildschirm() == "ergebnis", 20, "the second new result")
    warte(lambda: m.js(TAFELN) == ["ordner"], 10, "the folder tab")


def test_anderes_ziel_fuehrt_zur_startseite(morvo, ordner):
    c = ordner / "c"
    c.mkdir()
    m = morvo(laufwerke={"C": c})
    m.durchsuchen("C")
    m.klick("kanders")
    m.warte_auf_seite("start")
    assert m.text("kziel") == "" and not m.sichtbar("kneu")
    warte(lambda: len(m.css("#laufwerke .karte")) == 1, 10, "the drive card")
