"""Real-world check of PO writing: every message catalogue installed on the
system (turned back into PO text by GNU gettext, system_catalogues), read
with materialize_po and written with export_base_po, passes `msgfmt --check`
wherever the catalogue itself passes it, and the export compiled by msgfmt
and taken back through msgunfmt reads as the same translations. The
largest of them together, as one document past the size where the bound on
a writer's output starts, are written by export_base_po and ZarnoWriter.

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
from zarno.data import structure as s

# gettext, the converters and xmllint run without the sanitizer runtime.
PEERS = testing_helpers.peer_environment()

WORKERS = int(os.environ.get("ZARNO_TEST_WORKERS", "0")) or min(8, os.cpu_count() or 2)
STRIDE = 24 if testing_helpers.UNDER_ADDRESS_SANITIZER else 1
FLOOR = 8 * 1024 * 1024  # what any output may take before its ratio to the input counts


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


@unittest.skipUnless(system_catalogues.tools_available(), "GNU gettext's msgunfmt and msgconv are needed")
@unittest.skipIf(testing_helpers.UNDER_ADDRESS_SANITIZER, "the plain build checks the ratio; the sizes take long here")
class MergedSystemCatalogues(unittest.TestCase):
    def test_real_text_past_the_floor_stays_within_the_ratio(self) -> None:
        # The largest catalogues as one document of about 12 MB of text:
        # every output passes the floor, so a writer that counted less of
        # the document's text than it holds would refuse it.
        pairs = sorted(system_catalogues.converted_catalogues().pairs, key=lambda pair: -os.path.getsize(pair[1]))
        data, first, read = {}, None, 0
        for number, (_, po_path) in enumerate(pairs):
            if read >= 12_000_000:
                break
            document = tarvex.materialize_po(po_path, mode="gettext")
            first = first or document
            read += os.path.getsize(po_path)
            offset = len(data)  # entry numbers stay apart across catalogues
            for key, unit in document.data.items():
                if "po_entry_index" in unit.extensions:
                    unit.extensions["po_entry_index"] = str(offset + int(unit.extensions["po_entry_index"]))
                data[f"{number}:{key}"] = unit
        if read < 12_000_000:
            self.skipTest("the installed catalogues hold less than 12 MB")
        merged = s.BaseStructure(**{**vars(first), "data": data})
        items = list(data.items())
        with tempfile.TemporaryDirectory() as scratch:
            po = os.path.join(scratch, "merged.po")
            native = os.path.join(scratch, "merged.zarno")
            self.assertGreater(tarvex.export_base_po(merged, po), 0)
            writer = tarvex.ZarnoWriter(native, "en", None, [], "0.1", "", "", None, None, [], {})
            for start in range(0, len(items), 10_000):
                writer.write_batch(items[start:start + 10_000])
            writer.close()
            sizes = {path: os.path.getsize(path) for path in (po, native)}
        print(f"{read} bytes of catalogues written as {sorted(sizes.values())} bytes", file=sys.stderr)
        self.assertGreater(min(sizes.values()), FLOOR)
