"""Real-world XLIFF and TMX: German catalogues installed on this system
(through msgunfmt and msgconv, see system_catalogues), and a small catalogue
holding a carriage return, converted by the toolkit peers po2xliff (which
writes XLIFF 1.1) and po2tmx, read by Reader in every mode. The texts must be
those the standard library's gettext reads from the .mo files."""
from __future__ import annotations

import gettext
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import zarno._tarvex as tarvex

import system_catalogues
import testing_helpers

# gettext, the converters and xmllint run without the sanitizer runtime.
PEERS = testing_helpers.peer_environment()

TOOLS = ("po2xliff", "po2tmx", "msgfmt", "msgunfmt", "msgconv")
MODES = ("full", "text", "text_status")
SAMPLE = 8
# What XML 1.0 cannot carry: such catalogues make files no reader accepts.
NOT_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]")

CARRIAGE_RETURN_PO = r'''msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Language: de\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgid "%d file"
msgid_plural "%d files"
msgstr[0] "%d Datei"
msgstr[1] "%d Dateien"

msgctxt "menu"
msgid "Open"
msgstr "Öffnen"

msgid "line\r\nend"
msgstr "Zeile\r\nEnde"
'''


def catalog_of(mo: str) -> dict:
    with open(mo, "rb") as stream:
        return gettext.GNUTranslations(stream)._catalog


def without_context(msgid: str) -> str:
    return msgid.split("\x04", 1)[-1]


@unittest.skipUnless(all(shutil.which(tool) for tool in TOOLS), "gettext tools or translate-toolkit missing")
class ToolkitConversions(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.dir = tempfile.TemporaryDirectory()
        po_dir = os.path.join(cls.dir.name, "po")
        os.mkdir(po_dir)
        cls.catalogs = {}
        german = [(mo, po) for mo, po in system_catalogues.converted_catalogues().pairs
                  if "/de/LC_MESSAGES/" in mo]
        chosen = []
        for mo, po in german[::max(1, len(german) // (2 * SAMPLE))]:
            try:
                catalog = catalog_of(mo)
            except (UnicodeError, OSError):  # a header the standard library cannot read
                continue
            with open(po, encoding="utf-8") as stream:
                if "%<PRI" in stream.read():  # system-dependent strings, which it does not read either
                    continue
            texts = [text for pair in catalog.items() for text in (pair[0] if isinstance(pair[0], str) else
                                                                  pair[0][0], pair[1])]
            if len(catalog) > 1 and not any(NOT_XML.search(text) for text in texts):
                chosen.append((mo, po, catalog))
        for i, (mo, po, catalog) in enumerate(chosen[:SAMPLE]):
            name = f"c{i}"
            shutil.copy(po, os.path.join(po_dir, name + ".po"))
            cls.catalogs[name] = catalog
        fixture_po = os.path.join(cls.dir.name, "cr.po")
        with open(fixture_po, "w") as out:
            out.write(CARRIAGE_RETURN_PO)
        fixture_mo = os.path.join(cls.dir.name, "cr.mo")
        subprocess.run(["msgfmt", "-o", fixture_mo, fixture_po], check=True, capture_output=True, env=PEERS)
        subprocess.run(["msgunfmt", "-o", os.path.join(po_dir, "cr.po"), fixture_mo], check=True, capture_output=True,
                       env=PEERS)
        cls.catalogs["cr"] = catalog_of(fixture_mo)
        cls.xliff_dir = os.path.join(cls.dir.name, "xliff")
        cls.tmx_dir = os.path.join(cls.dir.name, "tmx")
        subprocess.run(["po2xliff", po_dir, cls.xliff_dir], check=True, capture_output=True, env=PEERS)
        os.mkdir(cls.tmx_dir)
        for name in cls.catalogs:  # po2tmx makes one file of a whole directory
            subprocess.run(["po2tmx", "-l", "de", os.path.join(po_dir, name + ".po"),
                            os.path.join(cls.tmx_dir, name + ".tmx")], check=True, capture_output=True, env=PEERS)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.dir.cleanup()

    def read(self, path: str, fmt: str, mode: str) -> list:
        reader = tarvex.Reader(path, fmt, None, None, mode)
        units = []
        while batch := reader.read_data_batch():
            units.extend(batch)
        self.assertTrue(reader.closed)
        return units

    def test_catalogues_were_found(self) -> None:
        self.assertGreaterEqual(len(self.catalogs), 2)

    def test_xliff(self) -> None:
        for name, catalog in self.catalogs.items():
            path = os.path.join(self.xliff_dir, name + ".xliff")
            expected = sorted((without_context(key) if isinstance(key, str) else
                               without_context(key[0]) if key[1] == 0 else "(plural)", value)
                              for key, value in catalog.items() if key != "")
            for mode in MODES:
                with self.subTest(catalogue=name, mode=mode):
                    units = self.read(path, "xliff", mode)
                    # One unit per entry and plural form, and the header's.
                    self.assertEqual(len(units), len(catalog))
                    header = [data for _, data in units if data.source == catalog[""]]
                    self.assertEqual(len(header), 1)
                    if mode == "full":
                        self.assertEqual(header[0].extensions["xliff_restype"], "x-gettext-domain-header")
                    pairs = []
                    for _, data in units:
                        if data is header[0]:
                            continue
                        self.assertEqual(data.targets, {})
                        source = data.source
                        if data.plural is not None:
                            index = data.plural.extensions["gettext_index"]
                            self.assertEqual(data.extensions["gettext_index"], index)
                            self.assertEqual(data.extensions["po_msgid_plural"], data.plural.variant)
                            if index != "0":
                                self.assertEqual(source, data.plural.variant)
                                source = "(plural)"
                        pairs.append((source, data.target))
                    self.assertEqual(sorted(pairs), expected)
            if name == "cr":
                units = dict(self.read(path, "xliff", "full"))
                self.assertIn(("line\r\nend", "Zeile\r\nEnde"),
                              [(data.source, data.target) for data in units.values()])

    def test_tmx(self) -> None:
        for name, catalog in self.catalogs.items():
            path = os.path.join(self.tmx_dir, name + ".tmx")
            expected = sorted((without_context(key if isinstance(key, str) else key[0]), value)
                              for key, value in catalog.items()
                              if key != "" and (isinstance(key, str) or key[1] == 0))
            for mode in MODES:
                with self.subTest(catalogue=name, mode=mode):
                    units = self.read(path, "tmx", mode)
                    self.assertEqual(sorted((data.source, data.targets["de"].text) for _, data in units), expected)
                    self.assertTrue(all(list(data.targets) == ["de"] for _, data in units))

    def test_rows(self) -> None:
        for name, catalog in self.catalogs.items():
            with self.subTest(catalogue=name):
                reader = tarvex.Reader(os.path.join(self.tmx_dir, name + ".tmx"), "tmx")
                rows = []
                while batch := reader.read_row_batch(["target_language", "source_language"], target_language="de",
                                                     runtime_placeholders=False, inline_placeholders=False):
                    rows.extend(batch)
                self.assertEqual(len(rows), sum(1 for key in catalog if key != "" and
                                                (isinstance(key, str) or key[1] == 0)))
                self.assertTrue(all(row == {"target_language": "de", "source_language": "en"} for row in rows))


if __name__ == "__main__":
    unittest.main()
