"""Language tags for the tests, written apart from the module's code: the
BCP 47 tag a gettext locale name stands for, whether two spellings name one
locale, and whether a written language value is a well-formed tag.

    from language_tags import gettext_tag, same_locale, is_language_tag
    gettext_tag("sr_RS@latin")        # "sr-Latn-RS"
    same_locale("sr@latin", "sr-latn")  # True
    is_language_tag("be@latin")       # False
"""
from __future__ import annotations

import re

# gettext's modifiers that name a script or a variant; "euro" names nothing.
SCRIPTS = {"latin": "Latn", "cyrillic": "Cyrl", "devanagari": "Deva", "shaw": "Shaw"}
VARIANTS = {"valencia"}

# RFC 5646, section 2.1: langtag, privateuse and the irregular grandfathered tags.
_ALNUM = "[A-Za-z0-9]"
_LANGTAG = (rf"(?:[A-Za-z]{{2,3}}(?:-[A-Za-z]{{3}}){{0,3}}|[A-Za-z]{{4,8}})"   # language, extlang
            rf"(?:-[A-Za-z]{{4}})?"                                              # script
            rf"(?:-(?:[A-Za-z]{{2}}|[0-9]{{3}}))?"                               # region
            rf"(?:-(?:{_ALNUM}{{5,8}}|[0-9]{_ALNUM}{{3}}))*"                     # variants
            rf"(?:-[0-9A-WY-Za-wy-z](?:-{_ALNUM}{{2,8}})+)*"                     # extensions
            rf"(?:-[xX](?:-{_ALNUM}{{1,8}})+)?")                                 # private use
_PRIVATE_USE = rf"[xX](?:-{_ALNUM}{{1,8}})+"
_IRREGULAR = ("en-GB-oed|i-ami|i-bnn|i-default|i-enochian|i-hak|i-klingon|i-lux|i-mingo|i-navajo|i-pwn|i-tao|"
              "i-tay|i-tsu|sgn-BE-FR|sgn-BE-NL|sgn-CH-DE")
_TAG = re.compile(rf"(?:{_LANGTAG}|{_PRIVATE_USE}|(?i:{_IRREGULAR}))")


def is_language_tag(text: str | None) -> bool:
    return text is not None and _TAG.fullmatch(text) is not None


def gettext_tag(locale: str) -> str:
    """language[_territory][.codeset][@modifier] as a tag, parts as written."""
    name, _, modifier = locale.partition("@")
    name = name.split(".")[0].replace("_", "-")
    language, _, rest = name.partition("-")
    parts = [language]
    if modifier.lower() in SCRIPTS:
        parts.append(SCRIPTS[modifier.lower()])
    if rest:
        parts.append(rest)
    if modifier.lower() in VARIANTS:
        parts.append(modifier)
    elif modifier and modifier.lower() not in SCRIPTS and modifier.lower() != "euro":
        parts += ["x", modifier]
    return "-".join(parts)


def same_locale(a: str, b: str) -> bool:
    return gettext_tag(a).lower() == gettext_tag(b).lower()
