"""Helpers shared by the Python tests (this folder is on their import path)."""


def raised(call, catching=Exception):
    """The exception that call() raises; fails the test when it returns."""
    try:
        call()
    except catching as error:  # noqa: BLE001
        return error
    raise AssertionError("no exception raised")
