"""Status codes of the kit, their texts and the exceptions that carry them."""

OK = 0
ERR_NOT_OPEN = -1
ERR_ARGUMENT = -2
ERR_DISK_SPACE = -3
ERR_BUSY = -4
ERR_WINDOW_CREATE = -5
ERR_THREAD = -6
ERR_WINDOW_DESTROY = -7
ERR_REGION = -8
ERR_RENDERER = -12
ERR_RESOURCE = 1

# The texts of varnel_status_text in VarnelSDK.h (a test holds the two together).
_TEXTS = {
    OK: "success",
    ERR_NOT_OPEN: "camera not open, not started or without the processing path, or a device read "
                  "failed",
    ERR_ARGUMENT: "argument out of range or not allowed now",
    ERR_DISK_SPACE: "not enough free space on the volume",
    ERR_BUSY: "busy: already open, started or recording, or changed by another thread",
    ERR_WINDOW_CREATE: "the live-view window cannot be created",
    ERR_THREAD: "the processing thread cannot be created",
    ERR_WINDOW_DESTROY: "the live-view window cannot be closed",
    ERR_REGION: "not allowed for the selected region",
    ERR_RENDERER: "the renderer cannot be set up",
    ERR_RESOURCE: "camera library not loaded, or a thread, buffer, frame rate or file unavailable",
    2: "camera library: no camera at this index",
    3: "camera library: the camera is not open",
    4: "camera library: the camera is already open",
    5: "camera library: value out of range",
    6: "camera library: null pointer",
    7: "camera library: already started",
    8: "camera library: read-only property",
    9: "camera library: not allowed from a frame callback",
    10: "camera library: out of memory or threads",
    16: "camera library: the camera is in use by another process",
}

# The virtual camera's code for a camera that another process holds open.
CAMERA_IN_USE = 16


def status_text(code):
    """A short text for a status code of the kit (as varnel_status_text)."""
    text = _TEXTS.get(code)
    if text is not None:
        return text
    return "camera library error" if code > 0 else "unknown status code"


class Error(Exception):
    """A call of the kit failed: `code` is its status code, `what` the call."""

    def __init__(self, what, code, text=None):
        self.what = what
        self.code = code
        super().__init__(f"{what}: {text or status_text(code)} (code {code})")


class LibraryNotFoundError(Error):
    """The kit or the camera library it needs cannot be loaded."""


class NotOpenError(Error):
    """-1: not open, not started, without the processing path, or a device read failed."""


class ArgumentError(Error, ValueError):
    """-2: an argument out of range or not allowed now."""


class DiskSpaceError(Error):
    """-3: not enough free space for a recording."""


class BusyError(Error):
    """-4: already open, started or recording."""


class WindowError(Error):
    """-5, -7: the live-view window cannot be created or closed."""


class RegionError(Error):
    """-8: not allowed for the selected region."""


class RendererError(Error):
    """-12: the renderer cannot be set up."""


class ResourceError(Error):
    """1, -6: a thread, buffer, frame rate or file of the kit cannot be had."""


class CameraLibraryError(Error):
    """A code of the camera library, passed on by the kit."""


class CameraInUseError(CameraLibraryError, BusyError):
    """Another process holds the camera open."""


class TimeoutError(Error, TimeoutError):  # noqa: A001 - also the built-in kind
    """No frame came in time."""


_CLASSES = {
    ERR_NOT_OPEN: NotOpenError,
    ERR_ARGUMENT: ArgumentError,
    ERR_DISK_SPACE: DiskSpaceError,
    ERR_BUSY: BusyError,
    ERR_WINDOW_CREATE: WindowError,
    ERR_WINDOW_DESTROY: WindowError,
    ERR_REGION: RegionError,
    ERR_RENDERER: RendererError,
    ERR_THREAD: ResourceError,
    ERR_RESOURCE: ResourceError,
    CAMERA_IN_USE: CameraInUseError,
}


def error(what, code):
    """The exception for a failed call."""
    cls = _CLASSES.get(code)
    if cls is None:
        cls = CameraLibraryError if code > 1 else Error
    return cls(what, code)


def check(code, what):
    """Raises the exception of `code` unless it is 0."""
    if code != OK:
        raise error(what, code)
