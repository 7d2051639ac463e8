"""Helpers shared by the Python tests (this folder is on their import path)."""

import os

# The suite also runs against the address-sanitized build, whose memory use
# and address-space reservations make memory bounds meaningless.
UNDER_ADDRESS_SANITIZER = "libasan" in os.environ.get("LD_PRELOAD", "")


def raised(call, catching=Exception):
    """The exception that call() raises; fails the test when it returns."""
    try:
        call()
    except catching as error:  # noqa: BLE001
        return error
    raise AssertionError("no exception raised")


def check_argument_error(test, call, error_type, parameter, message=None, catching=Exception):
    """call() fails converting `parameter`: error_type (with message, when
    given) and the note that names the parameter."""
    error = raised(call, catching)
    test.assertIs(type(error), error_type)
    if message is not None:
        test.assertEqual(str(error), message)
    test.assertEqual(error.__notes__, [f"while processing '{parameter}'"])
