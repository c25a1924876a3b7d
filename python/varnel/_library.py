"""The kit's shared library, loaded with ctypes, and the prototypes of its C functions."""

import ctypes
import os
import sys

_WINDOWS = sys.platform == "win32"

# The frame callback: (pixels, frame value, context) -> int32, stdcall on 32-bit Windows.
_FUNCTYPE = getattr(ctypes, "WINFUNCTYPE", ctypes.CFUNCTYPE) if _WINDOWS else ctypes.CFUNCTYPE
FrameCallback = _FUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p)


class ResolutionRecord(ctypes.Structure):
    _fields_ = [("active", ctypes.c_int32), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("offsetX", ctypes.c_int32), ("offsetY", ctypes.c_int32)]


class ResolutionRange(ctypes.Structure):
    _fields_ = [("minWidth", ctypes.c_int32), ("maxWidth", ctypes.c_int32),
                ("minHeight", ctypes.c_int32), ("maxHeight", ctypes.c_int32)]


class CamParameterRange(ctypes.Structure):
    _fields_ = [("available", ctypes.c_int32), ("autoCapable", ctypes.c_int32),
                ("onePushCapable", ctypes.c_int32), ("defaultValue", ctypes.c_int32),
                ("minimum", ctypes.c_int32), ("maximum", ctypes.c_int32)]


class ExposureRange(ctypes.Structure):
    _fields_ = [("available", ctypes.c_int32), ("autoCapable", ctypes.c_int32),
                ("onePushCapable", ctypes.c_int32), ("defaultValue", ctypes.c_float),
                ("minimum", ctypes.c_float), ("maximum", ctypes.c_float)]


_i32 = ctypes.c_int32
_pi32 = ctypes.POINTER(ctypes.c_int32)
_pf = ctypes.POINTER(ctypes.c_float)
_str = ctypes.c_char_p
_ptr = ctypes.c_void_p

_PROTOTYPES = {
    "Init": (),
    "GetVersion": (_i32, _str),
    "Open": (_i32,),
    "Close": (_i32,),
    "IsOpen": (_i32,),
    "GetName": (_i32, _str),
    "GetSerialNum": (_i32, _str),
    "GetFWVersion": (_i32, _str),
    "GetFGPAVersion": (_i32, _str),
    "GetBrokenFrames": (_i32, _pi32),
    "GetGoodFrames": (_i32, _pi32),
    "SetCallback": (_i32, _i32, FrameCallback, _ptr),
    "Start": (_i32, _ptr, _i32, _i32),
    "Stop": (_i32,),
    "IsStarted": (_i32,),
    "SetResolution": (_i32, ctypes.POINTER(ResolutionRecord)),
    "GetResolution": (_i32, ctypes.POINTER(ResolutionRecord)),
    "GetResolutionRange": (_i32, ctypes.POINTER(ResolutionRange)),
    "GetSize": (_i32, _pi32, _pi32),
    "SetMode": (_i32, _i32),
    "GetMode": (_i32, _pi32),
    "SetBinSkip": (_i32, _i32, _i32),
    "GetBinSkip": (_i32, _pi32, _i32),
    "SetTrigger": (_i32, _i32),
    "GetTrigger": (_i32, _pi32),
    "GetCamParameterRange": (_i32, _i32, ctypes.POINTER(CamParameterRange)),
    "GetCamParameter": (_i32, _i32, _pi32),
    "SetCamParameter": (_i32, _i32, _i32),
    "GetExposure": (_i32, _pf),
    "SetExposure": (_i32, ctypes.c_float),
    "GetExposureRange": (_i32, ctypes.POINTER(ExposureRange)),
    "GetParamAuto": (_i32, _i32, _pi32),
    "SetParamAuto": (_i32, _i32, _i32),
    "SetParamOnePush": (_i32, _i32),
    "SetDisplayMode": (_i32, _i32, _i32, _i32, _i32, _i32),
    "SaveToFile": (_i32, _str),
    "SaveAvi": (_i32, _str, _i32, _i32),
}


def _candidates():
    """Where the kit may be, in the order tried."""
    explicit = os.environ.get("VARNEL_SDK_LIBRARY")
    if explicit:
        return [explicit]
    names = ["VarnelSDK.dll"] if _WINDOWS else ["libVarnelSDK.so.1", "libVarnelSDK.so"]
    found = []
    try:
        from . import _install  # written by `cmake --install`: where the kit went
        folder = os.path.normpath(os.path.join(os.path.dirname(__file__), _install.LIBRARY_DIR))
        found += [os.path.join(folder, name) for name in names]
    except ImportError:
        pass
    return found + names  # then the loader's own search path


def _load():
    loader = ctypes.WinDLL if _WINDOWS else ctypes.CDLL
    errors = []
    for candidate in _candidates():
        try:
            return loader(candidate), candidate
        except OSError as error:
            errors.append(f"{candidate}: {error}")
    raise OSError("the VarnelSDK library was not found (set VARNEL_SDK_LIBRARY to its file):\n  "
                  + "\n  ".join(errors))


class _Kit:
    """The C functions, bound on first use, as kit.Open(...) for VarnelSDK_Open."""

    def __init__(self):
        self._library = None
        self.path = None

    def _bind(self):
        library, path = _load()
        for name, arguments in _PROTOTYPES.items():
            function = getattr(library, "VarnelSDK_" + name)
            function.argtypes = arguments
            function.restype = ctypes.c_int32
            setattr(self, name, function)
        self._library, self.path = library, path

    def __getattr__(self, name):
        if name.startswith("_") or self._library is not None:
            raise AttributeError(name)
        self._bind()
        return getattr(self, name)


kit = _Kit()
