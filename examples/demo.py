"""A short tour of zarno._tarvex: a native document written and read back,
unique identifiers, and placeholders found, canonicalised and projected."""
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
