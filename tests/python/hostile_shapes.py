"""Hostile input shapes: files built to make one loop of a reader as long as
possible. Each shape is generated at a size N; a reader whose cost for it
grows with the square of N would take minutes at the test size, a linear one
well under a second. The tests (test_hostile_shapes) read every shape through
the public calls of its reader; the benchmark (bench/hostile_shapes.py) times
each at N and 4N beside an ordinary file of the same reader and size.

A shape is (name, reader, build): build(n) gives the file's bytes; reader
names an entry of READERS, which reads a file through every public call of
that reader and builds an ordinary file of about a given size (the plain
rate every shape is compared with). A shape whose size a reader's bound
refuses says so (refused); its reader tells whether its calls refused it.
"""
from __future__ import annotations

import re
from dataclasses import dataclass
from typing import Callable


@dataclass(frozen=True)
class Reader:
    # Reads the file at `path` through every public call that parses it;
    # calls that write put their output in the directory given second.
    # Readers whose calls may refuse a shape by a bound return whether they
    # did.
    read: Callable[[str, str], bool | None]
    # An ordinary file of about `size` bytes for the same calls.
    plain: Callable[[int], bytes]
    # File name suffix, for calls that look at it.
    suffix: str


@dataclass(frozen=True)
class Shape:
    name: str
    reader: str
    build: Callable[[int], bytes]
    # Size used by the tests; the benchmark uses it and four times it.
    n: int
    # Refused by a bound of its reader, at both sizes.
    refused: bool = False


READERS: dict[str, Reader] = {}
SHAPES: list[Shape] = []


# ---- interchange (XLIFF, TMX) ------------------------------------------------

_XLIFF_NS = "urn:oasis:names:tc:xliff:document:1.2"
_XML_DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'


def _drain(read) -> None:
    while read():
        pass


_ROW_FIELDS = ["source", "target", "domain", "status", "unit_id", "project", "resource", "source_locale",
               "target_locale", "source_language", "target_language"]


def _read_interchange(path: str, scratch: str, fmt: str, *, data_views: bool = True, po: bool = True,
                      po_target: str | None = None) -> None:
    import os

    import zarno._tarvex as tarvex

    reader = tarvex.Reader(path, fmt)
    _drain(lambda: reader.read_batch(16384))
    if data_views:
        reader = tarvex.Reader(path, fmt)
        _drain(lambda: reader.read_row_batch(_ROW_FIELDS, batch_size=16384))
        reader = tarvex.Reader(path, fmt)
        _drain(lambda: reader.read_data_batch(16384))
        tarvex.materialize_interchange(path, fmt)
    other = "tmx" if fmt == "xliff" else "xliff"
    tarvex.convert_interchange(path, os.path.join(scratch, "converted." + other), fmt, other)
    if data_views and po:
        tarvex.convert_interchange(path, os.path.join(scratch, "converted.po"), fmt, "po", target_language=po_target)


def _xliff_document(body: str, root_attributes: str = "", file_attributes: str = "") -> bytes:
    return (f'{_XML_DECLARATION}<xliff xmlns="{_XLIFF_NS}" version="1.2"{root_attributes}>'
            f'<file original="doc" datatype="plaintext" source-language="en" target-language="de"{file_attributes}>'
            f"<body>{body}</body></file></xliff>\n").encode()


def _xliff2_document(body: str, root_attributes: str = "") -> bytes:
    return (f'{_XML_DECLARATION}<xliff xmlns="urn:oasis:names:tc:xliff:document:2.0" version="2.0" '
            f'srcLang="en" trgLang="de"{root_attributes}><file id="f">{body}</file></xliff>\n').encode()


def _tmx_document(body: str, root_attributes: str = "") -> bytes:
    return (f'{_XML_DECLARATION}<tmx version="1.4"{root_attributes}><header creationtool="t" '
            f'creationtoolversion="1" segtype="sentence" o-tmf="t" adminlang="en" srclang="en" '
            f'datatype="plaintext"/><body>{body}</body></tmx>\n').encode()


def _trans_units(count: int, extra: str = "") -> str:
    return "".join(f'<trans-unit id="u{n}"><source>Source {n}</source><target>Ziel {n}</target>{extra}'
                   "</trans-unit>" for n in range(count))


def _units_up_to(size: int, unit: Callable[[int], str]) -> str:
    units = []
    total = 0
    n = 0
    while total < size:
        units.append(unit(n))
        total += len(units[-1])
        n += 1
    return "".join(units)


def _plain_xliff_unit(n: int) -> str:
    # Ordinary units; one in ten with inline markup and a note.
    if n % 10 == 0:
        return (f'<trans-unit id="u{n}"><source>Press <g id="1" ctype="bold">Save</g> to keep item {n}'
                f'<x id="2"/></source><target state="translated">Dr\u00fccken Sie <g id="1" ctype="bold">'
                f'Speichern</g> f\u00fcr Eintrag {n}<x id="2"/></target><note>Toolbar {n}</note></trans-unit>')
    return (f'<trans-unit id="u{n}"><source>The file number {n} could not be opened</source>'
            f'<target state="translated">Die Datei Nummer {n} konnte nicht ge\u00f6ffnet werden</target>'
            "</trans-unit>")


def _plain_tmx_unit(n: int) -> str:
    return (f'<tu tuid="t{n}"><prop type="x-status">translated</prop><tuv xml:lang="en"><seg>The file number {n}'
            f' could not be opened</seg></tuv><tuv xml:lang="de"><seg>Die Datei Nummer {n} konnte nicht '
            "ge\u00f6ffnet werden</seg></tuv></tu>")


def _plain_xliff(size: int) -> bytes:
    return _xliff_document(_units_up_to(size, _plain_xliff_unit))


def _plain_tmx(size: int) -> bytes:
    return _tmx_document(_units_up_to(size, _plain_tmx_unit))


READERS["xliff"] = Reader(lambda path, scratch: _read_interchange(path, scratch, "xliff"), _plain_xliff, ".xlf")
READERS["tmx"] = Reader(lambda path, scratch: _read_interchange(path, scratch, "tmx"), _plain_tmx, ".tmx")
# A PO catalogue holds one locale: the conversion of a file of many takes one.
for _fmt, _plain, _suffix in (("xliff", _plain_xliff, ".xlf"), ("tmx", _plain_tmx, ".tmx")):
    READERS[_fmt + "_many_locales"] = Reader(
        lambda path, scratch, fmt=_fmt: _read_interchange(path, scratch, fmt, po_target="x-l0"), _plain, _suffix)
# Every call but the PO conversion, which refuses a tu with several targets.
READERS["tmx_multi_target"] = Reader(lambda path, scratch: _read_interchange(path, scratch, "tmx", po=False),
                                     _plain_tmx, ".tmx")
# The calls that return no unit data: for shapes whose every unit rightly
# carries what its ancestors say, which the data views return N times.
READERS["xliff_streamed"] = Reader(lambda path, scratch: _read_interchange(path, scratch, "xliff", data_views=False),
                                   _plain_xliff, ".xlf")


def _group_notes(n: int) -> bytes:
    # A group with n notes, then n units: each unit carries the n notes as
    # comments, so only the calls that return no unit data read it.
    notes = "".join(f"<note>Note {i}</note>" for i in range(n))
    return _xliff_document(f'<group id="g">{notes}{_trans_units(n)}</group>')


def _group_empty_containers(n: int) -> bytes:
    # n note containers and context groups that hold nothing, then n/10 units.
    empty = "<notes/><context-group/>" * n
    return _xliff_document(f'<group id="g">{empty}{_trans_units(n // 10)}</group>')


