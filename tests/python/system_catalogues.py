"""The system's installed message catalogues as UTF-8 PO files: files no
one here wrote, for real-world checks of the PO reader and writer.

Each installed .mo file is turned back into PO text by GNU gettext's
msgunfmt and then to UTF-8 by msgconv, in parallel, into the build tree.
Most catalogues are UTF-8 already, and msgconv -t UTF-8 gives their text
back byte for byte, so it runs only on those in another charset (or not
valid UTF-8), which halves the processes.
The result is kept there with a manifest and reused as long as the set of
installed catalogues is the same, so every test (and benchmark) that
imports this module shares one conversion.

    from system_catalogues import converted_catalogues
    catalogues = converted_catalogues()   # .pairs: [(mo_path, po_path)], .failed: [(mo_path, reason)]
"""
from __future__ import annotations

import concurrent.futures
import fcntl
import hashlib
import json
import os
import re
import shutil
import subprocess
from dataclasses import dataclass, field

import testing_helpers

# gettext, the converters and xmllint run without the sanitizer runtime.
PEERS = testing_helpers.peer_environment()

ROOTS = ("/usr/share", "/usr/local/share")
MANIFEST = "manifest.json"
FORMAT = 2  # bump when the conversion itself changes
CHARSET = re.compile(rb'^"Content-Type: [^"]*charset=([^"\\;]*)', re.MULTILINE)


@dataclass
class Catalogues:
    pairs: list = field(default_factory=list)   # (installed .mo, converted .po), sorted by .mo path
    failed: list = field(default_factory=list)  # (installed .mo, why it could not be converted)


def installed_catalogues(roots=ROOTS) -> list:
    """Every .mo file in an LC_MESSAGES directory under the roots, by real
    path, each once, sorted."""
    found = set()
    for root in roots:
        for directory, subdirectories, files in os.walk(root):
            if os.path.basename(directory) != "LC_MESSAGES":
                continue
            for name in files:
                if name.endswith(".mo"):
                    found.add(os.path.realpath(os.path.join(directory, name)))
    return sorted(path for path in found if os.path.isfile(path))


def tools_available() -> bool:
    return all(shutil.which(tool) for tool in ("msgunfmt", "msgconv"))


def default_cache_dir() -> str:
    """catalogues/ in the build tree of the zarno._tarvex on the import path."""
    import zarno._tarvex as tarvex
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(tarvex.__file__))))
    return os.path.join(build, "catalogues")


def _signature(paths: list) -> str:
    digest = hashlib.sha256(f"{FORMAT}\n".encode())
    for path in paths:
        status = os.stat(path)
        digest.update(f"{path}\0{status.st_size}\0{status.st_mtime_ns}\n".encode())
    for tool in ("msgunfmt", "msgconv"):
        digest.update(subprocess.run([tool, "--version"], capture_output=True, env=PEERS).stdout.split(b"\n")[0])
    return digest.hexdigest()


def _is_utf8_text(text: bytes) -> bool:
    """Declared UTF-8 in the header (the first Content-Type line) and valid."""
    declared = CHARSET.search(text)
    if declared is None or declared.group(1).strip().upper() not in (b"UTF-8", b"UTF8"):
        return False
    try:
        text.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def _convert(mo: str, po: str):
    """None on success, else the reason."""
    os.makedirs(os.path.dirname(po), exist_ok=True)
    unpacked = subprocess.run(["msgunfmt", mo], capture_output=True, env=PEERS)
    if unpacked.returncode != 0:
        return "msgunfmt: " + unpacked.stderr.decode(errors="replace").strip()
    if _is_utf8_text(unpacked.stdout):
        with open(po, "wb") as out:
            out.write(unpacked.stdout)
        return None
    converted = subprocess.run(["msgconv", "-t", "UTF-8", "-o", po, "-"], input=unpacked.stdout,
                               capture_output=True, env=PEERS)
    if converted.returncode != 0:
        return "msgconv: " + converted.stderr.decode(errors="replace").strip()
    if not os.path.exists(po):
        open(po, "wb").close()  # a catalogue without messages gives no output
    return None


def converted_catalogues(cache_dir: str | None = None) -> Catalogues:
    """The conversion of every installed catalogue, made now or reused."""
    cache_dir = os.path.abspath(cache_dir or default_cache_dir())
    os.makedirs(cache_dir, exist_ok=True)
    installed = installed_catalogues()
    signature = _signature(installed)
    manifest_path = os.path.join(cache_dir, MANIFEST)
    with open(os.path.join(cache_dir, ".lock"), "w") as lock:
        # Tests run in parallel; the first converts, the others wait and reuse.
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(manifest_path) as stored:
                manifest = json.load(stored)
            if manifest["signature"] == signature:
                return Catalogues([tuple(pair) for pair in manifest["pairs"]],
                                  [tuple(item) for item in manifest["failed"]])
        except (OSError, ValueError, KeyError):
            pass
        po_root = os.path.join(cache_dir, "po")
        shutil.rmtree(po_root, ignore_errors=True)
        targets = [(mo, os.path.join(po_root, mo.lstrip("/")[:-3] + ".po")) for mo in installed]
        result = Catalogues()
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            reasons = pool.map(lambda pair: _convert(*pair), targets)
            for (mo, po), reason in zip(targets, reasons):
                if reason is None:
                    result.pairs.append((mo, po))
                else:
                    result.failed.append((mo, reason))
        temporary = manifest_path + ".tmp"
        with open(temporary, "w") as out:
            json.dump({"signature": signature, "pairs": result.pairs, "failed": result.failed}, out)
        os.replace(temporary, manifest_path)
        return result
