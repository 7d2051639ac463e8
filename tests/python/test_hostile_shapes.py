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
import shutil
import tempfile
import unittest

import testing_helpers
from hostile_shapes import READERS, SHAPES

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


if __name__ == "__main__":
    unittest.main()
