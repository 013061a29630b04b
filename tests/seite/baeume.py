"""Folder trees made for the page tests of the folder tab, with sizes chosen so that the order
by size, by name, by file count and by date differ from each other."""

import os
from pathlib import Path

TAG = 24 * 3600


def datei(pfad: Path, groesse: int, alter_tage: float = 1.0):
    pfad.parent.mkdir(parents=True, exist_ok=True)
    with open(pfad, "wb") as f:
        f.truncate(groesse)
    zeit = 1_700_000_000 - alter_tage * TAG
    os.utime(pfad, (zeit, zeit))
    return pfad


def beispiel(wurzel: Path) -> Path:
    """Three folders and two files at the top:
    filme/ 6 MiB (2 files, newest), bilder/ 3 MiB (5 files, oldest), texte/ 1 MiB (3 files),
    zahlen.zip 2 MiB, alt.txt 512 KiB. Orders of the top level:
    size: filme, bilder, zahlen.zip, texte, alt.txt
    name: bilder, filme, texte, alt.txt, zahlen.zip (folders first)
    files: bilder (5), texte (3), filme (2), then the files
    date: filme, texte, zahlen.zip, alt.txt, bilder"""
    wurzel.mkdir(parents=True, exist_ok=True)
    datei(wurzel / "filme" / "urlaub.mp4", 4 << 20, 1)
    datei(wurzel / "filme" / "kurz.mkv", 2 << 20, 2)
    for k in range(5):
        datei(wurzel / "bilder" / f"bild{k}.jpg", (3 << 20) // 5, 400 + k)
    for k in range(3):
        datei(wurzel / "texte" / f"brief{k}.pdf", (1 << 20) // 3, 5 + k)
    datei(wurzel / "zahlen.zip", 2 << 20, 10)
    datei(wurzel / "alt.txt", 512 << 10, 20)
    for ordner in ("filme", "bilder", "texte"):
        neuest = max((p.stat().st_mtime for p in (wurzel / ordner).iterdir()))
        os.utime(wurzel / ordner, (neuest, neuest))
    return wurzel


def viele(wurzel: Path, anzahl: int = 2500) -> Path:
    """One folder `viele` with `anzahl` files of 1 KiB to `anzahl` KiB (viel_00001 is the smallest)."""
    for k in range(1, anzahl + 1):
        datei(wurzel / "viele" / f"viel_{k:05d}.dat", k << 10)
    return wurzel
