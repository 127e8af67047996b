"""The Brenvik thermal camera's frames and recordings as NumPy arrays.

    import brenvik
    with brenvik.Camera() as cam:
        for frame in cam.frames(count=100):
            frame.array  # numpy uint8, shape (b, a, c); uint16, shape (b, a) for C = 2

Over the brenvik_camera library (found through BRENVIK_CAMERA_LIBRARY, beside this
package, in a source tree's build folder, or through the system's library search;
brenvik.LibraryNotFound names the places tried when none has it).
"""

from .camera import Camera, Frame
from .errors import Error, LibraryNotFound, LoadError, MissingExports, StateError, Timeout
from .recording import Capture, Recording, open_capture, open_recording

__all__ = ["Camera", "Frame", "Error", "LibraryNotFound", "LoadError", "MissingExports", "StateError", "Timeout",
           "Capture", "Recording", "open_capture", "open_recording"]
__version__ = "1.1.0"
