"""Python's xml.parsers.expat on the files of bench_xml_tokenizer (same
generator, same size knob ZARNO_BENCH_XML_MB), beside reading the bytes in
64 KiB pieces: the peer figure for the native tokenizer's table."""
from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import time
import xml.parsers.expat


def best_cpu_seconds(work, runs: int = 3) -> float:
    best = float("inf")
    for _ in range(runs):
        start = time.process_time()
        work()
        best = min(best, time.process_time() - start)
    return best


def read_pieces(path: str) -> None:
    with open(path, "rb", buffering=0) as handle:
        while handle.read(65536):
            pass


def parse_with_expat(path: str) -> None:
    parser = xml.parsers.expat.ParserCreate()
    parser.StartElementHandler = lambda name, attributes: None
    parser.EndElementHandler = lambda name: None
    parser.CharacterDataHandler = lambda text: None
    with open(path, "rb") as handle:
        parser.ParseFile(handle)


def main() -> int:
    driver = os.path.join(os.environ.get("BUILD", "build"), "bench", "bench_xml_tokenizer")
    if not os.access(driver, os.X_OK):
        print(f"{driver} is not built")
        return 1
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([driver, "--write", folder], check=True)
        print(f"{'file':<18} {'MB':>8} {'read MB/s':>10} {'expat MB/s':>11}")
        for name, label in (("xliff12.xlf", "XLIFF 1.2"), ("tmx14.tmx", "TMX 1.4"), ("text_heavy.xml", "text-heavy")):
            path = os.path.join(folder, name)
            megabytes = os.path.getsize(path) / 1e6
            read = best_cpu_seconds(lambda: read_pieces(path))
            expat = best_cpu_seconds(lambda: parse_with_expat(path))
            print(f"{label:<18} {megabytes:8.1f} {megabytes / read:10.0f} {megabytes / expat:11.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
