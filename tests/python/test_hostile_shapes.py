"""Every hostile shape is read through the public calls of its reader. The
sizes are such that a path whose cost grows with the square of the input
needs minutes, which the test run's time limit turns into a failure; the
results themselves are checked by each area's own tests. The sanitizer
build, many times slower, reads every shape at a quarter of its size: it
checks the same code for memory faults, and stays well within the time
limit on a busy machine (the plain build's run is the one that catches a
square). A shape that a bound refuses is read whole in both builds: at a
quarter of its size it would pass below the bound."""
from __future__ import annotations

import os
import re
import shutil
import tempfile
import unittest

import testing_helpers
import zarno._tarvex as tarvex
from hostile_shapes import DECLARATION_SHAPES, READERS, SHAPES

SCALE = 4 if testing_helpers.UNDER_ADDRESS_SANITIZER else 1


class HostileShapes(unittest.TestCase):
    def test_every_shape_reads(self) -> None:
        directory = tempfile.mkdtemp(prefix="tarvex-hostile-")
        self.addCleanup(shutil.rmtree, directory, True)
        for shape in SHAPES:
            with self.subTest(shape.name):
                reader = READERS[shape.reader]
                path = os.path.join(directory, shape.name + reader.suffix)
                with open(path, "wb") as out:
                    out.write(shape.build(shape.n if shape.refused else max(1, shape.n // SCALE)))
                self.assertEqual(bool(reader.read(path, directory)), shape.refused)
                os.unlink(path)


class RepeatedDeclarations(unittest.TestCase):
    """A long namespace declaration above units with a note, which each
    unit's raw fragment repeats, or with an inline code of that namespace,
    whose attribute_data repeats it too: within the bound every call reads
    the file, the PO written is that of the file without the declaration
    and each code keeps the whole namespace name; past it the calls that
    build fragments, and for codes those that build unit data, refuse it
    (the conversion to PO before its target exists) and every other call
    reads it (the shape's reader checks which refused)."""

    def test_within_and_past_the_bound(self) -> None:
        directory = tempfile.mkdtemp(prefix="tarvex-declarations-")
        self.addCleanup(shutil.rmtree, directory, True)
        for shape in DECLARATION_SHAPES:
            reader = READERS[shape.reader]
            fmt = reader.suffix.removeprefix(".").replace("xlf", "xliff")
            for n, refused in ((shape.n, False), (4 * shape.n, True)):
                with self.subTest(shape.name, n=n):
                    data = shape.build(n)
                    path = os.path.join(directory, "declared" + reader.suffix)
                    with open(path, "wb") as out:
                        out.write(data)
                    self.assertEqual(reader.read(path, directory), refused)
                    if refused:
                        continue
                    with open(os.path.join(directory, "converted.po"), "rb") as po:
                        declared = po.read()
                    bare = os.path.join(directory, "bare" + reader.suffix)
                    with open(bare, "wb") as out:
                        out.write(re.sub(rb' xmlns:p+="urn:u+"', b"", data))
                    tarvex.convert_interchange(bare, os.path.join(directory, "bare.po"), fmt, "po")
                    with open(os.path.join(directory, "bare.po"), "rb") as po:
                        self.assertEqual(declared, po.read())
                    if shape.reader.endswith("_in_codes"):
                        name = re.search(rb' xmlns:p="(urn:u+)"', data).group(1).decode()
                        view = tarvex.Reader(path, fmt)
                        units = []
                        while batch := view.read_data_batch(16384):
                            units += batch
                        self.assertEqual(len(units), n)
                        for _, unit in units:
                            (code,) = unit.tags.source_tag_map.values()
                            self.assertEqual(code.attribute_data, "zarno:xml-namespaces\np=" + name)


if __name__ == "__main__":
    unittest.main()