def _unit_data_without_id(n: int) -> bytes:
    # n original data of an XLIFF 2 unit without identifiers, then n/10 segments.
    data = "<data/>" * n
    segments = "".join(f'<segment id="s{i}"><source>Source {i}</source><target>Ziel {i}</target></segment>'
                       for i in range(n // 10))
    return _xliff2_document(f'<unit id="u"><originalData>{data}</originalData>{segments}</unit>')


def _group_declarations(n: int) -> bytes:
    # A group that declares n namespaces around n/10 plain units. (With
    # semantic data, each unit's fragment rightly declares them all.)
    declarations = "".join(f' xmlns:p{i}="urn:p{i}"' for i in range(n))
    return _xliff_document(f'<group id="g"{declarations}>{_trans_units(n // 10)}</group>')


def _deep_groups(n: int) -> bytes:
    # n units under 250 nested groups: every unit has the most ancestors
    # the reader allows.
    opened = "".join(f'<group id="g{i}">' for i in range(250))
    return _xliff_document(f'{opened}{_trans_units(n)}{"</group>" * 250}')


def _deep_bare_groups(n: int) -> bytes:
    # n units with semantic data under 250 nested groups that say nothing.
    return _xliff_document("<group>" * 250 + _trans_units(n, "<note>n</note>") + "</group>" * 250)


def _nested_headers(n: int) -> bytes:
    # n gettext header properties inside 250 nested header elements, each
    # of which ends with the properties inside it.
    props = '<prop prop-type="x-po-header-flags">fuzzy</prop>' * n
    header = "<header>" * 250 + props + "</header>" * 250
    return (f'{_XML_DECLARATION}<xliff xmlns="{_XLIFF_NS}" version="1.2"><file original="doc" datatype="plaintext" '
            f'source-language="en" target-language="de">{header}<body>{_trans_units(10)}</body></file></xliff>\n'
            ).encode()


def _root_declarations(n: int) -> bytes:
    # n declarations on the root and three units with semantic data.
    declarations = "".join(f' xmlns:p{i}="urn:p{i}"' for i in range(n))
    return _xliff_document(_trans_units(3, "<note>n</note>"), root_attributes=declarations)


def _provenance_attributes(n: int) -> bytes:
    # One target with n prefixed status attributes, none of them bound.
    statuses = "".join(f' p{i}:status="draft"' for i in range(n))
    declarations = "".join(f' xmlns:p{i}="urn:other"' for i in range(0, n, 2))
    unit = f'<trans-unit id="u"><source>s</source><target{declarations}{statuses}>t</target></trans-unit>'
    return _xliff_document(unit)


def _inline_prefixes(n: int) -> bytes:
    # One placeholder with n prefixed attributes, under n declarations on the root.
    declarations = "".join(f' xmlns:p{i}="urn:p{i}"' for i in range(n))
    attributes = "".join(f' p{i}:a="v"' for i in range(n))
    unit = f'<trans-unit id="u"><source>a <x id="1"{attributes}/> b</source></trans-unit>'
    return _xliff_document(unit, root_attributes=declarations)


def _tuvs_under_declarations(n: int) -> bytes:
    # A tu of n tuvs without language or segment, under n declarations on
    # the root.
    # (Markup inside them would take the unit past its allowance: each
    # element is charged the declarations around it.)
    declarations = "".join(f' xmlns:p{i}="urn:p{i}"' for i in range(n))
    tuvs = "<tuv/>" * n
    return _tmx_document(f'<tu tuid="t"><tuv xml:lang="en"><seg>s</seg></tuv>{tuvs}</tu>', root_attributes=declarations)


# Previous-message lines that PO can hold: a msgid, then continuations.
_PREVIOUS_MSGID = 'msgid "a"'
_PREVIOUS_CONTINUATION = '"a"'


def _xliff_previous_contexts(n: int) -> bytes:
    # n previous-message contexts of one unit, joined into one extension.
    contexts = "".join(f'<context context-type="x-po-previous">{line}</context>'
                       for line in [_PREVIOUS_MSGID] + [_PREVIOUS_CONTINUATION] * (n - 1))
    return _xliff_document(f'<trans-unit id="u"><source>s</source><context-group>{contexts}</context-group></trans-unit>')


def _tmx_previous_props(n: int) -> bytes:
    props = "".join(f'<prop type="x-po-previous">{line}</prop>'
                    for line in [_PREVIOUS_MSGID] + [_PREVIOUS_CONTINUATION] * (n - 1))
    return _tmx_document(f'<tu tuid="t">{props}<tuv xml:lang="en"><seg>s</seg></tuv><tuv xml:lang="de"><seg>t</seg></tuv></tu>')


def _tmx_rows_of_many_props(n: int) -> bytes:
    # One tu with n properties and n targets: n rows, each of which reads
    # the tu's domain, resource and project.
    props = "".join(f'<prop type="x{i}">v</prop>' for i in range(n))
    tuvs = "".join(f'<tuv xml:lang="l{i}"/>' for i in range(n))
    return _tmx_document(f'<tu tuid="t">{props}<tuv xml:lang="en"><seg>s</seg></tuv>{tuvs}</tu>')


def _distinct_locales(n: int) -> bytes:
    # n tus, each with a target language of its own (a private use tag).
    return _tmx_document("".join(f'<tu tuid="t{i}"><tuv xml:lang="en"><seg>Source {i}</seg></tuv>'
                                 f'<tuv xml:lang="x-l{i}"><seg>Ziel {i}</seg></tuv></tu>' for i in range(n)))


def _xliff_file_locales(n: int) -> bytes:
    # n files, each with its own target language (a private use tag).
    files = "".join(f'<file original="f{i}" datatype="plaintext" source-language="en" target-language="x-l{i}">'
                    f'<body><trans-unit id="u"><source>s {i}</source><target>t {i}</target></trans-unit>'
                    "</body></file>" for i in range(n))
    return f'{_XML_DECLARATION}<xliff xmlns="{_XLIFF_NS}" version="1.2">{files}</xliff>\n'.encode()


SHAPES += [
    Shape("xliff_group_notes", "xliff_streamed", _group_notes, 5_000),
    Shape("xliff_group_empty_containers", "xliff", _group_empty_containers, 20_000),
    Shape("xliff2_original_data_without_id", "xliff", _unit_data_without_id, 20_000),
    Shape("xliff_group_declarations", "xliff", _group_declarations, 20_000),
    Shape("xliff_deep_groups", "xliff", _deep_groups, 2_000),
    Shape("xliff_deep_bare_groups", "xliff", _deep_bare_groups, 2_000),
    Shape("xliff_nested_headers", "xliff", _nested_headers, 20_000),
    Shape("xliff_root_declarations", "xliff", _root_declarations, 40_000),
    Shape("xliff_provenance_attributes", "xliff", _provenance_attributes, 40_000),
    Shape("xliff_inline_prefixes", "xliff", _inline_prefixes, 40_000),
    Shape("tmx_tuvs_under_declarations", "tmx", _tuvs_under_declarations, 20_000),
    Shape("xliff_previous_contexts", "xliff", _xliff_previous_contexts, 20_000),
    Shape("tmx_previous_props", "tmx", _tmx_previous_props, 20_000),
    Shape("tmx_rows_of_many_props", "tmx_multi_target", _tmx_rows_of_many_props, 10_000),
    Shape("tmx_distinct_locales", "tmx_many_locales", _distinct_locales, 10_000),
    Shape("xliff_file_locales", "xliff_many_locales", _xliff_file_locales, 5_000),
]


# Attributes of the elements around units, which every unit carries.

_ANCESTOR_DATA_REFUSED = "XML expanded ancestor data exceeds 100 times the input"


def _read_bounded_ancestor_data(path: str, scratch: str, po: bool = False) -> bool:
    # Every call of the reader; those that build unit data may refuse the file
    # once its units have taken 100 times the input, and then all of them do
    # (with `po`, the conversion to PO too, which writes the original data a
    # code names in its place). Whether they refused it.
    import os

    import zarno._tarvex as tarvex

    _read_interchange(path, scratch, "xliff", data_views=False)

    def views(view):
        reader = tarvex.Reader(path, "xliff")
        return lambda: _drain(lambda: view(reader))

    calls = {
        "read_data_batch": views(lambda reader: reader.read_data_batch(16384)),
        "read_row_batch": views(lambda reader: reader.read_row_batch(_ROW_FIELDS, batch_size=16384)),
        "materialize_interchange": lambda: tarvex.materialize_interchange(path, "xliff"),
    }
    if po:
        calls["convert_interchange to PO"] = lambda: tarvex.convert_interchange(
            path, os.path.join(scratch, "converted.po"), "xliff", "po")
    return _refused_together(calls)


def _refused_together(calls: dict) -> bool:
    # Makes every call; either all of them refuse the file by the ancestor
    # bound or none does. Whether they refused it.
    refused = []
    for name, call in calls.items():
        try:
            call()
        except ValueError as error:
            if str(error) != _ANCESTOR_DATA_REFUSED:
                raise
            refused.append(name)
    if refused and len(refused) != len(calls):
        raise AssertionError(f"only {', '.join(refused)} refused the file")
    return bool(refused)


READERS["xliff_bounded_ancestor_data"] = Reader(_read_bounded_ancestor_data, _plain_xliff, ".xlf")
READERS["xliff_bounded_original_data"] = Reader(lambda path, scratch: _read_bounded_ancestor_data(path, scratch, True),
                                                _plain_xliff, ".xlf")


def _file_attributes_above_units(n: int) -> bytes:
    # n attributes on the file above n/30 units: each unit's data would hold them all.
    attributes = "".join(f' a{i}="v"' for i in range(n))
    return _xliff_document(_trans_units(n // 30), file_attributes=attributes)


def _file_attributes(n: int) -> bytes:
    # Five units under a file of n attributes: 5 n entries.
    attributes = "".join(f' attribute{i}="value {i}"' for i in range(n))
    return _xliff_document(_trans_units(5), file_attributes=attributes)


def _group_attributes(n: int) -> bytes:
    # Five units under a group of n attributes: two entries per attribute.
    attributes = "".join(f' attribute{i}="value {i}"' for i in range(n))
    return _xliff_document(f'<group id="g"{attributes}>{_trans_units(5)}</group>')


SHAPES += [
    Shape("xliff_file_attributes_above_units", "xliff_bounded_ancestor_data", _file_attributes_above_units, 10_000,
          refused=True),
    Shape("xliff_file_attributes", "xliff", _file_attributes, 20_000),
    Shape("xliff_group_attributes", "xliff", _group_attributes, 20_000),
]


# Namespace declarations above units with semantic data: each unit's raw
# fragment repeats every declaration around it, and each inline code whose
# prefix they declare repeats that namespace name in its attribute_data.


def _read_repeated_declarations(path: str, scratch: str, fmt: str, in_codes: bool = False) -> bool:
    # Every call of the reader. The calls that build raw fragments (the
    # tuples of read_batch, the conversion to PO) charge the declarations
    # each repeats against the ancestor bound and refuse the file together
    # once past it, the conversion before its target exists; with codes
    # that repeat them (in_codes) so do the calls that build unit data (the
    # data and row views, materialisation). The others read it. Whether
    # they refused it.
    import os

    import zarno._tarvex as tarvex

    def drained(read) -> None:
        reader = tarvex.Reader(path, fmt)
        _drain(lambda: read(reader))

    def scratch_path(name: str) -> str:
        return os.path.join(scratch, name)

    with open(path, "rb") as stream:
        data = stream.read()
    with_unit_data = {
        "read_row_batch": lambda: drained(lambda reader: reader.read_row_batch(_ROW_FIELDS, batch_size=16384)),
        "read_data_batch": lambda: drained(lambda reader: reader.read_data_batch(16384)),
        "materialize_interchange": lambda: tarvex.materialize_interchange(path, fmt),
        "materialize_interchange_bytes": lambda: tarvex.materialize_interchange_bytes(data, fmt),
    }
    if not in_codes:
        for call in with_unit_data.values():
            call()
    other = "tmx" if fmt == "xliff" else "xliff"
    language = {"target_language": "de"} if fmt == "tmx" else {}
    tarvex.convert_interchange(path, scratch_path("converted." + other), fmt, other, **language)
    tarvex.convert_interchange(path, scratch_path("rewritten." + fmt), fmt, fmt)
    tarvex.convert_interchange(path, scratch_path("copied." + fmt), fmt, fmt, copy_if_same=True)
    po = scratch_path("converted.po")
    if os.path.exists(po):
        os.unlink(po)
    refused = _refused_together({
        "read_batch": lambda: drained(lambda reader: reader.read_batch(16384)),
        "the conversion to PO": lambda: tarvex.convert_interchange(path, po, fmt, "po"),
        **(with_unit_data if in_codes else {}),
    })
    if refused and os.path.exists(po):
        raise AssertionError("the refused conversion to PO created its target")
    return refused


for _fmt, _plain, _suffix in (("xliff", _plain_xliff, ".xlf"), ("tmx", _plain_tmx, ".tmx")):
    READERS[_fmt + "_repeated_declarations"] = Reader(
        lambda path, scratch, fmt=_fmt: _read_repeated_declarations(path, scratch, fmt), _plain, _suffix)
    READERS[_fmt + "_repeated_declarations_in_codes"] = Reader(
        lambda path, scratch, fmt=_fmt: _read_repeated_declarations(path, scratch, fmt, in_codes=True), _plain,
        _suffix)


def _long_declaration(n: int) -> str:
    # One namespace name of 250 n bytes.
    return f' xmlns:p="urn:{"u" * (250 * n - 4)}"'


def _xliff_root_declaration(n: int) -> bytes:
    # The root declares a namespace of 250 n bytes above n units with a note.
    return _xliff_document(_trans_units(n, "<note>n</note>"), root_attributes=_long_declaration(n))


def _group_long_prefix(n: int) -> bytes:
    # A group declares a prefix of 250 n bytes above n units with a note.
    return _xliff_document(f'<group id="g" xmlns:{"p" * 250 * n}="urn:u">{_trans_units(n, "<note>n</note>")}'
                           "</group>")


def _tmx_root_declaration(n: int) -> bytes:
    # The root declares a namespace of 250 n bytes above n tus with a note.
    tus = "".join(f'<tu tuid="t{i}"><note>n</note><tuv xml:lang="en"><seg>Source {i}</seg></tuv>'
                  f'<tuv xml:lang="de"><seg>Ziel {i}</seg></tuv></tu>' for i in range(n))
    return _tmx_document(tus, root_attributes=_long_declaration(n))


def _xliff_root_declaration_above_codes(n: int) -> bytes:
    # The root declares a namespace of 250 n bytes above n units whose
    # source holds one element of it.
    units = "".join(f'<trans-unit id="u{i}"><source>a <p:b/> c</source></trans-unit>' for i in range(n))
    return _xliff_document(units, root_attributes=_long_declaration(n))


def _xliff2_root_declaration_above_codes(n: int) -> bytes:
    # The same in XLIFF 2: a placeholder with an attribute of the namespace.
    units = "".join(f'<unit id="u{i}"><segment><source>a <ph id="1" p:k="v"/> c</source></segment></unit>'
                    for i in range(n))
    return _xliff2_document(units, root_attributes=_long_declaration(n))


def _tmx_root_declaration_above_codes(n: int) -> bytes:
    # The same in TMX, in the source variant.
    tus = "".join(f'<tu tuid="t{i}"><tuv xml:lang="en"><seg>a <ph x="1" p:k="v"/> c</seg></tuv>'
                  f'<tuv xml:lang="de"><seg>Ziel {i}</seg></tuv></tu>' for i in range(n))
    return _tmx_document(tus, root_attributes=_long_declaration(n))


# At N the fragments and codes stay within the bound; at 4N they pass it.
DECLARATION_SHAPES = [
    Shape("xliff_root_declaration_above_notes", "xliff_repeated_declarations", _xliff_root_declaration, 100),
    Shape("xliff_group_prefix_above_notes", "xliff_repeated_declarations", _group_long_prefix, 100),
    Shape("tmx_root_declaration_above_notes", "tmx_repeated_declarations", _tmx_root_declaration, 100),
    Shape("xliff_root_declaration_above_codes", "xliff_repeated_declarations_in_codes",
          _xliff_root_declaration_above_codes, 100),
    Shape("xliff2_root_declaration_above_codes", "xliff_repeated_declarations_in_codes",
          _xliff2_root_declaration_above_codes, 100),
    Shape("tmx_root_declaration_above_codes", "tmx_repeated_declarations_in_codes",
          _tmx_root_declaration_above_codes, 100),
]
SHAPES += DECLARATION_SHAPES

# Values that many units share: one text for all of them in every view, and
# what units build from the elements around them within the file-wide bound.


def _long_file_values(n: int) -> bytes:
    # A file whose original and datatype are 50 n bytes each, above n units.
    document = _xliff_document(_trans_units(n)).decode()
    document = document.replace('original="doc" datatype="plaintext"',
                                f'original="{"o" * 50 * n}" datatype="{"d" * 50 * n}"')
    return document.encode()


def _copies_of_long_file_values(n: int) -> bytes:
    # Two files of one original of 50 n bytes, German of Germany and of
    # Austria, each with the same n units: materialising joins the copies.
    document = _long_file_values(n).decode()
    start = document.index("<file ")
    end = document.index("</file>") + len("</file>")
    austrian = document[start:end].replace('target-language="de"', 'target-language="de-AT"')
    return (document[:start] + document[start:end].replace('target-language="de"', 'target-language="de-DE"')
            + austrian + document[end:]).encode()


def _long_group_values(n: int) -> bytes:
    # A group with an attribute and a note of 50 n bytes each, above n units.
    return _xliff_document(f'<group id="g" x="{"a" * 50 * n}"><note>{"n" * 50 * n}</note>{_trans_units(n)}</group>')


def _long_xliff2_unit_note(n: int) -> bytes:
    # An XLIFF 2 unit with a note of 100 n bytes, and n segments.
    segments = "".join(f'<segment id="s{i}"><source>Source {i}</source><target>Ziel {i}</target></segment>'
                       for i in range(n))
    return _xliff2_document(f'<unit id="u"><notes><note>{"n" * 100 * n}</note></notes>{segments}</unit>')


def _long_tmx_header_property(n: int) -> bytes:
    # A TMX header property of 100 n bytes above n tus.
    document = _tmx_document("".join(_plain_tmx_unit(i) for i in range(n))).decode()
    return document.replace('datatype="plaintext"/>',
                            f'datatype="plaintext"><prop type="x-long">{"p" * 100 * n}</prop></header>').encode()


def _original_data_references(n: int) -> bytes:
    # An XLIFF 2 unit whose original data of 100 n bytes each of its n
    # segments references: every tag holds a copy of it.
    segments = "".join(f'<segment id="s{i}"><source>Source <ph id="p{i}" dataRef="d1"/> {i}</source></segment>'
                       for i in range(n))
    return _xliff2_document(f'<unit id="u"><originalData><data id="d1">{"d" * 100 * n}</data></originalData>'
                            f'{segments}</unit>')


def _long_source_many_targets(n: int) -> bytes:
    # A tu whose source of 50 n bytes has n targets: n rows carry the source.
    tuvs = "".join(f'<tuv xml:lang="l{i}"><seg>t</seg></tuv>' for i in range(n))
    return _tmx_document(f'<tu tuid="t"><tuv xml:lang="en"><seg>{"s" * 50 * n}</seg></tuv>{tuvs}</tu>')


def _notes_of_two_groups(n: int) -> bytes:
    # Two nested groups with ten 100-byte notes each, above n ordinary units.
    notes = "".join(f"<note>{i:03d}{'n' * 97}</note>" for i in range(10))
    return _xliff_document(f'<group id="a">{notes}<group id="b">{notes}'
                           + "".join(_plain_xliff_unit(i) for i in range(n)) + "</group></group>")


def _nested_groups_with_a_note(n: int) -> bytes:
    # Ten nested groups with one 300-byte note each, above n units.
    opened = "".join(f'<group id="g{i}"><note>{i:03d}{"n" * 297}</note>' for i in range(10))
    return _xliff_document(opened + _trans_units(n) + "</group>" * 10)


def _short_file_attributes(n: int) -> bytes:
    # 120 short attributes on the file, above n units.
    return _xliff_document(_trans_units(n), file_attributes="".join(f' a{i}="v"' for i in range(120)))


SHAPES += [
    Shape("xliff_long_file_values", "xliff", _long_file_values, 10_000),
    Shape("xliff_copies_of_long_file_values", "xliff", _copies_of_long_file_values, 10_000),
    Shape("xliff_long_group_values", "xliff", _long_group_values, 10_000),
    Shape("xliff2_long_unit_note", "xliff", _long_xliff2_unit_note, 5_000),
    Shape("tmx_long_header_property", "tmx", _long_tmx_header_property, 5_000),
    Shape("tmx_long_source_many_targets", "tmx_multi_target", _long_source_many_targets, 2_000),
    Shape("xliff2_original_data_references", "xliff_bounded_original_data", _original_data_references, 2_000,
          refused=True),
    Shape("xliff_notes_of_two_groups", "xliff", _notes_of_two_groups, 1_000),
    Shape("xliff_nested_groups_with_a_note", "xliff", _nested_groups_with_a_note, 5_000),
    Shape("xliff_short_file_attributes", "xliff", _short_file_attributes, 5_000),
]


# Units whose placeholders projection turns into a tag each: the views end a
# call once its units take the batch estimate, whatever their count.


def _read_projected_views(path: str, scratch: str) -> None:
    # The streaming views with projection (materialisation holds the whole
    # document by design).
    import zarno._tarvex as tarvex

    reader = tarvex.Reader(path, "xliff")
    _drain(lambda: reader.read_data_batch(16384, runtime_placeholders=True, inline_placeholders=True))
    reader = tarvex.Reader(path, "xliff")
    _drain(lambda: reader.read_row_batch(["source", "target"], batch_size=16384))


def _placeholder_unit(placeholders: int) -> Callable[[int], str]:
    text = "%s" * placeholders
    return lambda n: f'<trans-unit id="u{n}"><source>{text}</source><target>{text}</target></trans-unit>'


def _placeholder_units(n: int) -> bytes:
    # n units whose source and target hold 4,000 placeholders each.
    return _xliff_document("".join(map(_placeholder_unit(4000), range(n))))


# The plain file of these calls has as many placeholders per byte, in units
# of 40: projection costs the same for each placeholder whatever its unit.
READERS["xliff_projected_views"] = Reader(
    _read_projected_views, lambda size: _xliff_document(_units_up_to(size, _placeholder_unit(40))), ".xlf")
SHAPES += [
    Shape("xliff_placeholder_units", "xliff_projected_views", _placeholder_units, 64),
]

# ---- PO ------------------------------------------------------------------------


_PO_ENTRY_REFUSED = re.compile(r".*:[0-9]+: PO entry expands to more than 268435456 bytes of units")


def _read_po(path: str, scratch: str) -> bool:
    # The calls that build units refuse an entry whose units and their host
    # objects would pass the entry bound, and then both do; the conversions
    # to XLIFF and TMX refuse such an entry too, as reading them back would,
    # and XLIFF a plural family past what its readers retain. Whether they
    # refused it.
    import os

    import zarno._tarvex as tarvex

    def read_batches():
        reader = tarvex.PoReader(path)
        while reader.read_batch(4096):
            pass
        reader.close()

    refused = []
    for name, call in (("PoReader", read_batches), ("materialize_po", lambda: tarvex.materialize_po(path))):
        try:
            call()
        except ValueError as error:
            if not _PO_ENTRY_REFUSED.fullmatch(str(error)):
                raise
            refused.append(name)
    if len(refused) == 1:
        raise AssertionError(f"only {refused[0]} refused the file")
    for output_format in ("xliff", "tmx"):
        try:
            tarvex.convert_interchange(path, os.path.join(scratch, "po-out." + output_format), "po", output_format,
                                       source_language="en", target_language="de", mode="gettext")
        except ValueError as error:
            entry_refused = refused and _PO_ENTRY_REFUSED.fullmatch(str(error))
            if not entry_refused and "XLIFF plural family" not in str(error):
                raise
            refused.append(output_format)
    return bool(refused)


def _plain_po(size: int) -> bytes:
    head = b'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n"Language: de\\n"\n\n'
    parts, total, i = [head], len(head), 0
    while total < size:
        entry = (b'#. extracted note %d\n#: src/module%d.c:%d\n#, c-format\nmsgid "Message number %d with %%s"\n'
                 b'msgstr "Nachricht Nummer %d mit %%s"\n\n' % (i, i % 97, i, i, i))
        parts.append(entry)
        total += len(entry)
        i += 1
    return b"".join(parts)


def _lines_before_an_entry(line: bytes):
    return lambda n: line * n + b'msgid "a"\nmsgstr "A"\n'


def _po_header_fields(n: int) -> bytes:
    fields = b"".join(b'"Field-%d: value %d\\n"\n' % (i, i) for i in range(n))
    return b'msgid ""\nmsgstr ""\n' + fields + b'\nmsgid "a"\nmsgstr "A"\n'


def _po_plural_forms(n: int) -> bytes:
    forms = b"".join(b'msgstr[%d] "form %d"\n' % (i, i) for i in range(n))
    return b'msgid "file"\nmsgid_plural "files"\n' + forms


def _po_entries_without_blank_lines(n: int) -> bytes:
    return b"".join(b'#: f.c:%d\nmsgid "m%d"\nmsgstr "t%d"\n' % (i, i, i) for i in range(n))


READERS["po"] = Reader(read=_read_po, plain=_plain_po, suffix=".po")

SHAPES += [
    Shape("po_reference_lines", "po", _lines_before_an_entry(b"#: a\n"), 300_000),
    Shape("po_reference_tokens", "po", _lines_before_an_entry(b"#:" + b" a" * 100_000 + b"\n"), 4),
    Shape("po_flag_lines", "po", _lines_before_an_entry(b"#, f\n"), 300_000),
    Shape("po_previous_lines", "po", _lines_before_an_entry(b"#|\n"), 300_000),
    Shape("po_translator_comment_lines", "po", _lines_before_an_entry(b"#\n"), 50_000),
    Shape("po_header_fields", "po", _po_header_fields, 100_000),
    # Too many forms for one XLIFF plural family: the XLIFF carrier refuses it.
    Shape("po_plural_forms", "po", _po_plural_forms, 20_000, refused=True),
    Shape("po_entries_without_blank_lines", "po", _po_entries_without_blank_lines, 30_000),
    # A million comments of one entry (2 MB), and runs of comments and blank
    # lines, which end no entry: as units and host objects they would take
    # hundreds of MB, past the entry bound.
    Shape("po_comment_lines_2mb", "po", _lines_before_an_entry(b"#\n"), 1_000_000, refused=True),
    Shape("po_comment_and_blank_line_runs", "po", _lines_before_an_entry(b"#\n#\n\n\n"), 400_000, refused=True),
]


# XLIFF and TMX to PO: the PO fields of each unit and the header a
# domain-header unit carries.
def _read_po_from_xliff(path: str, scratch: str) -> None:
    import os

    import zarno._tarvex as tarvex

    tarvex.convert_interchange(path, os.path.join(scratch, "xliff-out.po"), "xliff", "po")


def _xliff(units: bytes) -> bytes:
    return (b'<?xml version="1.0"?><xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">'
            b'<file original="f" source-language="en" target-language="de" datatype="po"><body>' + units +
            b'</body></file></xliff>')


def _plain_xliff_for_po(size: int) -> bytes:
    parts, total, i = [], 0, 0
    while total < size:
        unit = (b'<trans-unit id="u%d"><source>Message number %d</source><target state="translated">Nachricht %d'
                b'</target><context-group name="po"><context context-type="x-po-flags">c-format</context>'
                b'<context context-type="x-po-references">src/m.c:%d</context></context-group>'
                b'<note from="developer">note %d</note></trans-unit>' % (i, i, i, i, i))
        parts.append(unit)
        total += len(unit)
        i += 1
    return _xliff(b"".join(parts))


def _xliff_header_unit_fields(n: int) -> bytes:
    fields = b"".join(b"Field-%d: value %d\n" % (i, i) for i in range(n))
    return _xliff(b'<trans-unit id="h" restype="x-gettext-domain-header"><source>' + fields + b'</source></trans-unit>'
                  b'<trans-unit id="a"><source>a</source></trans-unit>')


def _xliff_po_flags(n: int) -> bytes:
    flags = b", ".join(b"f%d" % (i % 7) for i in range(n))
    return _xliff(b'<trans-unit id="a"><source>a</source><context-group name="po">'
                  b'<context context-type="x-po-flags">' + flags + b'</context>'
                  b'<context context-type="x-po-references">' + b" a:1" * n + b'</context></context-group>'
                  b'</trans-unit>')


READERS["po_from_xliff"] = Reader(read=_read_po_from_xliff, plain=_plain_xliff_for_po, suffix=".xlf")

SHAPES += [
    Shape("xliff_po_header_unit_fields", "po_from_xliff", _xliff_header_unit_fields, 100_000),
    Shape("xliff_po_flags_and_references", "po_from_xliff", _xliff_po_flags, 200_000),
]

# ---- writers: what they write against what they read -----------------------
# A text written once per unit, form or segment that holds it: past 8 MiB,
# every conversion stops at 100 times the file it read, before the file
# exists where it builds everything first, else with the file as far as it
# got. An exporter of a host document measures the text as the document
# holds it, every reference counted, so a document whose units share a text
# is written whole.

_BOUND_SLACK = 8 * 1024 * 1024  # what any output may take, whatever the input


def _bounded(call, output: str, message: str, most: int | None) -> bool:
    """Whether call() was refused with `message`; the output must then be
    gone (most None) or hold at most `most` bytes."""
    import os

    if os.path.exists(output):
        os.unlink(output)
    try:
        call()
    except ValueError as error:
        if str(error) != message:
            raise
        size = os.path.getsize(output) if os.path.exists(output) else None
        if (size is None) != (most is None) or (size is not None and size > most):
            raise AssertionError(f"{output} holds {size} bytes after the refusal") from error
        return True
    return False


def _all_or_none(refused: dict[str, bool]) -> bool:
    if any(refused.values()) and not all(refused.values()):
        raise AssertionError("only " + ", ".join(name for name, was in refused.items() if was) + " refused it")
    return all(refused.values())


def _convert_po_to_carriers(path: str, scratch: str) -> bool:
    """PO to XLIFF and to TMX: each refuses an entry whose units would pass
    the bound before it writes any of them (a larger one, the reader's
    bound on an entry's units refuses first)."""
    import os

    import zarno._tarvex as tarvex

    refused = {}
    for fmt in ("xliff", "tmx"):
        output = os.path.join(scratch, "carrier." + fmt)
        try:
            refused[fmt] = _bounded(
                lambda: tarvex.convert_interchange(path, output, "po", fmt, mode="gettext"), output,
                f"{fmt.upper()} file: output exceeds 100 times the input",
                max(_BOUND_SLACK, 100 * os.path.getsize(path)))
        except ValueError as error:
            if not _PO_ENTRY_REFUSED.fullmatch(str(error)):
                raise
            refused[fmt] = True
    return _all_or_none(refused)


def _rewrite_interchange(path: str, scratch: str) -> bool:
    """XLIFF to XLIFF, TMX and PO: each stops at the unit (the PO entry)
    that takes the output past the bound."""
    import os

    import zarno._tarvex as tarvex

    refused = {}
    for fmt, name in (("xliff", "XLIFF file"), ("tmx", "TMX file"), ("po", "PO file")):
        output = os.path.join(scratch, "rewritten." + fmt)
        # One unit more than the bound: a unit is charged once written, and
        # writes its identifier up to three times (a PO entry: as its
        # context, and in hex as its token).
        most = max(_BOUND_SLACK, 100 * os.path.getsize(path)) + 3 * os.path.getsize(path)
        refused[fmt] = _bounded(lambda: tarvex.convert_interchange(path, output, "xliff", fmt), output,
                                f"{name}: output exceeds 100 times the input", most)
    return _all_or_none(refused)


def _plain_xliff_texts(size: int) -> bytes:
    # Units of text only, which every rewrite takes.
    return _xliff_document(_units_up_to(size, lambda n: f'<trans-unit id="u{n}"><source>The file number {n} could '
                                                         f'not be opened</source><target>Die Datei Nummer {n} '
                                                         "konnte nicht ge\u00f6ffnet werden</target></trans-unit>"))


READERS["po_carriers"] = Reader(_convert_po_to_carriers, _plain_po, ".po")
READERS["interchange_rewrite"] = Reader(_rewrite_interchange, _plain_xliff_texts, ".xlf")


def _po_msgid_over_empty_forms(n: int) -> bytes:
    # A msgid of n bytes in an entry of 500 empty forms: every form's unit
    # carries it. (Few forms, so that the family stays one that an XLIFF
    # read takes, at both sizes.)
    forms = b"".join(b'msgstr[%d] ""\n' % i for i in range(500))
    return (b'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\nmsgid "' + b"m" * n +
            b'"\nmsgid_plural "p"\n' + forms)


def _xliff2_unit_id_over_segments(n: int) -> bytes:
    # An XLIFF 2 unit identifier of n bytes above 500 segments of one
    # source, each of which records it (in PO, to keep the entries apart).
    segments = "".join(f'<segment id="s{i}"><source>S</source><target>T {i}</target></segment>'
                       for i in range(500))
    return _xliff2_document(f'<unit id="{"u" * n}">{segments}</unit>')


SHAPES += [
    Shape("po_msgid_over_empty_forms", "po_carriers", _po_msgid_over_empty_forms, 24_000, refused=True),
    Shape("xliff2_unit_id_over_segments", "interchange_rewrite", _xliff2_unit_id_over_segments, 20_000,
          refused=True),
]


# ---- host documents: a text that many units share --------------------------
# A note of a group, a skeleton in the file's header, values of the file: one
# text in every view and in the materialised document, held once by every
# exporter too, and written by each for every unit that holds it. Their
# output is many times the file's size (the rate per MB of input says so).


def _export_every_way(path: str, scratch: str) -> bool:
    """Every view, conversion and materialisation of the file, then every
    exporter of the materialised document (ZarnoWriter in one batch): all of
    them read and write it. Never refused."""
    import os

    import zarno._tarvex as tarvex

    _read_interchange(path, scratch, "xliff", data_views=False)
    reader = tarvex.Reader(path, "xliff")
    _drain(lambda: reader.read_row_batch(_ROW_FIELDS, batch_size=16384))
    reader = tarvex.Reader(path, "xliff")
    _drain(lambda: reader.read_data_batch(16384))
    tarvex.convert_interchange(path, os.path.join(scratch, "converted.po"), "xliff", "po")
    document = tarvex.materialize_interchange(path, "xliff")
    outputs = [os.path.join(scratch, "exported." + suffix) for suffix in ("po", "xlf", "tmx", "zarno")]
    tarvex.export_base_po(document, outputs[0])
    tarvex.export_base_interchange(document, outputs[1], "xliff")
    tarvex.export_base_interchange(document, outputs[2], "tmx")
    writer = tarvex.ZarnoWriter(outputs[3], "en", None, [], "0.1", "", "", None, None, [], {})
    writer.write_batch(list(document.data.items()))
    writer.close()
    for output in outputs:
        if os.path.exists(output):
            os.unlink(output)
    return False


READERS["xliff_exported"] = Reader(_export_every_way, _plain_xliff, ".xlf")


def _group_note_exported(n: int) -> bytes:
    # A note of n bytes above n / 500 units.
    return _xliff_document(f'<group id="g"><note>{"n" * n}</note>{_trans_units(n // 500)}</group>')


def _group_notes_of_1024_bytes_exported(n: int) -> bytes:
    # Ten notes of 1,024 bytes (each a text the units share) above n units.
    notes = "".join(f"<note>{i}{'n' * 1023}</note>" for i in range(10))
    return _xliff_document(f'<group id="g">{notes}{_trans_units(n)}</group>')


def _group_note_of_6000_characters(n: int) -> bytes:
    # One group of n units whose note holds 6,000 characters.
    return _xliff_document(f'<group id="g"><note>{"n" * 6_000}</note>{_trans_units(n)}</group>')


def _header_skeleton(n: int) -> bytes:
    # An embedded skeleton of 200 KB in the file's header above n units,
    # each of which carries the header.
    header = f"<header><skl><internal-file>{'k' * 200_000}</internal-file></skl></header>"
    return _xliff_document(_trans_units(n)).replace(b"<body>", header.encode() + b"<body>", 1)


def _small_notes_of_two_groups(n: int) -> bytes:
    # Two nested groups with ten 100-byte notes each above n units of a
    # short source: twenty comments for every 60 bytes of the file.
    notes = "".join(f"<note>{i:03d}{'n' * 97}</note>" for i in range(10))
    units = "".join(f'<trans-unit id="u{i}"><source>s {i}</source></trans-unit>' for i in range(n))
    return _xliff_document(f'<group id="a">{notes}<group id="b">{notes}{units}</group></group>')


SHAPES += [
    Shape("xliff_group_note_exported", "xliff_exported", _group_note_exported, 100_000),
    Shape("xliff_group_notes_of_1024_bytes_exported", "xliff_exported", _group_notes_of_1024_bytes_exported, 1_000),
    Shape("xliff_group_note_of_6000_characters", "xliff_exported", _group_note_of_6000_characters, 3_000),
    Shape("xliff_header_skeleton", "xliff_exported", _header_skeleton, 200),
    Shape("xliff_small_notes_of_two_groups", "xliff_exported", _small_notes_of_two_groups, 1_000),
    Shape("xliff_nested_groups_with_a_note_exported", "xliff_exported", _nested_groups_with_a_note, 5_000),
    Shape("xliff_short_file_attributes_exported", "xliff_exported", _short_file_attributes, 5_000),
]

# ---- placeholders ------------------------------------------------------------

import zarno._tarvex as _tarvex_placeholders  # noqa: E402
from placeholder_texts import ALL_SYNTAXES  # noqa: E402

# Lines of the kinds translators meet, with placeholders of several syntaxes.
_PLACEHOLDER_LINES = (
    "Delete {file}? This cannot be undone.\n",
    "%d files selected, %s free (%1$s of %2$s).\n",
    "Hello {{name}}, you have {count, plural, one {# message} other {# messages}}.\n",
    "Welcome back, ${user.name}! Open file:///srv/a%20b for the report.\n",
    "{ $count -> [one] One item *[other] {$count} items }\n",
    "Saved {0:yyyy-MM-dd} at %H:%M, %1% done, \\(total) left.\n",
)


def _placeholder_text(size: int) -> str:
    lines, length, index = [], 0, 0
    while length < size:
        line = _PLACEHOLDER_LINES[index % len(_PLACEHOLDER_LINES)]
        lines.append(line)
        length += len(line)
        index += 1
    return "".join(lines)


def _read_placeholder_text(path: str, directory: str) -> None:
    # The file is one translatable text; every text function reads it in
    # auto-detection mode and with all the syntaxes at once, under the
    # default limits but for its size and number of placeholders.
    with open(path, encoding="utf-8", newline="") as source:
        text = source.read()
    limits = {"max_input_bytes": max(1, len(text.encode())), "max_occurrences": 1 << 40}
    for syntaxes in (None, ALL_SYNTAXES):
        _tarvex_placeholders.detect_placeholders(text, syntaxes=syntaxes, **limits)
        _tarvex_placeholders.canonicalize_placeholders(text, syntaxes=syntaxes, **limits)
        _tarvex_placeholders.project_placeholders(text, syntaxes=syntaxes, **limits)
        _tarvex_placeholders.reform_placeholders(text, text, text, syntaxes=syntaxes, **limits)


def _placeholder_blocks(block: str) -> Callable[[int], bytes]:
    # Whole blocks, as many as come nearest to `size` bytes: a block holds one
    # run that a loop reads again and again, and stays within the 64 KiB a
    # placeholder may span, so that the default limits raise no error.
    return lambda size: (block * max(1, (size + len(block) // 2) // len(block))).encode()


READERS["placeholders"] = Reader(read=_read_placeholder_text, plain=lambda size: _placeholder_text(size).encode(),
                                 suffix=".txt")
SHAPES += [
    # Every brace of a run of escaped ones reaches the same closing brace: a
    # scan from each, and the search for the name's end per syntax.
    Shape("placeholders-escaped-braces", "placeholders", _placeholder_blocks("{" + "\\{" * 32000 + "}"), 128_000),
    # The same run inside quotes of the first brace: its escaped braces start
    # scans in another quote state, which settle one another.
    Shape("placeholders-quoted-escaped-braces", "placeholders",
          _placeholder_blocks("{'" + "\\{" * 32000 + "'}'}' "), 128_000),
    # Mustache openings that all close at one far delimiter, after a long run
    # of white space that each trimmed its tag of.
    Shape("placeholders-mustache-white-space", "placeholders",
          _placeholder_blocks("{{(}" * 8000 + " " * 30000 + "}}"), 496_000),
    # Braces nested as deep as the default nesting limit allows, each scanned
    # to its own close.
    Shape("placeholders-nested-braces", "placeholders", _placeholder_blocks("{a" * 60 + "}" * 60 + " "), 128_000),
    # Ordinary text that ends in a run of escaped braces left open: every one
    # of them reads on to the end of the text.
    Shape("placeholders-unclosed-escaped-run", "placeholders",
          lambda size: (_placeholder_text(max(0, size - 64_000)) + "{" + "\\{" * 31_990).encode(), 70_000),
]

# ---- JSON, CSV, detection, archive probe, native document ------------------

import os as _os
from itertools import compress as _compress, count as _count
from types import SimpleNamespace as _Namespace

import zarno._tarvex as _tarvex

_ABSENT_ROOT = "absent root"


def _json_drain(reader) -> None:
    while reader.read_batch(batch_size=4096):
        pass


def _json_dropped_read(path: str, directory: str) -> None:
    """The calls that read a JSON file whole and keep little of it: locale
    discovery, the format probe, and the reader with a source root and a
    target root that the file lacks, so that every entry is dropped."""
    _tarvex.json_object_roots(path)
    _tarvex.detect_text_path(path, json_hint=True)
    _json_drain(_tarvex.JsonReader(path, source_root=_ABSENT_ROOT))
    source = _os.path.join(directory, "source.json")
    with open(source, "wb") as out:
        out.write(b'{"k": "v"}')
    _json_drain(_tarvex.JsonReader(source, targets=[("fr", path, _ABSENT_ROOT)]))


def _json_plain(size: int) -> bytes:
    # Sections of 50 groups of 40 messages, so that the top level stays
    # within the 4,096 roots that locale discovery lists.
    sections, total, group = [], 0, 0
    while total < size:
        groups = []
        for _ in range(50):
            members = ",\n".join(f'      "message {group}.{i}": "Text number {i} of group {group}"'
                                  for i in range(40))
            groups.append(f'    "group{group}": {{\n{members}\n    }}')
            group += 1
        sections.append(f'  "section{len(sections)}": {{\n' + ",\n".join(groups) + "\n  }")
        total += len(sections[-1])
    return ("{\n" + ",\n".join(sections) + "\n}\n").encode()


READERS["json_dropped"] = Reader(_json_dropped_read, _json_plain, ".json")


def _json_deep_long_path(n: int) -> bytes:
    # 250 nested groups whose names add up to about n bytes, then n strings
    # at the bottom, a thousand to a group: every entry's path is about n
    # bytes long.
    depth = 250
    name = "g" * max(1, n // depth)
    head = "".join(f'{{"{name}{level}":' for level in range(depth))
    groups = ",".join(f'"b{g}":{{' + ",".join(f'"k{i}":""' for i in range(g * 1000, min(n, g * 1000 + 1000))) + "}"
                      for g in range(-(-n // 1000)))
    return ("{" + head[1:] + "{" + groups + "}" + "}" * depth).encode()


SHAPES.append(Shape("json_deep_long_path", "json_dropped", _json_deep_long_path, 100_000))


def _json_target_read(path: str, directory: str) -> None:
    """The file as the target of a small source, indexed whole and under its
    top-level member "fr", so that every entry is kept in both indexes."""
    source = _os.path.join(directory, "source.json")
    with open(source, "wb") as out:
        out.write(b'{"fr": {"k": "v"}, "k": "v"}')
    _json_drain(_tarvex.JsonReader(source, targets=[("fr", path, "fr"), ("all", path, None)]))


def _json_target_plain(size: int) -> bytes:
    return b'{"fr": ' + _json_plain(size) + b"}"


READERS["json_target"] = Reader(_json_target_read, _json_target_plain, ".json")


def _json_target_deep_long_path(n: int) -> bytes:
    # Under "fr", 250 nested groups with names of n / 5 bytes, then n strings
    # at the bottom: every kept entry's path is about 50 n bytes long.
    depth = 250
    name = "g" * max(1, n // 5)
    head = "".join(f'{{"{name}{level}":' for level in range(depth))
    strings = ",".join(f'"k{i}":"v"' for i in range(n))
    return ('{"fr":' + head + "{" + strings + "}" * (depth + 2)).encode()


SHAPES.append(Shape("json_target_deep_long_path", "json_target", _json_target_deep_long_path, 20_000))


class _Pairs:
    def __init__(self, pairs):
        self.pairs = pairs

    def items(self):
        return list(self.pairs)


def _csv_layout(header: list[str]) -> _Namespace:
    """A layout taken from a header row, as a host would: "id", "source",
    "status" and "comment" columns, target columns named t:<locale> and
    extra columns named x:<key>. One pass over the filled names: a header of
    many empty fields costs the host little beside the reader."""
    first: dict[str, int] = {}
    targets, extras = [], []
    for i in _compress(_count(), header):
        name = header[i]
        first.setdefault(name, i)
        if name.startswith("t:"):
            targets.append((name[2:], i))
        elif name.startswith("x:"):
            extras.append((name[2:], i))
    return _Namespace(
        source_column=first.get("source", -1), id_column=first.get("id", -1),
        status_column=first.get("status", -1), comment_column=first.get("comment", -1),
        target_columns=_Pairs(targets), extra_columns=_Pairs(extras), has_header=True, include_header_as_data=False)


def _csv_read(path: str, directory: str) -> None:
    """read_batch for the first target locale, then read_target_batch one row
    at a time, each to the end, under the layout of the file's header."""
    for targets in (False, True):
        reader = _tarvex.CsvReader(path)
        layout = _csv_layout(reader.first_row or [])
        reader.configure(layout)
        if targets:
            while reader.read_target_batch(batch_size=1):
                pass
        else:
            locales = layout.target_columns.items()
            locale = locales[0][0] if locales else None
            while reader.read_batch(target_locale=locale, batch_size=4096):
                pass
        reader.close()


def _csv_plain(size: int) -> bytes:
    rows = ["id,source,t:fr,t:de,status,comment,x:context"]
    i = 0
    while sum(map(len, rows)) < size:
        rows.append(f'm{i},"Open the file, number {i}",Ouvrir le fichier {i},Datei {i} öffnen,translated,'
                    f'Shown in the menu,menu.file')
        i += 1
    return ("\n".join(rows) + "\n").encode()


READERS["csv"] = Reader(_csv_read, _csv_plain, ".csv")


def _csv_rows(n: int) -> str:
    # Rows of one cell, as long as an ordinary row.
    return "".join(f"The text of row number {i}, about as long as an ordinary row of a table\n" for i in range(n))


def _csv_columns_of_one_locale(n: int) -> bytes:
    # n target columns of one locale, then n rows that fill none of them.
    return ("source" + ",t:fr" * n + "\n" + _csv_rows(n)).encode()


def _csv_extra_columns(n: int) -> bytes:
    # n extra columns, then n rows that reach none of them.
    return ("source" + "".join(f",x:e{i}" for i in range(n)) + "\n" + _csv_rows(n)).encode()


SHAPES.append(Shape("csv_columns_of_one_locale", "csv", _csv_columns_of_one_locale, 5_000))
SHAPES.append(Shape("csv_extra_columns", "csv", _csv_extra_columns, 10_000))


def _csv_row_of_empty_fields(n: int) -> bytes:
    # One data row whose three filled cells are followed by n empty ones.
    return ("id,source,t:fr\nm1,s,t" + "," * n + "\n" + _csv_rows(4)).encode()


def _csv_header_of_empty_fields(n: int) -> bytes:
    # A header row of n empty fields, read whole before anything else.
    return ("," * n + "\n" + _csv_rows(4)).encode()


# At 4N the rows stay below the 64 MiB estimate a record may reach.
SHAPES.append(Shape("csv_row_of_empty_fields", "csv", _csv_row_of_empty_fields, 250_000))
SHAPES.append(Shape("csv_header_of_empty_fields", "csv", _csv_header_of_empty_fields, 250_000))


def _csv_po_read(path: str, directory: str) -> bool:
    """The rows of the file's first target locale as a document, written as
    a PO file. Refused (True) when an identifier's token would need a PO
    line past the line limit."""
    reader = _tarvex.CsvReader(path)
    layout = _csv_layout(reader.first_row or [])
    reader.configure(layout)
    locales = layout.target_columns.items()
    data = {}
    while batch := reader.read_batch(target_locale=locales[0][0] if locales else None, batch_size=4096):
        data.update(batch)
    reader.close()
    from zarno.data import structure

    try:
        _tarvex.export_base_po(structure.BaseStructure(data=data), _os.path.join(directory, "out.po"))
    except ValueError as error:
        if "needs a PO line of" not in str(error):
            raise
        return True
    return False


READERS["csv_po"] = Reader(_csv_po_read, _csv_plain, ".csv")


def _csv_key_of_refused_characters(n: int) -> bytes:
    # A second key of one source: its entry's context is made from its key,
    # n characters that XML refuses, each replaced. (At 4N the key's token
    # passes the PO line limit.)
    return ("id,source,t:fr\nfirst,Open,Ouvrir\n" + "\x01" * n + ",Open,Ouvert\n" + _csv_rows(4)).encode()


SHAPES.append(Shape("csv_key_of_refused_characters", "csv_po", _csv_key_of_refused_characters, 250_000))


def _zarno_read(path: str, directory: str) -> None:
    """Every unit read and written back to a new document; then read again
    with the fr targets folded into the units."""
    reader = _tarvex.ZarnoReader(path)
    writer = _tarvex.ZarnoWriter(_os.path.join(directory, "copy.zarno"), "en", None, [], "0.1", "", "", None,
                                 None, [], {})
    while batch := reader.read_batch(batch_size=4096):
        writer.write_batch(batch)
    writer.close()
    reader.close()
    reader = _tarvex.ZarnoReader(path)
    while reader.read_target_batch("fr", batch_size=4096):
        pass
    reader.close()


_ZARNO_HEADER = '@zarno 1\ndocument {\n  source_locale = "en"\n}\n'


def _zarno_plain(size: int) -> bytes:
    units = [_ZARNO_HEADER]
    i = 0
    while sum(map(len, units)) < size:
        units.append(f'\nunit "menu.item.{i}" {{\n  source = "Open the file number {i}"\n'
                     f'  target "fr" {{\n    text = "Ouvrir le fichier {i}"\n    status = translated\n'
                     f'    extension "reviewer" = "ana"\n  }}\n  status = new\n'
                     f'  comment {{\n    context = "Shown in the menu"\n  }}\n'
                     f'  extension "origin" = "menu.c:{i}"\n  extension "flags" = "c-format"\n}}\n')
        i += 1
    return "".join(units).encode()


READERS["zarno"] = Reader(_zarno_read, _zarno_plain, ".zarno")


def _zarno_target_extensions(n: int) -> bytes:
    # One unit and its fr target with n extensions each (and n meta
    # extensions each), which reading the fr target merges into the unit's.
    def lines(indent: str, kind: str) -> str:
        return "".join(f'{indent}extension "{kind}-extension-key-{i:08d}" = "v"\n' for i in range(n))
    return (_ZARNO_HEADER + '\nunit "u" {\n  source = "s"\n  target "fr" {\n    text = "t"\n'
            + "    meta {\n" + lines("      ", "meta") + "    }\n" + lines("    ", "target") + "  }\n"
            + "  meta {\n" + lines("    ", "meta") + "  }\n" + lines("  ", "unit") + "}\n").encode()


def _zarno_long_id_many_targets(n: int) -> bytes:
    # One unit with an identifier of up to about 1 MB and n targets with
    # two extensions each.
    unit_id = "u" * min(50 * n, 1_000_000)
    targets = "".join(f'  target "l{i}" {{\n    extension "a" = ""\n    extension "b" = ""\n  }}\n'
                      for i in range(n))
    return (_ZARNO_HEADER + f'\nunit "{unit_id}" {{\n  source = "s"\n' + targets + "}\n").encode()


SHAPES.append(Shape("zarno_target_extensions", "zarno", _zarno_target_extensions, 8_000))
SHAPES.append(Shape("zarno_long_id_many_targets", "zarno", _zarno_long_id_many_targets, 8_000))
