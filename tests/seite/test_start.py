"""The start page: drive cards from the back end's drive list, the options, the hint."""

from selenium.webdriver.common.by import By


def test_karten_zeigen_die_gemappten_laufwerke(morvo, ordner):
    c = ordner / "c"
    d = ordner / "daten"
    c.mkdir()
    d.mkdir()
    m = morvo(laufwerke={"C": c, "D": d})
    karten = m.css("#laufwerke .karte")
    namen = [k.find_element(By.CLASS_NAME, "lw-name").text for k in karten]
    assert len(namen) == 2, namen
    assert namen[0].endswith("(C:)") and namen[1].endswith("(D:)")
    art = karten[0].find_element(By.CLASS_NAME, "lw-art").text
    assert art.startswith("Windows-Laufwerk"), art
    assert m.text("schnell-hinweis").endswith("Du kannst auch einen Ordner auf dieses Fenster ziehen.")
