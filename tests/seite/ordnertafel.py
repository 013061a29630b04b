"""Reading the folder tab as the user sees it: the drawn tree rows, the canvas pixels, the
requests the page sent; and acting on it with the pointer."""

import time

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains

from conftest import warte

ZEILEN = """
return [...document.querySelectorAll('#baum-innen .zeile')].map((z) => ({
  i: z.dataset.i === undefined ? null : Number(z.dataset.i),
  name: (z.querySelector('.text') || z.querySelector('.nm')).textContent,
  gewaehlt: z.classList.contains('gewaehlt'),
  fokus: z.classList.contains('fokus'),
  pfeil: z.querySelector('.pfeil') ? z.querySelector('.pfeil').textContent : '',
  mehr: z.classList.contains('mehr'),
  einzug: parseFloat(z.querySelector('.nm').style.paddingLeft),
  zellen: [...z.children].map((c) => c.textContent),
  offen: z.getAttribute('aria-expanded'),
  schloss: !!z.querySelector('.schloss'),
}));
"""


def zeilen(m):
    """The drawn rows of the tree, top to bottom."""
    return m.js(ZEILEN)


def namen(m):
    return [z["name"] for z in zeilen(m)]


def gewaehlt(m):
    return [z["name"] for z in zeilen(m) if z["gewaehlt"]]


def fokus(m):
    return next((z["name"] for z in zeilen(m) if z["fokus"]), None)


def zeile(m, name):
    """The row element of the entry `name` (the first drawn one)."""
    element = m.js("return [...document.querySelectorAll('#baum-innen .zeile')]"
                   ".find((z) => z.querySelector('.text')?.textContent === arguments[0]) || null", name)
    assert element is not None, f"no drawn tree row {name!r}: {namen(m)}"
    return element


def zeile_daten(m, name):
    return next(z for z in zeilen(m) if z["name"] == name)


def ruhe(m, sekunden=0.3):
    """Waits until the tree's rows have not been redrawn for `sekunden` (the result screen
    redraws once more after its first size change)."""
    m.wechsel_zaehlen("baum-innen")
    stand = -1
    while (jetzt := m.wechsel("baum-innen")) != stand:
        stand = jetzt
        time.sleep(sekunden)


def warte_auf_zeile(m, name, sekunden=20.0):
    warte(lambda: name in namen(m), sekunden, f"the tree row {name}")


def starten(morvo, daten, **argumente):
    """Scans `daten` as drive D and waits until the tree and the treemap are drawn."""
    m = morvo(laufwerke={"D": daten}, **argumente)
    m.durchsuchen("D")
    warte_auf_zeile(m, "filme")
    warte(lambda: m.text("krumen") != "", was="the treemap")
    ruhe(m)
    return m


def pfeil(m, name):
    element = m.js("return [...document.querySelectorAll('#baum-innen .zeile')]"
                   ".find((z) => z.querySelector('.text')?.textContent === arguments[0])?.querySelector('.pfeil') || null", name)
    assert element is not None, f"no drawn tree row {name!r}: {namen(m)}"
    return element


def klicke(m, finde, kette=None):
    """Clicks the element that `finde()` answers; rows are redrawn at any time, so an element
    that went stale before the click is looked up again."""
    for _ in range(5):
        try:
            (kette or (lambda a, e: a.click(e)))(ActionChains(m.treiber), finde()).perform()
            return
        except StaleElementReferenceException:
            time.sleep(0.05)
    raise AssertionError("the element kept being redrawn")


def rufen(m, befehl, argumente):
    """Asks the back end directly, as an independent check of what the page shows."""
    return m.treiber.execute_async_script(
        "const fertig = arguments[arguments.length - 1];"
        "window.shell.core.invoke(arguments[0], arguments[1]).then(fertig, (f) => fertig({fehler: String(f)}));",
        befehl, argumente)


def kacheln(m, wurzel=0):
    """The tiles of `wurzel` for the drawing area's size, asked of the back end as the page asks."""
    w, h = m.js("const f = document.getElementById('kachel-flaeche'); return [f.clientWidth, f.clientHeight]")
    return rufen(m, "kacheln", {"id": wurzel, "breite": w, "hoehe": h})


def leinwand(m):
    """Size of the canvas in device pixels and in CSS pixels."""
    return m.js("""const b = document.getElementById('kachel-bild'); const r = b.getBoundingClientRect();
                   return {w: b.width, h: b.height, cw: r.width, ch: r.height, dpr: window.devicePixelRatio}""")


def pixel(m, x, y):
    """The colour (r, g, b) of the canvas at the CSS point (x, y)."""
    return tuple(m.js("""
      const b = document.getElementById('kachel-bild');
      const s = b.width / b.getBoundingClientRect().width;
      return [...b.getContext('2d').getImageData(Math.floor(arguments[0] * s), Math.floor(arguments[1] * s), 1, 1).data].slice(0, 3);
    """, x, y))


def farbe(m, eigenschaft):
    """A colour custom property of the style sheet as (r, g, b)."""
    return tuple(m.js("""
      const c = document.createElement('canvas').getContext('2d');
      c.fillStyle = getComputedStyle(document.documentElement).getPropertyValue(arguments[0]).trim();
      c.fillRect(0, 0, 1, 1);
      return [...c.getImageData(0, 0, 1, 1).data].slice(0, 3);
    """, eigenschaft))


def nah(a, b, toleranz=12):
    return all(abs(x - y) <= toleranz for x, y in zip(a, b))


def auf_leinwand(m, x, y):
    """Moves the pointer to the CSS point (x, y) of the canvas."""
    bild = m.element("kachel-bild")
    rand = m.js("const r = arguments[0].getBoundingClientRect(); return [r.width, r.height]", bild)
    ActionChains(m.treiber).move_to_element_with_offset(bild, x - rand[0] / 2, y - rand[1] / 2).perform()


def klick_leinwand(m, x, y, doppelt=False):
    auf_leinwand(m, x, y)
    kette = ActionChains(m.treiber)
    (kette.double_click() if doppelt else kette.click()).perform()
