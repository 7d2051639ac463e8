"""Native documents shared by the ZarnoReader and ZarnoWriter tests, in the
writer's canonical form so that reading and writing again gives the same
bytes."""
from __future__ import annotations

import os

HEADER = '''@zarno 1
document {
  source_locale = "en"
  target_locale = "de"
  target_locales = ["de", "fr"]
  format_version = "0.2"
  export_origin = "tool"
  export_timestamp = "2024-01-01T00:00:00Z"
  source_language = "en-US"
  target_language = "de-DE"
  target_languages = ["de-DE", "fr-FR"]
  extension "input_format" = "csv"
  extension "k\\"" = "v\\n"
}
'''

# The header's values as ZarnoWriter takes them, after the path.
HEADER_ARGS = ("en", "de", ["de", "fr"], "0.2", "tool", "2024-01-01T00:00:00Z", "en-US", "de-DE",
               ["de-DE", "fr-FR"], {"input_format": "csv", 'k"': "v\n"})

EMPTY_HEADER = '@zarno 1\ndocument {\n  source_locale = "en"\n}\n'
EMPTY_ARGS = ("en", None, [], "0.1", "", "", None, None, [], {})

# Every block of a unit, optional values present-empty and absent, keys that
# need escapes.
RICH_UNIT = r'''
unit "u\"1\n" {
  source = "Hello \"world\"\n\\"
  target = ""
  target "fr" {
    text = "Bonjour"
    status = translated
    tags {
      tag "t1" {
        id = "1"
        type = b.open
        attribute "class" = "x"
        attribute "" = ""
        position = -3
        pair_id = "t2"
      }
      tag "t2" {
        id = "2"
        type = b.close
        order = 4
      }
      parts {
        code = "t1"
        text = "gras"
        code = "t2"
      }
    }
    plural {
      variant = "one"
      count = 0
      category = one
    }
    meta {
      usage_count = 0
      last_used = ""
    }
    comment {
      context = "target note"
      origin {
      }
    }
    extension "" = "empty key"
  }
  target "" {
  }
  target "de" {
    tags {
    }
  }
  plural {
    variant = ""
    extension "k" = "v"
  }
  tags {
    source_tag "s1" {
      id = "1"
      type = placeholder.standalone
      attribute_data = "data"
      position = -9223372036854775808
      original_name = "ph"
      original_text = "{0}"
    }
    target_tag "s1" {
      id = "1"
      type = custom.standalone
      pair_id = ""
    }
    source_parts {
      text = "a"
      code = "s1"
    }
    target_parts {
      code = "s1"
    }
  }
  meta {
    usage_count = 0
    last_used = ""
    first_used = "2020-01-01"
    created = "c"
    updated = "u"
    max_length = -1
    min_length = 9223372036854775807
    extension "m" = "1"
  }
  status = approved
  comment {
    context = "first\nline\u0001"
    timestamp = "2024-01-01"
    origin {
      system = "sys"
      project = ""
      creator_id = "me"
      extension "" = "origin ext"
    }
    context_key = "key"
    extension "" = "comment ext"
  }
  comment {
    context = ""
  }
  previous_context {
    unit_id = "u0"
    source = "before"
    target = ""
    extension "x" = "y"
  }
  next_context {
  }
  extension "" = ""
  extension "b" = "c"
}
'''

# The same with every target that has tags also having text.
RICH_UNIT_WITH_TEXTS = RICH_UNIT.replace('  target "de" {\n', '  target "de" {\n    text = "Hallo"\n')


def unit(unit_id: str, *lines: str) -> str:
    """A unit block; lines are given without the block's indentation."""
    body = "".join(f"  {line}\n" for line in lines)
    return f'\nunit "{unit_id}" {{\n{body}}}\n'


def simple(unit_id: str, source: str = "s") -> str:
    return unit(unit_id, f'source = "{source}"')


def write_file(directory: str, name: str, text: str) -> str:
    path = os.path.join(directory, name)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return path


def read_file(path: str) -> str:
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()
