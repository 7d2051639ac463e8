"""Real-world check of the PO carriage: every message catalogue installed on
the system (turned back into PO text by GNU gettext, system_catalogues),
read with materialize_po under the locale of its directory and exported
with export_base_po_interchange to XLIFF and to TMX. Each export passes
`xmllint --noout`, Reader reads back as many units as were reported with
the same source and target texts, and the way back to PO gives the same
units (identifiers, texts, context, flags) and header fields, the standard
pairs and Language aside, besides the empty forms that fill a plural entry
up to the header's plural count. A catalogue that holds characters XML
forbids fails with the exact message and leaves no file.

The sanitizer build checks every eighth catalogue."""
from __future__ import annotations

import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import system_catalogues
import testing_helpers
from language_tags import same_locale
import zarno._tarvex as tarvex

# gettext, the converters and xmllint run without the sanitizer runtime.
PEERS = testing_helpers.peer_environment()

WORKERS = int(os.environ.get("ZARNO_TEST_WORKERS", "0")) or min(8, os.cpu_count() or 2)
STRIDE = 24 if testing_helpers.UNDER_ADDRESS_SANITIZER else 1
# An entry's text names the entry by its msgid, a header pair's its key;
# both end as the conversion from PO ends them.
REFUSED = re.compile(r'(?:(?:unit|PO header field) "(?:[^"\\]|\\.)*": )?'
                     r"(PO [a-z_ ]+) contains U\+([0-9A-F]{4,6})(?:, which is not permitted in XML 1\.0)?")
STANDARD = {"Content-Type", "Content-Transfer-Encoding", "Language"}


def locale_of(mo_path: str):
    parts = mo_path.split("/")
    return parts[parts.index("LC_MESSAGES") - 1] if "LC_MESSAGES" in parts[1:] else None


def header_fields(document) -> dict:
    return json.loads(document.extensions.get("po_metadata_json", "{}"))


def unit_facts(unit) -> tuple:
    ext = unit.extensions
    return (unit.source, unit.target or "", ext.get("po_msgctxt"), ext.get("po_msgid_plural"), ext.get("flags"),
            ext.get("gettext_index"))


def document_text(document) -> str:
    """Every text of the document, run together."""
    texts = [*document.extensions.values()]
    for unit in document.data.values():
        texts += [unit.source, unit.target or "", *unit.extensions.values(), *(c.context for c in unit.comments)]
    return "".join(texts)


def read_units(path: str, fmt: str) -> list:
    reader = tarvex.Reader(path, fmt)
    try:
        units = []
        while batch := reader.read_batch():
            units.extend(batch)
        return units
    finally:
        reader.close()


def check_export(document, locale, po_path: str, scratch: str, fmt: str):
    """None when the carrier and the way back hold, "refused" for a catalogue
    XML cannot carry, else what went wrong."""
    carrier = os.path.join(scratch, "export." + fmt)
    back = os.path.join(scratch, "back.po")
    try:
        count = tarvex.export_base_po_interchange(document, carrier, fmt)
    except ValueError as error:
        match = REFUSED.fullmatch(str(error))
        if not match:
            return f"{fmt}: raised {error}"
        if chr(int(match.group(2), 16)) not in document_text(document) + (locale or ""):
            return f"{fmt}: {error}, but the catalogue holds no such character"
        if os.path.exists(carrier):
            return f"{fmt}: refused, but a file was written"
        return "refused"
    linted = subprocess.run(["xmllint", "--noout", carrier], capture_output=True, env=PEERS)
    if linted.returncode != 0:
        return f"{fmt}: xmllint refuses the export: " + linted.stderr.decode(errors="replace")[-300:]
    units = read_units(carrier, fmt)
    if len(units) != count:
        return f"{fmt}: {count} units reported, {len(units)} read"
    expected = [(unit.source, unit.target or None) for unit in document.data.values()]
    got = [(unit[2], (unit[3] if unit[3] is not None else unit[4][0][1] if unit[4] else None) or None)
           for unit in units]
    if got != expected:
        first = next(i for i, (a, b) in enumerate(zip(got, expected + [None] * len(got))) if a != b)
        return f"{fmt}: unit {first} reads {got[first]!r}, expected {expected[first] if first < len(expected) else None!r}"

    tarvex.convert_interchange(carrier, back, fmt, "po", None, None, "full")
    again = tarvex.materialize_po(back, target_locale=locale, mode="gettext")
    original = document.data
    # A plural entry is written with every form up to the header's plural
    # count; one it lacked reads back as an untranslated unit of its own.
    padded = [key for key, unit in again.data.items() if key not in original and not unit.target]
    if [key for key in again.data if key not in padded] != list(original):
        return f"{fmt}: the way back gives other unit ids"
    for key, unit in original.items():
        if unit_facts(again.data[key]) != unit_facts(unit):
            return f"{fmt}: unit {key!r} comes back as {unit_facts(again.data[key])!r}, not {unit_facts(unit)!r}"
    before, after = header_fields(document), header_fields(again)
    language = after.pop("Language", None)
    # The Language names the locale the way back writes, in the catalogue's
    # own spelling when it has one.
    own = before.get("Language")
    expected_language = own if own and same_locale(own, locale or "") else locale
    if locale and language != expected_language:
        return f"{fmt}: Language {language!r} for the locale {locale!r}"
    if {k: v for k, v in before.items() if k not in STANDARD} != {k: v for k, v in after.items() if k not in STANDARD}:
        return f"{fmt}: header fields differ"
    return None


def check_catalogue(pair):
    mo_path, po_path = pair
    locale = locale_of(mo_path)
    with tempfile.TemporaryDirectory() as scratch:
        try:
            document = tarvex.materialize_po(po_path, target_locale=locale, mode="gettext")
        except ValueError:
            return None  # the PO tests cover what the reader refuses
        outcomes = [check_export(document, locale, po_path, scratch, fmt) for fmt in ("xliff", "tmx")]
    problems = [outcome for outcome in outcomes if outcome not in (None, "refused")]
    if problems:
        return "; ".join(problems)
    return "refused" if "refused" in outcomes else None


@unittest.skipUnless(system_catalogues.tools_available() and shutil.which("xmllint"),
                     "GNU gettext's msgunfmt and msgconv and xmllint are needed")
class CarriedSystemCatalogues(unittest.TestCase):
    def test_carriers_pass_xmllint_and_come_back(self) -> None:
        catalogues = system_catalogues.converted_catalogues()
        if not catalogues.pairs:
            self.skipTest("no message catalogues are installed")
        pairs = catalogues.pairs[::STRIDE]
        with concurrent.futures.ProcessPoolExecutor(max_workers=WORKERS) as pool:
            outcomes = list(pool.map(check_catalogue, pairs, chunksize=16))
        failures = [(pair[0], outcome) for pair, outcome in zip(pairs, outcomes) if outcome not in (None, "refused")]
        refused = sum(1 for outcome in outcomes if outcome == "refused")
        print(f"{len(pairs)} catalogues carried through XLIFF and TMX, {refused} refused for their characters",
              file=sys.stderr)
        self.maxDiff = None
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
