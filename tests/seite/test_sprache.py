"""Languages and looks: German or English from the first frame, light or dark from --theme and
from the desktop's preference, also while the page is open."""

import pytest

from conftest import warte

GRUND = {"hell": (0xF3, 0xED, 0xE2), "dunkel": (0x0D, 0x11, 0x18)}


def hintergrund(m):
    """The page background's pixel left of the start page's column, below the header."""
    return m.bild(f"{m.name}-grund").getpixel((4, 600))


@pytest.mark.parametrize("argumente, sprache, erwartet", [
    ((), "de-CH", "de"),
    ((), "en-US", "en"),
    ((), "fr-FR", "en"),
    (("--lang", "en"), "de-DE", "en"),
    (("--lang", "de"), "en-GB", "de"),
])
def test_sprache_vom_ersten_bild_an(morvo, ordner, argumente, sprache, erwartet):
    m = morvo(*argumente, laufwerke={"C": ordner}, sprache=sprache)
    # The window is shown only after the texts are filled, so this is what the first frame shows.
    assert m.js("return document.documentElement.lang") == erwartet
    titel = {"de": "Was soll Morvo anschauen?", "en": "What should Morvo look at?"}[erwartet]
    assert m.js("return document.querySelector('#start h1').textContent") == titel
    leer = m.js("return [...document.querySelectorAll('[data-t]')].filter((e) => e.textContent === '').map((e) => e.dataset.t)")
    assert leer == []
    karte = m.js("return document.querySelector('#laufwerke .lw-text').textContent")
    assert (" frei von " if erwartet == "de" else " free of ") in karte


@pytest.mark.parametrize("argumente, umgebung, erwartet", [
    (("--theme", "dark"), {}, "dunkel"),
    (("--theme", "light"), {"GTK_THEME": "Adwaita:dark"}, "hell"),
    (("--theme", "DARK"), {}, "dunkel"),
    ((), {"GTK_THEME": "Adwaita:dark"}, "dunkel"),
    ((), {}, "hell"),
])
def test_aussehen_aus_vorgabe_und_system(morvo, ordner, argumente, umgebung, erwartet):
    m = morvo(*argumente, laufwerke={"C": ordner}, umgebung=umgebung)
    assert hintergrund(m) == GRUND[erwartet]
    gold = m.js("return getComputedStyle(document.documentElement).getPropertyValue('--gold').trim()")
    assert gold == "#cba34d"


def test_aussehen_folgt_dem_system_waehrend_die_seite_offen_ist(morvo, ordner):
    m = morvo(laufwerke={"C": ordner}, aussehen=True)
    assert hintergrund(m) == GRUND["hell"]
    m.thema("Adwaita-dark")
    warte(lambda: m.js("return matchMedia('(prefers-color-scheme: dark)').matches"), 10, "the dark preference")
    warte(lambda: hintergrund(m) == GRUND["dunkel"], 10, "the dark look")
    m.thema("Adwaita")
    warte(lambda: hintergrund(m) == GRUND["hell"], 10, "the light look again")


def test_vorgabe_schlaegt_das_system_auch_spaeter(morvo, ordner):
    m = morvo("--theme", "light", laufwerke={"C": ordner}, aussehen=True)
    m.thema("Adwaita-dark")
    warte(lambda: m.js("return matchMedia('(prefers-color-scheme: dark)').matches"), 10, "the dark preference")
    assert hintergrund(m) == GRUND["hell"]
