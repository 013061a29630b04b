"""A desktop of the test's own for the context menu: a session bus with a file manager that
records what it was asked to show, a default application that records what it was asked to
open, and the X clipboard read back through GTK."""

import os
import subprocess
import sys
import time
from pathlib import Path

# The file manager service, run as a process of its own on the test's bus.
DATEIMANAGER = r"""
import sys
from gi.repository import Gio, GLib
protokoll = sys.argv[1]
XML = ("<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
       "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
       "</method></interface></node>")
def aufruf(verbindung, sender, pfad, schnittstelle, methode, parameter, antwort):
    with open(protokoll, "a") as datei:
        for uri in parameter.unpack()[0]:
            datei.write(uri + "\n")
    antwort.return_value(None)
def verbunden(verbindung, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    verbindung.register_object("/org/freedesktop/FileManager1", info.interfaces[0], aufruf, None, None)
def erworben(verbindung, name):
    print("bereit", flush=True)
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                 verbunden, erworben, lambda *a: sys.exit(1))
GLib.MainLoop().run()
"""


class Sitzungsbus:
    """dbus-daemon on a socket in `ordner`, with the recording file manager on it."""

    def __init__(self, ordner: Path):
        self.protokoll = ordner / "gezeigt"
        self.adresse = f"unix:path={ordner / 'bus'}"
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address", f"--address={self.adresse}"],
            stdout=subprocess.PIPE, text=True)
        self.daemon.stdout.readline()
        umgebung = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.adresse)
        self.dienst = subprocess.Popen([sys.executable, "-c", DATEIMANAGER, str(self.protokoll)],
                                       env=umgebung, stdout=subprocess.PIPE, text=True)
        if self.dienst.stdout.readline().strip() != "bereit":
            self.ende()
            raise RuntimeError("the test's file manager did not start")

    def gezeigt(self, anzahl=1, frist=5.0):
        return _zeilen_abwarten(self.protokoll, anzahl, frist)

    def ende(self):
        for prozess in (self.dienst, self.daemon):
            prozess.terminate()
            prozess.wait(5)


def standard_anwendung(daten: Path, konfig: Path, ordner: Path) -> Path:
    """Makes a desktop application the default for files and folders; it appends every path
    it is given to the file it returns."""
    protokoll = ordner / "geoeffnet"
    skript = ordner / "oeffner"
    skript.write_text(f"#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '{protokoll}'; done\n")
    skript.chmod(0o755)
    anwendungen = daten / "applications"
    anwendungen.mkdir(parents=True, exist_ok=True)
    arten = "text/plain;inode/directory;application/octet-stream;"
    (anwendungen / "morvo-test.desktop").write_text(
        f"[Desktop Entry]\nType=Application\nName=Morvo Test\nExec={skript} %F\nMimeType={arten}\n")
    konfig.mkdir(parents=True, exist_ok=True)
    (konfig / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"{a}=morvo-test.desktop\n" for a in arten.split(";") if a))
    return protokoll


def geoeffnet(protokoll: Path, anzahl=1, frist=5.0):
    return _zeilen_abwarten(protokoll, anzahl, frist)


def _zeilen_abwarten(datei: Path, anzahl, frist):
    ende = time.monotonic() + frist
    zeilen = []
    while time.monotonic() < ende:
        zeilen = datei.read_text().splitlines() if datei.exists() else []
        if len(zeilen) >= anzahl:
            break
        time.sleep(0.05)
    return zeilen


def zwischenablage(display: str) -> str:
    """The text on the X clipboard of `display`, read by a GTK process of its own."""
    lesen = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk; "
             "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')")
    return subprocess.run([sys.executable, "-c", lesen], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True, timeout=10).stdout
