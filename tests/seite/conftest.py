"""The real program Morvo under an X server of its own, driven through WebKitWebDriver.

Each test gets `morvo`, a factory that starts the program with its own Xvfb, home, XDG folders,
TMPDIR and a drive map (MORVO_LAUFWERKE) of folders the test made. The page's script errors,
unhandled promise rejections and policy violations, which the window shell collects in the page
from its first moment when automation is on (window.__fehler), fail the test.
Screenshots go to the build folder's `bilder/`.
"""

import io
import os
import pwd
import select
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest
from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.webkitgtk.service import Service

BAU = Path(os.environ.get("MORVO_BAU", Path(__file__).resolve().parents[2] / "build" / "debug"))
PROGRAMM = os.environ.get("MORVO_PROGRAMM", str(BAU / "morvo"))
ABLEGEN = os.environ.get("MORVO_ABLEGEN", str(BAU / "seite_ablegen"))
AUSSEHEN = os.environ.get("MORVO_AUSSEHEN", str(BAU / "seite_aussehen"))
BILDER = BAU / "bilder"
HALTEFS = os.environ.get("MORVO_HALTEFS", str(BAU / "haltefs"))

def warte(bedingung, sekunden=20.0, was="condition"):
    """Polls until `bedingung()` is true; fails the test after `sekunden`."""
    ende = time.monotonic() + sekunden
    while True:
        try:
            wert = bedingung()
        except WebDriverException:
            wert = None
        if wert:
            return wert
        if time.monotonic() > ende:
            pytest.fail(f"waited {sekunden} s in vain for {was}")
        time.sleep(0.05)


