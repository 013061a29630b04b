"""Helpers of the largest-files, duplicates and clean-up tests: sizes as the page writes them,
file times, trash entries and sparse files with content of their own."""

import decimal
import os
import time
import urllib.parse

from conftest import warte

TAG = 86400
MIB = 2**20


def groesse_text(n, sprache="de"):
    """A byte count as the page formats it (units of 1024)."""
    if n < 1024:
        einheit = "Byte" if sprache == "en" and n == 1 else "Bytes"
        return f"{zahl_text(n, sprache)} {einheit}"
    wert = float(n)
    einheiten = ["KB", "MB", "GB", "TB", "PB"]
    i = -1
    while wert >= 1024 and i < len(einheiten) - 1:
        wert /= 1024
        i += 1
    stellen = 2 if wert < 10 else 1 if wert < 100 else 0
    gerundet = decimal.Decimal(repr(wert)).quantize(decimal.Decimal(1).scaleb(-stellen), decimal.ROUND_HALF_UP)
    text = f"{gerundet:,.{stellen}f}"
    if sprache == "de":
        text = text.replace(",", "_").replace(".", ",").replace("_", ".")
    return f"{text} {einheiten[i]}"


def zahl_text(n, sprache="de"):
    text = f"{n:,}"
    return text.replace(",", ".") if sprache == "de" else text


def zeit_setzen(pfad, tage_alt):
    """Sets the last-write and access times of `pfad` to `tage_alt` days before now."""
    t = time.time() - tage_alt * TAG
    os.utime(pfad, (t, t), follow_symlinks=False)


def datei(pfad, groesse, kennung=b"", zeit_tage=None):
    """A sparse file of `groesse` bytes whose first and last bytes carry `kennung`, so that files
    with the same mark have the same content and the others differ at both ends."""
    os.makedirs(os.path.dirname(pfad), exist_ok=True)
    with open(pfad, "wb") as f:
        f.truncate(groesse)
        if kennung:
            f.write(kennung)
            f.seek(groesse - len(kennung))
            f.write(kennung)
    if zeit_tage is not None:
        zeit_setzen(pfad, zeit_tage)
    return pfad


def in_papierkorb_legen(datenheim, name, groesse):
    """Puts one item into the home trash as the freedesktop.org trash keeps it; returns its path."""
    dateien = os.path.join(datenheim, "Trash", "files")
    info = os.path.join(datenheim, "Trash", "info")
    os.makedirs(dateien, exist_ok=True)
    os.makedirs(info, exist_ok=True)
    ziel = os.path.join(dateien, name)
    with open(ziel, "wb") as f:
        f.write(b"p" * groesse)
    with open(os.path.join(info, name + ".trashinfo"), "w") as f:
        f.write("[Trash Info]\nPath=/verloren/" + urllib.parse.quote(name) +
                "\nDeletionDate=2026-01-02T03:04:05\n")
    return ziel


def im_papierkorb(datenheim):
    """The names of the items in the home trash."""
    try:
        return sorted(os.listdir(os.path.join(datenheim, "Trash", "files")))
    except FileNotFoundError:
        return []


def ordner_groesse(pfad):
    """Bytes of the regular files below `pfad` (links not followed, hard links counted once)."""
    gesehen = set()
    summe = 0
    for wurzel, _, namen in os.walk(pfad):
        for n in namen:
            s = os.lstat(os.path.join(wurzel, n))
            if not os.path.isfile(os.path.join(wurzel, n)) or os.path.islink(os.path.join(wurzel, n)):
                continue
            if (s.st_dev, s.st_ino) in gesehen:
                continue
            gesehen.add((s.st_dev, s.st_ino))
            summe += s.st_size
    return summe


def foto(m, name):
    """A screenshot once the web view has drawn two more frames, so that it shows what the page
    holds now and not the frame before the last change."""
    m.treiber.execute_async_script(
        "const fertig = arguments[arguments.length - 1];"
        "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(fertig, 50)));")
    return m.bild(name)


def tab_oeffnen(m, name):
    """Clicks the tab button and waits for its panel."""
    m.klick(m.css(f'#reiter [data-reiter="{name}"]')[0])
    warte(lambda: m.sichtbar("p-" + name), 10, f"the tab {name}")
