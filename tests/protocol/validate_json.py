#!/usr/bin/python3
"""Checks JSON texts against a JSON Schema (draft 2020-12) of docs/schemas/.

validate_json.py <schema file> <instance file>...

Prints one line per instance, in the order given: "valid", or "invalid: <first reason>".
Exit status 0 when every line was printed, 2 when the schema itself is not a valid schema.
"""

import json
import sys

from jsonschema import Draft202012Validator


def main(arguments):
    path = arguments[0]
    with open(path, encoding="utf-8") as file:
        schema = json.load(file)
    try:
        Draft202012Validator.check_schema(schema)
    except Exception as error:  # the schema is broken: nothing it says can be trusted
        print("schema %s: %s" % (path, error), file=sys.stderr)
        return 2
    validator = Draft202012Validator(schema)
    for instance in arguments[1:]:
        with open(instance, encoding="utf-8") as file:
            text = json.load(file)
        error = next(iter(sorted(validator.iter_errors(text), key=lambda e: list(e.path))), None)
        print("valid" if error is None else "invalid: %s" % error.message.replace("\n", " ")[:300])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
