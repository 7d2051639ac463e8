"""White space in the XLIFF that every writer makes: export_base_interchange,
export_stream_interchange, the PO carrier of export_base_po_interchange and
of convert_interchange, and the XLIFF/TMX rewrite. Under XML's default
white-space handling other tools trim and collapse texts, so a trans-unit
whose texts would change declares xml:space="preserve" (and the group of a
PO plural entry, when one of its units does); translate-toolkit (under the
system python3) must read every text of the table unchanged, xmllint must
accept each file, and a unit whose texts would not change carries no
xml:space at all."""
from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import testing_helpers
import zarno._tarvex as tarvex
from zarno.data import structure as s

PEERS = testing_helpers.peer_environment()
SYSTEM_PYTHON = "/usr/bin/python3"
XLIFF = "{urn:oasis:names:tc:xliff:document:1.2}"
XML_SPACE = "{http://www.w3.org/XML/1998/namespace}space"

# Each text is a source; its translation is the same text in upper case.
TEXTS = [
    "plain",
    "one inner space",
    " leading",
    "trailing ",
    "two  spaces",
    "tab\there",
    "line\nfeed",
    "windows\r\nline end",
    "\n",
    " ",
    "\u00a0no-break spaces\u00a0",
]

# A plural entry of the PO table, with a comment: the carriers write it as a
# group of two trans-units, which the toolkit's PO reader of XLIFF takes for
# one unit.
PLURAL_PO = ('# two  spaces\nmsgid "%d file"\nmsgid_plural "%d files"\nmsgstr[0] "%d Datei "\n'
             'msgstr[1] "%d Dateien"\n')
PLURAL_UNITS = [["%d file", "%d Datei ", "two  spaces"], ["%d files", "%d Dateien", ""]]
PLURAL_GROUP = [["%d file", "%d files"], ["%d Datei ", "%d Dateien"], "two  spaces"]

# Each file through translate.storage.xliff: [source, target, notes] per
# trans-unit; PO carriers (after "--") also through translate.storage.poxliff:
# [sources, targets, notes] of each plural unit.
READ_WITH_TOOLKIT = """
import json, sys
from translate.storage import poxliff, xliff
split = sys.argv.index("--")
read = {path: [[unit.source, unit.target, unit.getnotes()] for unit in xliff.xlifffile.parsefile(path).units]
        for path in sys.argv[1:split]}
plurals = {path: [[unit.source.strings, unit.target.strings, unit.getnotes()]
                  for unit in poxliff.PoXliffFile.parsefile(path).units if unit.hasplural()]
           for path in sys.argv[split + 1:]}
print(json.dumps([read, plurals]))
"""


def changed_by_default_space(text: str) -> bool:
    return re.sub(r"[ \t\n\r]+", " ", text).strip(" ") != text


def toolkit_available() -> bool:
    if not (os.path.exists(SYSTEM_PYTHON) and shutil.which("xmllint")):
        return False
    probe = subprocess.run([SYSTEM_PYTHON, "-c", "import translate.storage.xliff"], capture_output=True, env=PEERS)
    return probe.returncode == 0


def xml_text(text: str) -> str:
    return text.replace("&", "&amp;").replace("<", "&lt;").replace("\r", "&#13;")


def po_string(text: str) -> str:
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t").replace("\n", "\\n")
    return '"' + escaped.replace("\r", "\\r") + '"'


