"""What the placeholder tests and the detection benchmark share: the names
of the 45 syntaxes, and the msgids of the system's installed message
catalogues read back through msgunfmt (real UI strings that no one here
wrote)."""
import glob
import os
import re
import shutil
import subprocess

ALL_SYNTAXES = [
    "c-printf", "objective-c-printf", "cxx-printf", "cxx-std-format", "python-percent", "python-brace",
    "java-message-format", "java-formatter", "icu-message-format-1", "unicode-message-format-2",
    "dotnet-composite", "javascript-printf", "ecmascript-template", "rust-format", "go-format", "ruby-format",
    "php-printf", "shell-printf", "awk-printf", "lua-printf", "object-pascal", "modula2-printf", "d-format",
    "ocaml-printf", "qt-arg", "qt-plural", "kde", "kde-kuit", "boost", "tcl-printf", "perl-printf", "perl-brace",
    "scheme", "lisp", "elisp", "librep", "smalltalk", "fluent", "mustache", "handlebars", "shell-parameter",
    "swift-interpolation", "gcc-internal", "gfc-internal", "ycp",
]

_ESCAPE = re.compile(r'\\(?:([0-7]{1,3})|x([0-9A-Fa-f]{1,2})|(.))', re.S)
_SIMPLE = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def _unescape(quoted):
    def one(match):
        octal, hexadecimal, other = match.groups()
        if octal is not None:
            return chr(int(octal, 8))
        if hexadecimal is not None:
            return chr(int(hexadecimal, 16))
        return _SIMPLE.get(other, other)
    return _ESCAPE.sub(one, quoted)


def installed_catalogues(limit):
    """Up to `limit` installed .mo files of distinct domains, the largest
    first; a domain's msgids are the same in every language."""
    largest = {}
    for path in sorted(glob.glob("/usr/share/locale/*/LC_MESSAGES/*.mo")):
        domain = os.path.basename(path)
        size = os.path.getsize(path)
        if size > largest.get(domain, (0, None))[0]:
            largest[domain] = (size, path)
    ranked = sorted(largest.values(), key=lambda item: (-item[0], item[1]))
    return [path for _, path in ranked[:limit]]


def msgids_of(po_text):
    """The msgid and msgid_plural texts of a PO file as msgunfmt writes it."""
    texts, current = [], None
    for line in po_text.splitlines():
        if line.startswith(("msgid ", "msgid_plural ")):
            if current is not None:
                texts.append("".join(current))
            current = [_unescape(line[line.index('"') + 1:-1])]
        elif line.startswith('"') and current is not None:
            current.append(_unescape(line[1:-1]))
        elif current is not None:
            texts.append("".join(current))
            current = None
    if current is not None:
        texts.append("".join(current))
    return [text for text in texts if text]


def catalogue_msgids(limit):
    """The non-empty msgids of up to `limit` installed catalogues, or an
    empty list where msgunfmt or the catalogues are missing."""
    if shutil.which("msgunfmt") is None:
        return []
    texts = []
    for path in installed_catalogues(limit):
        run = subprocess.run(["msgunfmt", "--no-wrap", path], capture_output=True, check=False)
        if run.returncode == 0:
            texts.extend(msgids_of(run.stdout.decode("utf-8", errors="replace")))
    return texts
