"""The brenvik_camera library through ctypes: where it is found, and its functions."""

import ctypes
import os
import sys
from pathlib import Path

from .errors import LibraryNotFound

OK, LOAD_FAILED, MISSING_EXPORTS, TIMEOUT, STOPPED, BAD_ARGUMENT, WRONG_STATE = range(7)

if sys.platform == "win32":
    FILE_NAME = "brenvik_camera.dll"
else:
    FILE_NAME = "libbrenvik_camera.so.1"


class Frame(ctypes.Structure):
    _fields_ = [
        ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("a", ctypes.c_int32),
        ("b", ctypes.c_int32),
        ("c", ctypes.c_int32),
        ("number", ctypes.c_uint64),
        ("time_ns", ctypes.c_int64),
        ("lost_before", ctypes.c_uint64),
    ]


class Counts(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_uint64)
        for name in ("received", "handed_out", "lost", "null_frames", "refused", "distance_events", "distance_errors")
    ]


def _places():
    """Where the library is looked for, in order: the variable, beside the package, the
    build tree; the system's library search comes last."""
    places = []
    named = os.environ.get("BRENVIK_CAMERA_LIBRARY")
    if named:
        places.append(("BRENVIK_CAMERA_LIBRARY", Path(named)))
    here = Path(__file__).resolve().parent
    places.append(("beside the package", here / FILE_NAME))
    # Installed: the DLL's folder holds the package (Windows), or the package lies in
    # lib/python3/dist-packages beside the library in lib (Linux). A package near the
    # root (/opt/brenvik, D:\tools\brenvik) has no lib three levels up.
    places.append(("beside the package", here.parent / FILE_NAME))
    if len(here.parents) > 2:
        lib = here.parents[2]
        places.append(("beside the package", lib / FILE_NAME))
        places.extend(("beside the package", multiarch / FILE_NAME) for multiarch in sorted(lib.glob("*-linux-*")))
    # A source tree: python/brenvik/ beside build/<preset>/bin/.
    for build in sorted((here.parent.parent / "build").glob("*/bin")):
        places.append(("the build tree", build / FILE_NAME))
    return places


def _load():
    tried = []
    for where, path in _places():
        if path.is_file():
            return ctypes.CDLL(str(path))
        tried.append(f"{path} ({where})")
    # Installed on the system (Debian's libbrenvik-camera1): the dynamic loader finds it by
    # name, as for a package installed with pip in a virtual environment.
    try:
        return ctypes.CDLL(FILE_NAME)
    except OSError:
        tried.append(f"{FILE_NAME} (the system's library search)")
    raise LibraryNotFound("brenvik_camera's library was not found; tried: " + "; ".join(tried) +
                          "; set BRENVIK_CAMERA_LIBRARY to the library's file")


_library = None


def library():
    """The loaded library, its functions declared; loaded on first use."""
    global _library
    if _library is None:
        lib = _load()
        camera = ctypes.c_void_p
        declare = [
            ("brenvik_camera_open", [ctypes.c_char_p, ctypes.POINTER(camera), ctypes.c_char_p, ctypes.c_size_t]),
            ("brenvik_camera_set_queue", [camera, ctypes.c_uint32, ctypes.c_int]),
            ("brenvik_camera_set_unit_mode", [camera, ctypes.c_int32]),
            ("brenvik_camera_set_temp_boundary", [camera, ctypes.c_double, ctypes.c_double, ctypes.c_double]),
            ("brenvik_camera_start", [camera, ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint8)]),
            ("brenvik_camera_wait_frame", [camera, ctypes.c_uint32, ctypes.POINTER(Frame)]),
            ("brenvik_camera_read_temperature", [camera, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p]),
            ("brenvik_camera_stop", [camera, ctypes.c_uint32]),
        ]
        for name, arguments in declare:
            function = getattr(lib, name)
            function.argtypes = arguments
            function.restype = ctypes.c_int
        lib.brenvik_camera_counts.argtypes = [camera, ctypes.POINTER(Counts)]
        lib.brenvik_camera_counts.restype = None
        lib.brenvik_camera_close.argtypes = [camera]
        lib.brenvik_camera_close.restype = None
        lib.brenvik_camera_status_text.argtypes = [ctypes.c_int]
        lib.brenvik_camera_status_text.restype = ctypes.c_char_p
        lib.brenvik_camera_version.argtypes = []
        lib.brenvik_camera_version.restype = ctypes.c_int
        if hasattr(lib, "brenvik_camera_sdk_path"):  # since the library's version 1.1
            lib.brenvik_camera_sdk_path.argtypes = [camera, ctypes.c_char_p, ctypes.c_size_t]
            lib.brenvik_camera_sdk_path.restype = ctypes.c_int
        _library = lib
    return _library
