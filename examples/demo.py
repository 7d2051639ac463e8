"""A short tour of zarno._tarvex."""
import os
import tempfile

import zarno._tarvex as tarvex
from zarno.data.structure import Data

print(f"zarno._tarvex {tarvex.backend_version()}")
print(f"{len(tarvex.__all__)} names:")
for name in tarvex.__all__:
    print(f"  {name}{getattr(tarvex, name).__text_signature__}")

# A native document written and read back.
with tempfile.TemporaryDirectory() as scratch:
    path = os.path.join(scratch, "demo.zarno")
    writer = tarvex.ZarnoWriter(path, "en", "de", ["de"], "0.1", "demo", "", None, None, [], {})
    writer.write_batch([("greeting", Data(source="Hello", target="Hallo")), ("farewell", Data(source="Bye"))])
    writer.close()
    with open(path, encoding="utf-8") as document:
        print(f"\ndemo.zarno:\n{document.read()}")
    reader = tarvex.ZarnoReader(path)
    for unit_id, data in reader.read_batch():
        print(f"  {unit_id}: {data.source!r} -> {data.target!r}")
    reader.close()