@unittest.skipUnless(toolkit_available(), "translate-toolkit under the system python3, or xmllint, missing")
class WhitespaceInXliff(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name: str) -> str:
        return os.path.join(self.dir.name, name)

    def written_files(self) -> dict:
        """Every writer's XLIFF of the table: name to path."""
        pairs = {f"u{i}": s.Data(source=text, target=text.upper(), status=s.TranslationStatus.TRANSLATED)
                 for i, text in enumerate(TEXTS)}
        document = s.BaseStructure(source_locale="en", target_locale="de", data=pairs)
        files = {}

        files["export"] = self.path("export.xlf")
        self.assertEqual(tarvex.export_base_interchange(document, files["export"], "xliff"), len(TEXTS))

        office = s.BaseStructure(source_locale="en", target_locale="de", data={},
                                 extensions={"input_format": "docx"})
        office.items = list(pairs.items())
        files["stream export"] = self.path("stream.xlf")
        self.assertEqual(tarvex.export_stream_interchange(office, files["stream export"], "xliff"), len(TEXTS))

        # The rewrite reads a file of another making, which states nothing
        # about white space: the texts as they stand are what it must keep.
        source = self.path("other.xlf")
        with open(source, "w", encoding="utf-8", newline="") as out:
            out.write('<xliff xmlns="urn:oasis:names:tc:xliff:document:1.2" version="1.2"><file original="o" '
                      'datatype="plaintext" source-language="en" target-language="de"><body>')
            for i, text in enumerate(TEXTS):
                out.write(f'<trans-unit id="u{i}"><source>{xml_text(text)}</source>'
                          f'<target>{xml_text(text.upper())}</target></trans-unit>')
            out.write("</body></file></xliff>")
        files["rewrite"] = self.path("rewrite.xlf")
        self.assertEqual(tarvex.convert_interchange(source, files["rewrite"], "xliff", "xliff"), len(TEXTS))

        tmx = self.path("export.tmx")
        self.assertEqual(tarvex.export_base_interchange(document, tmx, "tmx"), len(TEXTS))
        files["rewrite from TMX"] = self.path("from-tmx.xlf")
        self.assertEqual(tarvex.convert_interchange(tmx, files["rewrite from TMX"], "tmx", "xliff",
                                                    target_language="de", mode="text"), len(TEXTS))

        po = self.path("table.po")
        with open(po, "w", encoding="utf-8", newline="") as out:
            out.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n"Language: de\\n"\n\n')
            for text in TEXTS:
                out.write(f"msgid {po_string(text)}\nmsgstr {po_string(text.upper())}\n\n")
            out.write(PLURAL_PO)
        units = len(TEXTS) + len(PLURAL_UNITS)
        files["PO carrier export"] = self.path("po-export.xlf")
        carried = tarvex.materialize_po(po, target_locale="de", mode="gettext")
        self.assertEqual(tarvex.export_base_po_interchange(carried, files["PO carrier export"], "xliff"), units)
        files["PO conversion"] = self.path("po-conversion.xlf")
        self.assertEqual(tarvex.convert_interchange(po, files["PO conversion"], "po", "xliff", mode="gettext"), units)
        return files

    def test_every_writer_keeps_every_text(self) -> None:
        files = self.written_files()
        carriers = [path for name, path in files.items() if name.startswith("PO")]
        read = subprocess.run([SYSTEM_PYTHON, "-c", READ_WITH_TOOLKIT, *files.values(), "--", *carriers],
                              capture_output=True, text=True, env=PEERS)
        self.assertEqual(read.returncode, 0, read.stderr)
        by_path, plurals = json.loads(read.stdout)
        for name, path in files.items():
            with self.subTest(name):
                linted = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True, env=PEERS)
                self.assertEqual(linted.returncode, 0, linted.stderr)
                expected = [[text, text.upper(), ""] for text in TEXTS]
                if path in carriers:
                    expected += PLURAL_UNITS
                    self.assertEqual(plurals[path], [PLURAL_GROUP])
                self.assertEqual(by_path[path], expected)
                units = ElementTree.parse(path).getroot().iter(XLIFF + "trans-unit")
                for unit, (text, translation, notes) in zip(units, expected, strict=True):
                    changed = any(changed_by_default_space(each) for each in (text, translation, notes))
                    self.assertEqual(unit.get(XML_SPACE), "preserve" if changed else None, repr(text))

if __name__ == "__main__":
    unittest.main()
