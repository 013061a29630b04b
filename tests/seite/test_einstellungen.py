"""The settings in local storage: kept across a restart, a broken one read as its default."""

ANGEKREUZT = "return ['opt-unter', 'opt-schnell'].map((id) => document.getElementById(id).checked)"


def test_optionen_ueberleben_einen_neustart(morvo, ordner):
    c = ordner / "c"
    c.mkdir()
    erster = morvo(laufwerke={"C": c}, heim="heim")
    erster.klick("opt-unter")
    erster.klick("opt-schnell")
    assert erster.js(ANGEKREUZT) == [False, False]
    assert erster.js("return localStorage.getItem('morvo.unter')") == "false"
    erster.ende()

    zweiter = morvo(laufwerke={"C": c}, heim="heim")
    assert zweiter.js(ANGEKREUZT) == [False, False]
    zweiter.klick("opt-schnell")
    zweiter.ende()

    dritter = morvo(laufwerke={"C": c}, heim="heim")
    assert dritter.js(ANGEKREUZT) == [False, True]


def test_kaputte_einstellung_gilt_als_vorgabe(morvo, ordner):
    c = ordner / "c"
    c.mkdir()
    erster = morvo(laufwerke={"C": c}, heim="heim")
    # What another program or a broken write may leave behind: text that is not JSON.
    erster.js("localStorage.setItem('morvo.schnell', '{kaputt'); localStorage.setItem('morvo.unter', 'nein');"
              "localStorage.setItem('morvo.dupmin', 'x')")
    erster.ende()

    zweiter = morvo(laufwerke={"C": c}, heim="heim")
    assert zweiter.js(ANGEKREUZT) == [True, True]
    assert zweiter.js("return document.getElementById('dup-min').value") == "10485760"
    # The page still works: a scan reaches its summary.
    zweiter.durchsuchen("C")
