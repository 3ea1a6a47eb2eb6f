#!/usr/bin/env python3
"""Kestrova's window as a screen reader sees it.

Starts its own X server, session bus and accessibility bus, runs the window
against a virtual pedal (KestrovaVirtualPedal --fast), finds every control
through AT-SPI by role and name, and imports, exports and deletes a song by
accessible actions alone (press, set text), answering the file dialogs and
message boxes the same way, and hears the progress bar's moves. (The
command keys are checked in tst_window_access: keys faked through the
registry do not reach a window on a bare virtual X server.) Exit 77
(skipped) only when AT-SPI or its Python binding is not installed.

usage: atspi_window.py <KestrovaVirtualPedal> <work folder>
"""
import importlib.util
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import math

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def reexec_with_system_python():
    # A private Python (pyenv, venv) may lack the distribution's binding.
    if importlib.util.find_spec("pyatspi") and importlib.util.find_spec("gi"):
        return
    system = "/usr/bin/python3"
    if os.path.realpath(sys.executable) != os.path.realpath(system) and os.path.exists(system):
        os.execv(system, [system] + sys.argv)
    print("SKIP: python3-pyatspi is not installed")
    sys.exit(SKIP)


class Session:
    """Xvfb, a session bus and the accessibility bus, stopped in reverse."""

    def __init__(self, folder):
        self.folder = folder
        self.procs = []
        self.env = dict(os.environ)

    def start(self, args, **kw):
        kw.setdefault("env", self.env)
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

    def __enter__(self):
        for tool in ("Xvfb", "dbus-daemon"):
            if not shutil.which(tool):
                print("SKIP: %s is not installed" % tool)
                sys.exit(SKIP)
        if not os.path.exists(LAUNCHER):
            print("SKIP: at-spi2-core is not installed")
            sys.exit(SKIP)
        r, w = os.pipe()
        # -noreset: the accessibility bus's address, posted on the root window
        # by its launcher, must outlive the launcher's connection. Qt 5 reads
        # it there at once; asked on the session bus instead, its bridge may
        # start before the answer and stay off the bus.
        self.start(["Xvfb", "-displayfd", str(w), "-noreset", "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            display += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + display.decode().strip()
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.env["XDG_RUNTIME_DIR"] = self.folder
        self.env["HOME"] = self.folder
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        self.start([LAUNCHER, "--launch-immediately", "--a11y=1"], stderr=subprocess.DEVNULL)
        os.environ.update(self.env)
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def sine_wav(path, seconds=1.0):
    rate = 48000
    frames = b"".join(struct.pack("<h", int(10000 * math.sin(2 * math.pi * 440 * i / rate)))
                      for i in range(int(seconds * rate)))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(frames), b"WAVE", b"fmt ", 16,
                         1, 1, rate, rate * 2, 2, 16, b"data", len(frames))
    with open(path, "wb") as f:
        f.write(header + frames)


def main():
    reexec_with_system_python()
    app_path, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    folder = tempfile.mkdtemp(dir=work)
    with Session(folder) as session:
        return run(session, app_path, folder)


def run(session, app_path, folder):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Gio, GLib
    import pyatspi
    registry = pyatspi.Registry

    # A program that starts before the accessibility bus answers stays off it.
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    end = time.time() + 30
    while True:
        try:
            bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                          None, Gio.DBusCallFlags.NONE, 2000, None)
            break
        except GLib.Error:
            if time.time() > end:
                raise RuntimeError("the accessibility bus did not start")
            time.sleep(0.1)

    env = dict(session.env)
    env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    app_proc = session.start([app_path, "--fast", "--flash", os.path.join(folder, "flash.bin")],
                             env=env, stdout=subprocess.DEVNULL)
    failures = []

    def pump(seconds):
        end = time.time() + seconds
        ctx = GLib.MainContext.default()
        while time.time() < end:
            while ctx.pending():
                ctx.iteration(False)
            time.sleep(0.02)

    def wait_for(what, find, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            try:
                found = find()
            except Exception:  # a window vanishing while it is walked
                found = None
            if found:
                return found
            if app_proc.poll() is not None:
                raise RuntimeError("the window's process ended while waiting for " + what)
            pump(0.1)
        raise RuntimeError("timed out waiting for " + what)

    def application():
        desktop = registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == "KestrovaVirtualPedal":
                return a
        return None

    def find(root, role, name=None, showing=True):
        # Breadth first, from what the bus says now: windows come and go.
        root.clearCache()
        queue = [root.getChildAtIndex(i) for i in range(root.childCount)]
        while queue:
            node = queue.pop(0)
            if node is None:
                continue
            try:
                if (node.getRole() == role and (name is None or node.name == name) and
                        (not showing or node.getState().contains(pyatspi.STATE_SHOWING))):
                    return node
                queue.extend(node.getChildAtIndex(i) for i in range(node.childCount))
            except Exception:  # a node that went away while walked
                continue
        return None

    def window_with(role, name):
        # Top level windows and dialogs of the program holding role/name.
        app = application()
        for i in range(app.childCount):
            top = app.getChildAtIndex(i)
            hit = top is not None and find(top, role, name)
            if hit:
                return top, hit
        return None

    def press(node):
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("Press", "press", "click"):
                action.doAction(i)
                return
        raise RuntimeError("%s has no press action" % node.name)

    def expect(ok, text):
        print(("ok    " if ok else "FAIL  ") + text)
        if not ok:
            failures.append(text)

    def answer_message(text, button="OK"):
        # A message box: its text is read out, OK closes it.
        wait_for("message '%s'" % text, lambda: window_with(pyatspi.ROLE_LABEL, text))
        expect(True, "message box says '%s'" % text)

        # The box is looked up again on every try: the bus may first hand
        # out an object of the box before this one that is no longer valid.
        def button_of_box():
            box = window_with(pyatspi.ROLE_LABEL, text)
            return box and find(box[0], pyatspi.ROLE_PUSH_BUTTON, button)

        press(wait_for(button, button_of_box))
        wait_for("the message to close",
                 lambda: not window_with(pyatspi.ROLE_LABEL, text))

    def answer_file_dialog(path, accept):
        top = wait_for("the file dialog",
                       lambda: window_with(pyatspi.ROLE_PUSH_BUTTON, accept))[0]
        edit = wait_for("the file name box",
                        lambda: find(top, pyatspi.ROLE_TEXT, "File name:"))
        edit.queryEditableText().setTextContents(path)
        pump(0.3)
        press(find(top, pyatspi.ROLE_PUSH_BUTTON, accept))

    # The window and every control, by role and name.
    app = wait_for("the program on the accessibility bus", application)
    window = wait_for("the main window", lambda: find(app, pyatspi.ROLE_FRAME))
    controls = [
        (pyatspi.ROLE_PAGE_TAB, "Song Edit"),
        (pyatspi.ROLE_PAGE_TAB, "Firmware Update"),
        (pyatspi.ROLE_LIST, "Song list"),
        (pyatspi.ROLE_PUSH_BUTTON, "Export"),
        (pyatspi.ROLE_PUSH_BUTTON, "Import"),
        (pyatspi.ROLE_PUSH_BUTTON, "Delete"),
        (pyatspi.ROLE_COMBO_BOX, "Firmware list"),
        (pyatspi.ROLE_CHECK_BOX, "Select local file for updating"),
        (pyatspi.ROLE_TEXT, "Firmware file path"),
        (pyatspi.ROLE_PUSH_BUTTON, "Open firmware file"),
        (pyatspi.ROLE_PUSH_BUTTON, "Update"),
    ]
    found = {}
    for role, name in controls:
        node = wait_for("%s '%s'" % (role, name), lambda: find(window, role, name, False), 10)
        found[name] = node
        expect(node.description != "" or role == pyatspi.ROLE_PAGE_TAB,
               "%s '%s' is there and described" % (node.getRoleName(), name))
    songs = found["Song list"]
    wait_for("the song list to fill", lambda: songs.childCount >= 30 or None)
    expect(songs.childCount >= 30, "the song list shows the pedal's slots")

    values = []

    def on_value(event):
        if event.source is not None and event.source.getRole() == pyatspi.ROLE_PROGRESS_BAR:
            try:
                values.append(event.source.queryValue().currentValue)
            except Exception:
                pass
    registry.registerEventListener(on_value, "object:property-change:accessible-value")

    def first_slot_selected():
        songs.clearCache()
        return songs.getChildAtIndex(0).getState().contains(pyatspi.STATE_SELECTED)

    # Import: the Import button's press action, then the file dialog.
    wav = os.path.join(folder, "riff.wav")
    sine_wav(wav)
    # The window selects the first slot when it has read the list.
    wait_for("slot 1 selected", lambda: first_slot_selected() or None)
    press(found["Import"])
    answer_file_dialog(wav, "Open")
    # The import dialog: the file's waveform and the shaping, then Import.
    _, button = wait_for("the import dialog",
                         lambda: window_with(pyatspi.ROLE_PUSH_BUTTON, "Import into the slot"))

    def import_enabled():
        button.clearCache()
        return button.getState().contains(pyatspi.STATE_ENABLED) or None
    wait_for("the dialog's Import to be enabled", import_enabled)
    press(button)
    answer_message("Successful !")
    expect(len(values) > 0 and max(values) == 100,
           "the progress bar announced its moves up to 100 (%d changes)" % len(values))
    first = songs.getChildAtIndex(0).name
    expect("riff" in first, "slot 1 shows the imported song ('%s')" % first)

    # Export: the Export button of the selected slot.
    expect(first_slot_selected(), "slot 1 is still selected")
    out = os.path.join(folder, "exported.wav")
    press(found["Export"])
    answer_file_dialog(out, "Save")
    answer_message("Successful !")
    with open(out, "rb") as f:
        head = f.read(12)
    expect(head[:4] == b"RIFF" and head[8:12] == b"WAVE", "the exported file is a WAV file")

    # Delete: the Delete button, Yes in the question.
    press(found["Delete"])
    top, _ = wait_for("the delete question",
                      lambda: window_with(pyatspi.ROLE_PUSH_BUTTON, "Yes"))
    press(find(top, pyatspi.ROLE_PUSH_BUTTON, "Yes"))
    wait_for("slot 1 to empty", lambda: "riff" not in songs.getChildAtIndex(0).name or None)
    expect(True, "slot 1 is empty again ('%s')" % songs.getChildAtIndex(0).name)

    app_proc.send_signal(signal.SIGTERM)
    app_proc.wait(10)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as e:
        print("FAIL  " + str(e))
        sys.exit(1)
