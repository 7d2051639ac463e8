"""Real-world check of convert_interchange's PO legs: message catalogues
installed on the system (turned back into PO text by GNU gettext,
system_catalogues) go PO to XLIFF to PO and PO to TMX to PO, in mode gettext
with the locale of their directory as target_language, and back in mode
full. Every carrier passes `xmllint --noout`, every PO result passes
`msgfmt --check`, and the catalogue the standard library's gettext reads
from it equals the one it reads from the installed .mo file, the header
entry aside. A catalogue holding characters XML forbids is refused with the
exact message and leaves no file.

A third of the catalogues are checked; the sanitizer build checks one in
twenty-four."""
from __future__ import annotations

import concurrent.futures
import gettext
import os
import re
import shutil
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
STRIDE = 24 if testing_helpers.UNDER_ADDRESS_SANITIZER else 3
# An entry's text names the entry by its msgid, a header pair's its key.
REFUSED = re.compile(r'(?:PO (?:entry|header field) "(?:[^"\\]|\\.)*": )?'
                     r"(PO [a-z_ ]+) contains U\+([0-9A-F]{4,6}), which is not permitted in XML 1\.0")


def locale_of(mo_path: str):
    parts = mo_path.split("/")
    return parts[parts.index("LC_MESSAGES") - 1] if "LC_MESSAGES" in parts[1:] else None


def catalog_of(mo_path: str) -> dict:
    with open(mo_path, "rb") as stream:
        catalog = dict(gettext.GNUTranslations(stream)._catalog)
    catalog.pop("", None)
    return catalog


def run(*command) -> subprocess.CompletedProcess:
    return subprocess.run(command, capture_output=True, env=PEERS, text=True, errors="replace")


def check_leg(po_path: str, locale, expected: dict, scratch: str, fmt: str):
    """None when the round trip holds, "refused" for a catalogue XML cannot
    carry, else what went wrong."""
    carrier = os.path.join(scratch, "carrier." + fmt)
    back = os.path.join(scratch, "back.po")
    back_mo = os.path.join(scratch, "back.mo")
    try:
        tarvex.convert_interchange(po_path, carrier, "po", fmt, target_language=locale, mode="gettext")
    except ValueError as error:
        match = REFUSED.fullmatch(str(error))
        if not match:
            return f"{fmt}: raised {error}"
        texts = [key[0] if isinstance(key, tuple) else key for key in expected] + list(expected.values())
        with open(po_path, encoding="utf-8", errors="replace") as stream:
            texts += [stream.read(), locale or ""]
        if chr(int(match.group(2), 16)) not in "".join(texts):
            return f"{fmt}: {error}, but the catalogue holds no such character"
        # The header checks run before the output exists; an entry's only after.
        if match.group(1) in ("PO metadata key", "PO metadata value", "PO header comment") \
                and os.path.exists(carrier):
            return f"{fmt}: refused by its header, but a file was written"
        return "refused"
    linted = run("xmllint", "--noout", carrier)
    if linted.returncode != 0:
        return f"{fmt}: xmllint refuses the carrier: {linted.stderr[-300:]}"
    tarvex.convert_interchange(carrier, back, fmt, "po", mode="full")
    checked = run("msgfmt", "--check", "-o", back_mo, back)
    if checked.returncode != 0:
        return f"{fmt}: msgfmt --check refuses the result: {checked.stderr[-300:]}"
    got = catalog_of(back_mo)
    if got != expected:
        differing = sorted(set(got.items()) ^ set(expected.items()), key=repr)[:2]
        return f"{fmt}: the catalogues differ, e.g. {differing!r}"
    return None


def check_catalogue(pair):
    mo_path, po_path = pair
    locale = locale_of(mo_path)
    # A catalogue that the standard library cannot read (no charset for its
    # non-ASCII text) or that msgfmt itself refuses says nothing about the
    # conversion.
    try:
        expected = catalog_of(mo_path)
    except (UnicodeDecodeError, LookupError, OSError):
        return "skipped", False, False
    with tempfile.TemporaryDirectory() as scratch:
        if run("msgfmt", "--check", "-o", os.devnull, po_path).returncode != 0:
            return "skipped", False, False
        outcomes = [check_leg(po_path, locale, expected, scratch, fmt) for fmt in ("xliff", "tmx")]
    plurals = any(isinstance(key, tuple) for key in expected)
    contexts = any("\x04" in (key[0] if isinstance(key, tuple) else key) for key in expected)
    problems = [outcome for outcome in outcomes if outcome not in (None, "refused")]
    if problems:
        return "; ".join(problems), plurals, contexts
    return ("refused" if "refused" in outcomes else None), plurals, contexts


@unittest.skipUnless(system_catalogues.tools_available() and shutil.which("xmllint") and shutil.which("msgfmt"),
                     "GNU gettext's msgunfmt, msgconv and msgfmt and xmllint are needed")
class ConvertedSystemCatalogues(unittest.TestCase):
    def test_po_through_xliff_and_tmx_and_back(self) -> None:
        catalogues = system_catalogues.converted_catalogues()
        if not catalogues.pairs:
            self.skipTest("no message catalogues are installed")
        pairs = catalogues.pairs[::STRIDE]
        with concurrent.futures.ProcessPoolExecutor(max_workers=WORKERS) as pool:
            outcomes = list(pool.map(check_catalogue, pairs, chunksize=8))
        failures = [(pair[0], outcome) for pair, (outcome, _, _) in zip(pairs, outcomes)
                    if outcome not in (None, "refused", "skipped")]
        counts = {name: sum(1 for outcome, *_ in outcomes if outcome == name) for name in ("refused", "skipped")}
        plurals = sum(1 for _, plural, _ in outcomes if plural)
        contexts = sum(1 for _, _, context in outcomes if context)
        print(f"{len(pairs)} catalogues converted through XLIFF and TMX and back ({plurals} with plurals, "
              f"{contexts} with contexts); {counts['refused']} refused for their characters, "
              f"{counts['skipped']} unreadable by gettext or refused by msgfmt --check as installed", file=sys.stderr)
        self.assertGreater(plurals, 0)
        self.assertGreater(contexts, 0)
        self.maxDiff = None
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
