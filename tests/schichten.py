#!/usr/bin/env python3
"""The include lines of src/ against the layers the build declares (schichten.txt, written by
CMake): a file includes only headers of its own layer, of a layer it links, or of a layer that one
passes on; and the only cycle between files is the tree's finishing call into the protection rules."""
import pathlib
import re
import sys

ERLAUBTER_KREIS = {"baum", "schutz"}


def ziele(feld):
    return {z for z in feld.split(";") if z and "$<" not in z and not z.endswith("-NOTFOUND")}


def main(beschreibung, wurzel):
    zeilen = pathlib.Path(beschreibung).read_text().splitlines()
    schicht_von, links, weiter = {}, {}, {}
    for i in range(0, len(zeilen), 4):
        name, quellen, direkt, oeffentlich = zeilen[i:i + 4]
        for quelle in quellen.split(";"):
            schicht_von[pathlib.Path(quelle).name] = name
        links[name], weiter[name] = ziele(direkt), ziele(oeffentlich)
    win32 = {p.name for p in (pathlib.Path(wurzel) / "platform/win32/include").iterdir()}

    def sichtbar(schicht):
        gesehen, offen = {schicht}, list(links[schicht])
        while offen:
            ziel = offen.pop()
            if ziel not in gesehen:
                gesehen.add(ziel)
                offen += weiter.get(ziel, ())
        return gesehen

    fehler, kanten = [], {}
    for datei, schicht in sorted(schicht_von.items()):
        text = (pathlib.Path(wurzel) / "src" / datei).read_text()
        for kopf in re.findall(r'^#include "([^"]+)"', text, re.M):
            ziel = "morvo_win32" if kopf in win32 else schicht_von.get(kopf)
            if ziel is None:
                fehler.append(f"{datei}: {kopf} is in no layer")
            elif ziel not in sichtbar(schicht):
                fehler.append(f"{datei} ({schicht}) includes {kopf} of {ziel}, which it does not link")
            if kopf in schicht_von and kopf.split(".")[0] != datei.split(".")[0]:
                kanten.setdefault(datei.split(".")[0], set()).add(kopf.split(".")[0])

    def erreicht(start):
        gesehen, offen = set(), [start]
        while offen:
            for ziel in kanten.get(offen.pop(), ()):
                if ziel not in gesehen:
                    gesehen.add(ziel)
                    offen.append(ziel)
        return gesehen

    weite = {n: erreicht(n) for n in kanten}
    kreise = {frozenset(m for m in weite if m in weite[n] and n in weite[m]) for n in weite if n in weite[n]}
    fehler += [f"include cycle: {' '.join(sorted(k))}" for k in kreise if k != ERLAUBTER_KREIS]
    for zeile in fehler:
        print(zeile)
    return 1 if fehler else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
