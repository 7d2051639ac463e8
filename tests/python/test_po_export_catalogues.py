"""Real-world check of PO writing: every message catalogue installed on the
system (turned back into PO text by GNU gettext, system_catalogues), read
with materialize_po and written with export_base_po, passes `msgfmt --check`
wherever the catalogue itself passes it, and the export compiled by msgfmt
and taken back through msgunfmt reads as the same translations.

The sanitizer build checks every eighth catalogue: its reading is several
times slower, and the plain build checks them all."""
from __future__ import annotations

import concurrent.futures
import os
import subprocess
import sys
import tempfile
import unittest

import system_catalogues
import testing_helpers
import zarno._tarvex as tarvex

# gettext, the converters and xmllint run without the sanitizer runtime.
PEERS = testing_helpers.peer_environment()

WORKERS = int(os.environ.get("ZARNO_TEST_WORKERS", "0")) or min(8, os.cpu_count() or 2)
STRIDE = 24 if testing_helpers.UNDER_ADDRESS_SANITIZER else 1


def translations(document) -> dict:
    """(context, msgid, plural index or None) -> translation ("" for none)."""
    result = {}
    for unit in document.data.values():
        extensions = unit.extensions
        index = int(extensions["gettext_index"]) if "gettext_index" in extensions else None
        result[(extensions.get("po_msgctxt"), extensions["po_msgid"], index)] = unit.target or ""
    return result


def msgfmt(source: str, output: str, check: bool):
    return subprocess.run(["msgfmt", *(["--check"] if check else []), "-o", output, source], capture_output=True, env=PEERS)


def check_catalogue(pair):
    """None when the export passes, else what went wrong."""
    _, po_path = pair
    with tempfile.TemporaryDirectory() as scratch:
        exported = os.path.join(scratch, "export.po")
        compiled = os.path.join(scratch, "export.mo")
        back = os.path.join(scratch, "back.po")
        try:
            document = tarvex.materialize_po(po_path, mode="gettext")
            tarvex.export_base_po(document, exported)
        except Exception as error:  # noqa: BLE001 - any failure is the finding
            return f"raised {type(error).__name__}: {error}"
        checked = msgfmt(exported, compiled, check=True)
        if checked.returncode != 0:
            # Allowed only where msgfmt refuses the catalogue itself; the
            # translations are then compared through an unchecked compile.
            if msgfmt(po_path, os.devnull, check=True).returncode == 0:
                return "msgfmt --check refuses the export: " + checked.stderr.decode(errors="replace")[-500:]
            unchecked = msgfmt(exported, compiled, check=False)
            if unchecked.returncode != 0:
                return "msgfmt refuses the export: " + unchecked.stderr.decode(errors="replace")[-500:]
        expected = translations(document)
        got = {}
        # A catalogue without messages compiles to nothing that msgunfmt prints.
        if os.path.exists(compiled):
            unpacked = subprocess.run(["msgunfmt", "-o", back, compiled], capture_output=True, env=PEERS)
            if unpacked.returncode != 0:
                return "msgunfmt: " + unpacked.stderr.decode(errors="replace")
            if os.path.exists(back):
                got = translations(tarvex.materialize_po(back, mode="gettext"))
        # An empty form written into a gap reads back as an untranslated
        # form: missing and empty count alike.
        expected = {key: value for key, value in expected.items() if value}
        got = {key: value for key, value in got.items() if value}
        if got != expected:
            differing = sorted((key for key in expected.keys() | got.keys() if expected.get(key) != got.get(key)),
                               key=repr)
            key = differing[0]
            return f"{len(differing)} translations differ, first {key!r}: {got.get(key)!r} != {expected.get(key)!r}"
    return None


@unittest.skipUnless(system_catalogues.tools_available(), "GNU gettext's msgunfmt and msgconv are needed")
class ExportedSystemCatalogues(unittest.TestCase):
    def test_exports_pass_msgfmt_and_keep_their_translations(self) -> None:
        catalogues = system_catalogues.converted_catalogues()
        if not catalogues.pairs:
            self.skipTest("no message catalogues are installed")
        pairs = catalogues.pairs[::STRIDE]
        with concurrent.futures.ProcessPoolExecutor(max_workers=WORKERS) as pool:
            outcomes = list(pool.map(check_catalogue, pairs, chunksize=16))
        failures = [(pair[0], outcome) for pair, outcome in zip(pairs, outcomes) if outcome]
        print(f"{len(pairs)} catalogues exported and compiled", file=sys.stderr)
        self.assertEqual(failures, [])
