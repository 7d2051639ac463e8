"""ZIP packages for the package-probe tests, made at test time: Python's
zipfile writes them, and what zipfile cannot write (lying sizes, flags and
methods, multi-disk fields, ZIP64 records, huge directories) is patched into
its output here."""
from __future__ import annotations

import io
import struct
import warnings
import zipfile
import zlib

CONTENT_TYPES = "[Content_Types].xml"
OOXML = "application/vnd.openxmlformats-officedocument."
WORD_TYPE = OOXML + "wordprocessingml.document.main+xml"
PRESENTATION_TYPE = OOXML + "presentationml.presentation.main+xml"
SHEET_TYPE = OOXML + "spreadsheetml.sheet.main+xml"
MACRO_WORD_TYPE = "application/vnd.ms-word.document.macroEnabled.main+xml"

METHODS = {
    "stored": zipfile.ZIP_STORED,
    "deflate": zipfile.ZIP_DEFLATED,
    "bzip2": zipfile.ZIP_BZIP2,
    "lzma": zipfile.ZIP_LZMA,
}

LOCAL = struct.Struct("<IHHHHHIIIHH")
LOCAL_FIELDS = ("signature", "needed", "flags", "method", "time", "date", "crc", "csize", "usize", "nlen", "elen")
CENTRAL = struct.Struct("<IHHHHHHIIIHHHHHII")
CENTRAL_FIELDS = ("signature", "made", "needed", "flags", "method", "time", "date", "crc", "csize", "usize",
                  "nlen", "elen", "clen", "disk", "internal", "external", "offset")
END = struct.Struct("<IHHHHIIH")
ZIP64_END = struct.Struct("<IQHHIIQQQQ")
LOCATOR = struct.Struct("<IIQI")

SIZE_LIMIT = 2 * 1024 * 1024


def content_types(*types: str) -> bytes:
    overrides = "".join(f'<Override PartName="/p{i}.xml" ContentType="{t}"/>' for i, t in enumerate(types))
    return (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="xml" ContentType="application/xml"/>' + overrides + "</Types>"
    ).encode()


def write_zip(members, method=zipfile.ZIP_DEFLATED, comment=b"") -> bytes:
    """members: (name, data) pairs, written in order (duplicates allowed)."""
    out = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with zipfile.ZipFile(out, "w", method) as archive:
            for name, data in members:
                archive.writestr(name, data)
            archive.comment = comment
    return out.getvalue()


class Package:
    """A package taken apart: the bytes before its central directory, the
    directory records and the archive comment. Records and local headers
    may be patched in place; build() puts it together again."""

    def __init__(self, data: bytes):
        end_at = data.rindex(b"PK\x05\x06")
        _, _, _, _, count, size, offset, _ = END.unpack_from(data, end_at)
        self.body = bytearray(data[:offset])
        self.comment = data[end_at + END.size:]
        self.records = []
        position = offset
        for _ in range(count):
            record = dict(zip(CENTRAL_FIELDS, CENTRAL.unpack_from(data, position)))
            position += CENTRAL.size
            record["name"] = data[position:position + record["nlen"]]
            position += record["nlen"]
            record["extra"] = data[position:position + record["elen"]]
            position += record["elen"]
            record["comment"] = data[position:position + record["clen"]]
            position += record["clen"]
            self.records.append(record)

    @classmethod
    def of(cls, members, method=zipfile.ZIP_DEFLATED) -> "Package":
        return cls(write_zip(members, method))

    def record(self, name: str) -> dict:
        return next(r for r in self.records if r["name"] == name.encode())

    def patch(self, name: str, **fields) -> "Package":
        """Sets fields of a member's directory record and, where it has them,
        of its local header."""
        record = self.record(name)
        record.update(fields)
        header = dict(zip(LOCAL_FIELDS, LOCAL.unpack_from(self.body, record["offset"])))
        header.update({k: v for k, v in fields.items() if k in header})
        self.body[record["offset"]:record["offset"] + LOCAL.size] = LOCAL.pack(*header.values())
        return self

    def data_offset(self, name: str) -> int:
        record = self.record(name)
        header = dict(zip(LOCAL_FIELDS, LOCAL.unpack_from(self.body, record["offset"])))
        return record["offset"] + LOCAL.size + header["nlen"] + header["elen"]

    def directory(self) -> bytes:
        parts = []
        for r in self.records:
            fields = dict(r, nlen=len(r["name"]), elen=len(r["extra"]), clen=len(r["comment"]))
            parts += [CENTRAL.pack(*(fields[f] for f in CENTRAL_FIELDS)), r["name"], r["extra"], r["comment"]]
        return b"".join(parts)

    def build(self, *, count=None, size=None, offset=None, disk=0, directory_disk=0, prefix=b"",
              adjust_offsets=True, zip64=None) -> bytes:
        """The package; `prefix` goes in front (with the offsets moved unless
        adjust_offsets is false). zip64: fields of ZIP64 records to write
        before the end record, whose own fields are then saturated."""
        shift = len(prefix) if adjust_offsets else 0
        records = self.records
        self.records = [dict(r, offset=r["offset"] + shift) for r in records]
        directory = self.directory()
        self.records = records
        start = len(prefix) + len(self.body)
        out = bytearray(prefix + self.body + directory)
        count = len(records) if count is None else count
        size = len(directory) if size is None else size
        offset = start if offset is None else offset
        if zip64 is not None:
            z = dict(count=count, size=size, offset=offset, disk=0, directory_disk=0,
                     locator_disk=0, disks=1, at=len(out), signature=0x06064B50) | zip64
            out += ZIP64_END.pack(z["signature"], 44, 45, 45, z["disk"], z["directory_disk"], z["count"],
                                  z["count"], z["size"], z["offset"])
            out += LOCATOR.pack(0x07064B50, z["locator_disk"], z["at"], z["disks"])
            count, size, offset = 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF
        out += END.pack(0x06054B50, disk, directory_disk, count & 0xFFFF, count & 0xFFFF, size, offset,
                        len(self.comment)) + self.comment
        return bytes(out)


def without_zip64_records(data: bytes) -> bytes:
    """zipfile's output with any ZIP64 end record and locator cut out, the
    end record left as it was written."""
    end_at = data.rindex(b"PK\x05\x06")
    locator_at = end_at - LOCATOR.size
    if data[locator_at:locator_at + 4] != b"PK\x06\x07":
        return data
    _, _, record_at, _ = LOCATOR.unpack_from(data, locator_at)
    return data[:record_at] + data[end_at:]


def filler_records(package: Package, count: int, record_size: int, target: str, first: int = 0) -> None:
    """Appends `count` directory records of exactly `record_size` bytes
    (name and comment), named f/<first> onwards, all pointing at the local
    header of `target`."""
    template = package.record(target)
    for i in range(first, first + count):
        name = f"f/{i}".encode()
        package.records.append(dict(template, name=name, extra=b"",
                                    comment=b"c" * (record_size - CENTRAL.size - len(name))))


def deflate_bomb(size_mib: int) -> bytes:
    """A raw deflate stream inflating to size_mib MiB of zeros, made of one
    flushed block repeated: cheap to build whatever its inflated size."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = compressor.compress(bytes(1 << 20)) + compressor.flush(zlib.Z_FULL_FLUSH)
    again = compressor.compress(bytes(1 << 20)) + compressor.flush(zlib.Z_FULL_FLUSH)
    assert block == again
    return block * size_mib + compressor.flush(zlib.Z_FINISH)
