"""Test stand-in for the host toolkit's data classes.

Plain mutable records built positionally, in the order the extension passes
their fields; equality compares every field so round trips can be checked.
"""
from __future__ import annotations

import enum
from dataclasses import dataclass, field
from typing import Any, Optional


class TranslationStatus(enum.StrEnum):
    NEW = "new"
    DRAFT = "draft"
    TRANSLATED = "translated"
    REVIEWED = "reviewed"
    APPROVED = "approved"
    REJECTED = "rejected"
    UNKNOWN = "unknown"


class PluralCategory(enum.StrEnum):
    GENERIC = "generic"
    ZERO = "zero"
    ONE = "one"
    TWO = "two"
    FEW = "few"
    MANY = "many"
    OTHER = "other"


@dataclass
class TextPart:
    value: str


@dataclass
class CodePart:
    ref: str


@dataclass
class Tags:
    source_tag_map: dict = field(default_factory=dict)
    target_tag_map: dict = field(default_factory=dict)
    source_parts: list = field(default_factory=list)
    target_parts: list = field(default_factory=list)


@dataclass
class TargetTags:
    tag_map: dict = field(default_factory=dict)
    parts: list = field(default_factory=list)


@dataclass
class Meta:
    usage_count: Optional[int] = None
    last_used: Optional[str] = None
    first_used: Optional[str] = None
    created: Optional[str] = None
    updated: Optional[str] = None
    max_length: Optional[int] = None
    min_length: Optional[int] = None
    extensions: dict = field(default_factory=dict)


@dataclass
class Plural:
    variant: str = ""
    count: Optional[int] = None
    category: Optional[PluralCategory] = None
    extensions: dict = field(default_factory=dict)


@dataclass
class Origin:
    system: Optional[str] = None
    project: Optional[str] = None
    creator_id: Optional[str] = None
    extensions: dict = field(default_factory=dict)


@dataclass
class Comment:
    context: str = ""
    timestamp: Optional[str] = None
    origin: Optional[Origin] = None
    context_key: Optional[str] = None
    extensions: dict = field(default_factory=dict)


@dataclass
class AdjacentContext:
    unit_id: Optional[str] = None
    source: Optional[str] = None
    target: Optional[str] = None
    extensions: dict = field(default_factory=dict)


@dataclass
class TargetData:
    text: Optional[str] = None
    status: TranslationStatus = TranslationStatus.UNKNOWN
    tags: Optional[TargetTags] = None
    plural: Optional[Plural] = None
    meta: Meta = field(default_factory=Meta)
    comments: list = field(default_factory=list)
    extensions: dict = field(default_factory=dict)


@dataclass
class Data:
    source: str = ""
    target: Optional[str] = None
    targets: dict = field(default_factory=dict)
    plural: Optional[Plural] = None
    tags: Optional[Tags] = None
    meta: Meta = field(default_factory=Meta)
    status: TranslationStatus = TranslationStatus.UNKNOWN
    comments: list = field(default_factory=list)
    previous_context: Optional[AdjacentContext] = None
    next_context: Optional[AdjacentContext] = None
    extensions: dict = field(default_factory=dict)


@dataclass
class BaseStructure:
    source_locale: str = ""
    target_locale: Optional[str] = None
    data: Any = field(default_factory=dict)
    target_locales: Any = ()
    format_version: str = "0.1"
    export_origin: str = ""
    export_timestamp: str = ""
    source_language: Optional[str] = None
    target_language: Optional[str] = None
    target_languages: Any = ()
    extensions: dict = field(default_factory=dict)
