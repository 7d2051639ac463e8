"""A short tour of zarno._tarvex: a native document written and read back,
unique identifiers, placeholders found, canonicalised and projected, and a
gettext catalogue read, carried into XLIFF, sniffed and read back."""
import os
import tempfile

import zarno._tarvex as tarvex
from zarno.data.structure import Data

print(f"zarno._tarvex {tarvex.backend_version()}: {len(tarvex.__all__)} functions and classes")

# A native document written and read back.
with tempfile.TemporaryDirectory() as scratch:
    path = os.path.join(scratch, "demo.zarno")
    writer = tarvex.ZarnoWriter(path, "en", "de", ["de"], "0.1", "demo", "", None, None, [], {})
    writer.write_batch([("greeting", Data(source="Hello, %s!", target="Hallo, %s!")),
                        ("farewell", Data(source="Bye"))])
    writer.close()
    with open(path, encoding="utf-8") as document:
        print(f"\ndemo.zarno as written:\n{document.read()}")
    reader = tarvex.ZarnoReader(path)
    print("read back:")
    for unit_id, data in reader.read_batch():
        print(f"  {unit_id}: {data.source!r} -> {data.target!r}")
    reader.close()

# Identifiers stay unique within a document.
registry = tarvex.IdentityRegistry()
print("\nunique identifiers:", [registry.resolve("title") for _ in range(3)])

# Placeholders of 45 syntaxes; offsets count UTF-8 bytes.
text = "Übersetze {count} Dateien für %s in {{folder}}"
print(f"\nplaceholders in {text!r}:")
for syntax, role, value_type, key, start, end, *_ in tarvex.detect_placeholders(text):
    print(f"  {syntax:12} {key:7} bytes {start}-{end}")
canonical, signature = tarvex.canonicalize_placeholders(text)
print(f"canonical form: {canonical!r}\nsignature: {signature!r}")
projected, tags, parts, namespace = tarvex.project_placeholders(text)
print(f"projected for translation: {projected!r}")

# The main job: a gettext catalogue read into the host's document model,
# written out as XLIFF, sniffed, and read back unit by unit.
catalogue = r'''msgid ""
msgstr ""
"Language: de\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

#: src/main.c:12
msgid "Open %s"
msgstr "%s öffnen"

msgid "One file"
msgid_plural "%d files"
msgstr[0] "Eine Datei"
msgstr[1] "%d Dateien"
'''
with tempfile.TemporaryDirectory() as scratch:
    po_path = os.path.join(scratch, "demo.po")
    with open(po_path, "w", encoding="utf-8") as po:
        po.write(catalogue)
    # Only the byte-string form looks for PO and CSV text.
    print(f"\n{os.path.basename(po_path)} detected as {tarvex.detect_text_bytes(catalogue.encode())!r}")
    document = tarvex.materialize_po(po_path, source_locale="en")
    print(f"materialised: {len(document.data)} units, target locale {document.target_locale!r}")
    xliff_path = os.path.join(scratch, "demo.xlf")
    written = tarvex.export_base_po_interchange(document, xliff_path, "xliff")
    print(f"exported {written} units to {os.path.basename(xliff_path)}, "
          f"detected as {tarvex.detect_text_path(xliff_path)!r}")
    reader = tarvex.Reader(xliff_path, "xliff")
    for unit_id, data in reader.read_data_batch():
        targets = {locale: target.text for locale, target in data.targets.items()}
        print(f"  {unit_id}: {data.source!r} -> {targets}")
    reader.close()
