"""varnel: the VarnelSDK camera kit from Python, over its C interface (ctypes).

    import varnel
    print(varnel.cameras())
    with varnel.open(0) as cam:
        cam.exposure = 10.0                     # milliseconds
        for frame in cam.frames(5, timeout=2):  # numpy arrays, (height, width, 3), BGR
            print(frame.shape, frame.dtype, frame.mean())
        cam.snapshot("frame.tif")
        result = cam.record("clip.avi", 2)
        cam.start(lambda frame: print(frame[0, 0]))  # a view of the library's buffer

The kit is found through VARNEL_SDK_LIBRARY (its file), the folder it was
installed to, or the loader's search path.
"""

from ._camera import Camera
from ._info import (CameraInfo, FrameInfo, Layout, Parameters, Range, RecordResult,
                    SizeLimitWarning, cameras, init, library_version, version)
from ._errors import (CAMERA_IN_USE, ArgumentError, BusyError, CameraInUseError,
                      CameraLibraryError, DiskSpaceError, Error, LibraryNotFoundError,
                      NotOpenError, RegionError, RendererError, ResourceError, TimeoutError,
                      WindowError, status_text)
from ._params import NAMES as PARAMETER_NAMES
from ._params import Param, param_id, param_name

__version__ = "1.0.3.2"


def open(index=0):  # noqa: A001 - varnel.open(0) as the camera stacks spell it
    """Opens camera `index`; use it as `with varnel.open(0) as cam:`."""
    return Camera(index)


__all__ = [
    "ArgumentError", "BusyError", "CAMERA_IN_USE", "Camera", "CameraInUseError", "CameraInfo",
    "CameraLibraryError", "DiskSpaceError", "Error", "FrameInfo", "Layout", "LibraryNotFoundError",
    "NotOpenError", "PARAMETER_NAMES", "Param", "Parameters", "Range", "RecordResult",
    "RegionError", "RendererError", "ResourceError", "SizeLimitWarning", "TimeoutError",
    "WindowError", "cameras", "init", "library_version", "open", "param_id", "param_name",
    "status_text", "version",
]