class Xvfb:
    def __init__(self):
        lesen, schreiben = os.pipe()
        self.prozess = subprocess.Popen(
            ["Xvfb", "-displayfd", str(schreiben), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=[schreiben], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(schreiben)
        with os.fdopen(lesen) as rohr:
            nummer = rohr.readline().strip()
        if not nummer:
            self.prozess.kill()
            pytest.fail("Xvfb could not be started")
        self.name = ":" + nummer

    def ende(self):
        self.prozess.terminate()
        self.prozess.wait()


class BenutzerService(Service):
    """WebKitWebDriver, and with it the program, as another user (for tests that run as root)."""

    def __init__(self, benutzer, **argumente):
        self.benutzer = pwd.getpwnam(benutzer)
        super().__init__(executable_path=shutil.which("setpriv"), **argumente)

    def command_line_args(self):
        return [f"--reuid={self.benutzer.pw_uid}", f"--regid={self.benutzer.pw_gid}", "--clear-groups",
                shutil.which("WebKitWebDriver"), "-p", str(self.port)]


class Optionen(webdriver.WebKitGTKOptions):
    """The program's own binary, with no browser name to match."""

    @property
    def default_capabilities(self):
        return {}


class Morvo:
    """One running program with its page, in a folder of the test's own."""

    def __init__(self, ordner, name, argumente=(), laufwerke=None, benutzer=None, umgebung=None, sprache="de-DE",
                 aussehen=False):
        self.ordner = ordner
        self.name = name
        self.heim = ordner / "heim"
        for unter in ("config", "data", "cache", "tmp", "laufzeit"):
            (self.heim / unter).mkdir(parents=True, exist_ok=True)
        os.chmod(self.heim / "laufzeit", 0o700)
        # The folder dialog opens in a folder (not among recent files), where a typed path can be chosen.
        einstellungen = self.heim / "config" / "glib-2.0" / "settings"
        einstellungen.mkdir(parents=True, exist_ok=True)
        (einstellungen / "keyfile").write_text("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
        if benutzer:
            eintrag = pwd.getpwnam(benutzer)
            for wurzel, ordner_namen, datei_namen in os.walk(self.heim):
                for teil in [wurzel] + [os.path.join(wurzel, n) for n in ordner_namen + datei_namen]:
                    os.chown(teil, eintrag.pw_uid, eintrag.pw_gid)
        self.laufwerke = laufwerke if laufwerke is not None else {"C": self.heim}
        self.beendet = False
        self.gesammelte_fehler = []
        self.anzeige = Xvfb()
        self.aussehen = None
        if aussehen:  # the desktop's theme, switchable while the program runs (thema)
            self.aussehen = subprocess.Popen([AUSSEHEN, self.anzeige.name], stdin=subprocess.PIPE,
                                             stdout=subprocess.PIPE, text=True)
            assert self.aussehen.stdout.readline().strip() == "bereit"
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "MORVO_", "DBUS_", "WAYLAND_", "GSETTINGS_", "LANG", "LC_", "LANGUAGE"))}
        env.update({
            "DISPLAY": self.anzeige.name, "HOME": str(self.heim), "TMPDIR": str(self.heim / "tmp"),
            "XDG_CONFIG_HOME": str(self.heim / "config"), "XDG_DATA_HOME": str(self.heim / "data"),
            "XDG_CACHE_HOME": str(self.heim / "cache"), "XDG_RUNTIME_DIR": str(self.heim / "laufzeit"),
            "MORVO_AUTOMATION": "1", "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11", "GSETTINGS_BACKEND": "keyfile",
            "MORVO_LAUFWERKE": ";".join(f"{b}={p}" for b, p in self.laufwerke.items()),
            "LANG": "C.UTF-8", "LANGUAGE": sprache.replace("-", "_"),
        })
        env.update(umgebung or {})
        self.umgebung = env
        optionen = Optionen()
        optionen.binary_location = PROGRAMM
        if benutzer:
            # A copy that the user can reach wherever the build folder lies.
            optionen.binary_location = str(ordner / "morvo")
            shutil.copy2(PROGRAMM, optionen.binary_location)
        for argument in argumente:
            optionen.add_argument(argument)
        # The driver started here, with the test's environment, which it hands on to the program.
        self.dienst = BenutzerService(benutzer, env=env) if benutzer else Service(env=env)
        try:
            self.dienst.start()
            self.treiber = webdriver.Remote(command_executor=self.dienst.service_url, options=optionen)
        except Exception:
            self.dienst.stop()
            self.anzeige.ende()
            raise
        self.treiber.set_script_timeout(30)

    # --- looking at the page -------------------------------------------------------------

    def js(self, skript, *argumente):
        return self.treiber.execute_script(skript, *argumente)

    def element(self, id_):
        return self.treiber.find_element(By.ID, id_)

    def css(self, auswahl):
        return self.treiber.find_elements(By.CSS_SELECTOR, auswahl)

    def sichtbar(self, id_):
        return self.js("const e = document.getElementById(arguments[0]); return !!e && !e.closest('.versteckt')", id_)

    def text(self, id_):
        return self.js("return document.getElementById(arguments[0]).textContent", id_)

    def bildschirm(self):
        """The shown screen: start, laeuft, ergebnis or nur-auf."""
        return self.js("return ['start','laeuft','ergebnis','nur-auf'].find((id) => !document.getElementById(id).classList.contains('versteckt')) || null")

    def warte_auf_seite(self, id_, sekunden=30.0):
        warte(lambda: self.bildschirm() == id_, sekunden, f"the screen {id_}")

    def gezeichnet(self, auswahl, sekunden=30.0):
        """Waits until what `auswahl` finds is on the page and drawn. A screen fills in what the back
        end answers after it is shown, and that moves what lies below it: a click aimed there
        waits for this first, as a user does."""
        warte(lambda: self.css(auswahl), sekunden, auswahl)
        self.treiber.execute_async_script("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))")

    def bereit(self, sekunden=30.0):
        """Waits until the window is shown with the start page's drive list drawn."""
        warte(lambda: self.js("return document.readyState") == "complete", sekunden, "the page")
        warte(lambda: self.js("return document.getElementById('schnell-hinweis').textContent !== ''"), sekunden,
              "the start page")
        warte(lambda: self.js("return document.visibilityState === 'visible'"), sekunden, "the shown window")
        return self

    def fehler(self):
        try:
            return self.js("return window.__fehler || []")
        except WebDriverException as e:
            return [f"page not reachable: {e.msg}"]

    def bild(self, name):
        """Saves a screenshot as bilder/NAME.png and answers it as a PIL image."""
        from PIL import Image
        BILDER.mkdir(parents=True, exist_ok=True)
        # Two frames, so the picture shows what the page has drawn by now.
        self.treiber.execute_async_script(
            "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(arguments[0], 30)))")
        roh = self.treiber.get_screenshot_as_png()
        (BILDER / f"{name}.png").write_bytes(roh)
        return Image.open(io.BytesIO(roh)).convert("RGB")

    # --- acting as the user ---------------------------------------------------------------

    def klick(self, id_or_element):
        element = self.element(id_or_element) if isinstance(id_or_element, str) else id_or_element
        ActionChains(self.treiber).move_to_element(element).click().perform()

    def befehle_abwarten(self):
        """Waits until the back end has taken every command the page sent so far: it takes them
        in order, so the answer to one more shows that the earlier ones are done."""
        self.treiber.execute_async_script("shell.core.invoke('vorgaben').then(arguments[0], arguments[0])")

    def tasten(self, *tasten):
        ActionChains(self.treiber).send_keys(*tasten).perform()

    def karte(self, buchstabe):
        """The drive card of that letter on the start page, once the page has drawn the drives."""
        self.gezeichnet("#laufwerke .karte")
        for karte in self.css("#laufwerke .karte"):
            if self.js("return arguments[0].querySelector('.lw-name').textContent", karte).endswith(f"({buchstabe}:)"):
                return karte
        pytest.fail(f"no drive card for {buchstabe}:")

    def durchsuchen(self, buchstabe, sekunden=60.0):
        """Clicks the drive card and waits for the result summary."""
        self.klick(self.karte(buchstabe))
        self.warte_auf_seite("ergebnis", sekunden)
        warte(lambda: self.text("z-groesse") != "", sekunden, "the summary")

    def ablegen(self, *pfade, x=300, y=300):
        """Drops the folders onto the window, as a file manager does."""
        uris = ["file://" + str(p).replace(" ", "%20") for p in pfade]
        subprocess.run([ABLEGEN, self.anzeige.name, "Morvo", str(x), str(y), *uris], check=True, timeout=30)

    def im_ordnerdialog_waehlen(self, pfad):
        """Types the folder into the open folder dialog, goes there and chooses it, as a user does."""
        env = dict(os.environ, DISPLAY=self.anzeige.name)
        fenster = warte(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Choose a folder"],
                                               env=env, capture_output=True, text=True).stdout.split(),
                        20, "the folder dialog")[0]
        for schritt in (["windowfocus", fenster], ["key", "--clearmodifiers", "ctrl+l"],
                        ["type", "--delay", "2", str(pfad) + "/"], ["key", "Return"], ["key", "Return"]):
            subprocess.run(["xdotool", *schritt], env=env, check=True, timeout=30)
            time.sleep(0.2)

    def wechsel_zaehlen(self, id_):
        """Counts from now on how often the element's content is replaced (window.__wechsel[id])."""
        self.js("""const id = arguments[0];
            window.__wechsel = window.__wechsel || {};
            window.__wechsel[id] = 0;
            new MutationObserver(() => { window.__wechsel[id] += 1; })
              .observe(document.getElementById(id), { childList: true, characterData: true, subtree: true });""", id_)

    def wechsel(self, id_):
        return self.js("return window.__wechsel[arguments[0]]", id_)

    def thema(self, name):
        """Switches the desktop's GTK theme, "Adwaita" (light) or "Adwaita-dark"."""
        self.aussehen.stdin.write(name + "\n")
        self.aussehen.stdin.flush()
        assert self.aussehen.stdout.readline().strip() == "gesetzt " + name

    def ende(self):
        """Ends the program; the page's reports up to then stay in `gesammelte_fehler`."""
        if self.beendet:
            return
        self.beendet = True
        self.gesammelte_fehler = self.fehler()
        if self.aussehen:
            self.aussehen.stdin.close()
            self.aussehen.wait()
        try:
            self.treiber.quit()
        except Exception:
            pass
        self.dienst.stop()
        self.restliche_prozesse_beenden()
        self.anzeige.ende()

    def prozesse(self):
        """The processes of this program run: the program and its web engine's helpers."""
        merkmal = b"\0HOME=" + str(self.heim).encode() + b"\0"
        gefunden = []
        for eintrag in os.listdir("/proc"):
            if not eintrag.isdigit():
                continue
            try:
                with open(f"/proc/{eintrag}/environ", "rb") as umgebung:
                    if merkmal in b"\0" + umgebung.read():
                        gefunden.append(int(eintrag))
            except OSError:
                pass
        return gefunden

    def restliche_prozesse_beenden(self):
        """Ends what is left of the program once its session is closed (the driver does not always
        close the window), so no process outlives the test or writes into its removed folders."""
        for zeichen, frist in ((None, 1), (signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            uebrig = self.prozesse()
            for pid in uebrig if zeichen else []:
                try:
                    os.kill(pid, zeichen)
                except OSError:
                    pass
            ende = time.monotonic() + frist
            while uebrig and time.monotonic() < ende:
                time.sleep(0.05)
                uebrig = self.prozesse()
            if not uebrig:
                return


def baum_anlegen(wurzel, ordner=200, dateien=20, tiefe=2, inhalt=b""):
    """A generated tree: `ordner` folders per level down to `tiefe`, `dateien` files in each leaf."""
    anzahl = 0

    def ebene(pfad, rest):
        nonlocal anzahl
        pfad.mkdir(parents=True, exist_ok=True)
        if rest == 0:
            for i in range(dateien):
                with open(pfad / f"d{i}.dat", "wb") as datei:
                    datei.write(inhalt)
            anzahl += dateien
            return
        for i in range(ordner):
            ebene(pfad / f"o{i}", rest - 1)

    ebene(Path(wurzel), tiefe)
    return anzahl


@pytest.fixture
def ordner():
    """A folder of the test's own that every user may pass through (some tests run as nobody)."""
    pfad = Path(tempfile.mkdtemp(prefix="morvo-seite-"))
    os.chmod(pfad, 0o755)
    yield pfad
    for wurzel, namen, _ in os.walk(pfad):
        for n in namen:
            try:
                os.chmod(os.path.join(wurzel, n), 0o755)
            except OSError:
                pass
    shutil.rmtree(pfad, ignore_errors=True)


@pytest.fixture
def morvo(ordner, request):
    """Starts Morvo: morvo(argumente=..., laufwerke={"C": path}, benutzer=..., name=...)."""
    gestartet = []

    def starten(*argumente, laufwerke=None, benutzer=None, umgebung=None, sprache="de-DE", heim=None, warten=True,
                aussehen=False):
        nummer = len(gestartet)
        unter = ordner / (heim or f"lauf{nummer}")
        programm = Morvo(unter, request.node.name, argumente, laufwerke, benutzer, umgebung, sprache, aussehen)
        gestartet.append(programm)
        return programm.bereit() if warten else programm

    yield starten
    fehler = []
    for programm in gestartet:
        programm.ende()
        fehler += programm.gesammelte_fehler
    assert fehler == [], "the page reported: " + "; ".join(fehler)


class Spiegel:
    """A folder seen through a mirror that holds chosen operations until the test lets them go
    (tests/fixtures/haltefs.c): "liste:REL" holds the first listing of the folder REL, "lesen:REL@N"
    the first read of the file REL that takes in byte N. So a scan or a duplicate search stays in
    progress exactly as long as the test needs, whatever the machine's speed or load."""

    def __init__(self, quelle, pfad, halte):
        self.pfad = Path(pfad)
        self.pfad.mkdir(parents=True)
        os.chmod(self.pfad, 0o755)
        self.prozess = subprocess.Popen([HALTEFS, str(quelle), str(self.pfad), *halte], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.gelesen = b""
        self.erreichte = set()
        if self._zeile(30) != "bereit":
            self.prozess.kill()
            pytest.fail("the holding mirror could not be mounted")

    def _zeile(self, sekunden):
        ende = time.monotonic() + sekunden
        while b"\n" not in self.gelesen:
            bereit, _, _ = select.select([self.prozess.stdout], [], [], max(0, ende - time.monotonic()))
            stueck = os.read(self.prozess.stdout.fileno(), 4096) if bereit else b""
            if not stueck:
                return None
            self.gelesen += stueck
        zeile, self.gelesen = self.gelesen.split(b"\n", 1)
        return zeile.decode()

    def erreicht(self, halt, sekunden=60):
        """Waits until an operation waits at `halt` (a guard against a hang, not a verdict on speed)."""
        ende = time.monotonic() + sekunden
        while halt not in self.erreichte:
            zeile = self._zeile(max(0, ende - time.monotonic()))
            if zeile is None:
                pytest.fail(f"waited {sekunden} s in vain for the hold {halt}")
            if zeile.startswith("erreicht "):
                self.erreichte.add(zeile[len("erreicht "):])

    def weiter(self, halt):
        """Lets the operation waiting at `halt` go; every later one passes."""
        self.prozess.stdin.write(f"weiter {halt}\n".encode())
        self.prozess.stdin.flush()

    def ende(self):
        # Lets everything go; the mirror detaches itself at once and ends once the program is gone.
        self.prozess.stdin.close()
        warte(lambda: not any(f" {self.pfad} " in zeile for zeile in open("/proc/self/mountinfo")), 10,
              "the mirror to detach")


@pytest.fixture
def spiegel(ordner):
    """spiegel(quelle, halte) mounts a holding mirror of `quelle` in the test's folder."""
    if not os.path.exists("/dev/fuse"):
        pytest.skip("the holding mirror needs FUSE (/dev/fuse)")
    gemacht = []

    def machen(quelle, halte):
        gemacht.append(Spiegel(quelle, ordner / f"spiegel{len(gemacht)}", halte))
        return gemacht[-1]

    yield machen
    for s in gemacht:
        s.ende()


def pytest_configure(config):
    signal.signal(signal.SIGTERM, lambda *_: pytest.exit("terminated"))
