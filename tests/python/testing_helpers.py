"""Helpers shared by the Python tests (this folder is on their import path)."""

import os

# The suite also runs against the address-sanitized build, whose memory use
# and address-space reservations make memory bounds meaningless.
UNDER_ADDRESS_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")


def peer_environment() -> dict:
    """The environment for the second tools a test runs (gettext, the
    toolkit's converters, xmllint): without the sanitizer runtime that the
    sanitized suite preloads, which only slows them down."""
    environment = dict(os.environ)
    for name in ("LD_PRELOAD", "PYTHONMALLOC", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
        environment.pop(name, None)
    return environment


def compiled_catalogue(test, po_path: str, check: bool = True) -> dict:
    """(msgctxt, msgid, plural index or None) -> translation, as msgfmt
    --check (plain msgfmt when told not to check, as for plural entries
    without a Plural-Forms header) compiles the PO file and msgunfmt prints
    it back; fails the test when msgfmt refuses the file."""
    import subprocess

    import zarno._tarvex as tarvex

    mo_path, back = po_path + ".mo", po_path + ".back.po"
    checked = subprocess.run(["msgfmt", *(["--check"] if check else []), "-o", mo_path, po_path],
                             capture_output=True, env=peer_environment())
    with open(po_path, encoding="utf-8", newline="") as source:
        test.assertEqual(checked.returncode, 0, checked.stderr.decode(errors="replace") + source.read())
    subprocess.run(["msgunfmt", "-o", back, mo_path], check=True, capture_output=True, env=peer_environment())
    view = {}
    if not os.path.exists(back):  # msgunfmt writes nothing for a catalogue of no translation
        return view
    for unit in tarvex.materialize_po(back, mode="gettext").data.values():
        extensions = unit.extensions
        index = int(extensions["gettext_index"]) if "gettext_index" in extensions else None
        view[(extensions.get("po_msgctxt"), extensions["po_msgid"], index)] = unit.target
    return view


def raised(call, catching=Exception):
    """The exception that call() raises; fails the test when it returns."""
    try:
        call()
    except catching as error:  # noqa: BLE001
        return error
    raise AssertionError("no exception raised")


def assert_raises_exactly(test, call, error_type, message) -> None:
    """call() raises exactly error_type, whose only argument is message."""
    error = raised(call)
    test.assertIs(type(error), error_type)
    test.assertEqual(error.args, (message,))


def check_argument_error(test, call, error_type, parameter, message=None, catching=Exception):
    """call() fails converting `parameter`: error_type (with message, when
    given) and the note that names the parameter."""
    error = raised(call, catching)
    test.assertIs(type(error), error_type)
    if message is not None:
        test.assertEqual(str(error), message)
    test.assertEqual(error.__notes__, [f"while processing '{parameter}'"])


def read_while_busy(test, fifo, first, rest, open_reader, read=lambda reader: reader.read_batch()):
    """A reader opened on a pipe that holds `first` reads a batch (read_batch,
    or `read`) on a worker thread; while the read waits for `rest` (with the
    interpreter lock released) the reader's getter `closed` fails with
    "Already mutably borrowed" and read_batch and close with "Already
    borrowed". Returns the batch once `rest` has come."""
    import os
    import threading
    import time

    os.mkfifo(fifo)
    writer_ready = threading.Event()
    release = threading.Event()
    # Waits guard against a hang only: a loaded machine may take long to
    # schedule a thread, so they allow minutes.
    patience = 600

    def feed():
        with open(fifo, "w") as pipe:
            pipe.write(first)
            pipe.flush()
            writer_ready.set()
            release.wait(patience)
            pipe.write(rest)

    feeder = threading.Thread(target=feed)
    feeder.start()
    reader = open_reader(fifo)
    writer_ready.wait(patience)
    result = []
    worker = threading.Thread(target=lambda: result.append(read(reader)))
    worker.start()
    try:
        deadline = time.monotonic() + patience
        while True:
            try:
                reader.closed
            except RuntimeError as error:
                test.assertEqual(str(error), "Already mutably borrowed")
                break
            if time.monotonic() > deadline:
                test.fail("the getter never saw the busy reader")
            threading.Event().wait(0.01)
        for method in (reader.read_batch, reader.close):
            error = raised(method)
            test.assertIs(type(error), RuntimeError)
            test.assertEqual(str(error), "Already borrowed")
    finally:
        release.set()
        worker.join()
        feeder.join()
    reader.close()
    return result[0]
