"""What goes wrong, as exceptions whose text is the camera library's message."""

import re


class Error(Exception):
    """Every failure of the camera or its library."""


class LibraryNotFound(Error, OSError):
    """The brenvik_camera library itself is not found; the text names the places tried."""


class LoadError(Error):
    """The SDK library can't be loaded; `code` is the system's error code (126, 193, ...)."""

    def __init__(self, message):
        super().__init__(message)
        found = re.match(r"load fail (\d+)", message)
        self.code = int(found.group(1)) if found else None


class MissingExports(Error):
    """The SDK library lacks a required entry point."""


class Timeout(Error):
    """No frame came in time, or Start or Stop did not return in time."""


class StateError(Error):
    """Not now: the camera is in another state or closed, or the SDK hung in this process."""
