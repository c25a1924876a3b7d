"""The library, the camera list and the records of the varnel package."""

import ctypes
import inspect
import os
import struct
from dataclasses import dataclass

import numpy

from . import _errors
from ._errors import check
from ._library import kit
from ._params import NAMES


def init():
    """Binds the camera library (VarnelSDK_Init); the number of cameras."""
    try:
        count = kit.Init()
    except OSError as problem:
        raise _errors.LibraryNotFoundError("load the kit", _errors.ERR_NOT_OPEN, str(problem))
    if count < 0:
        raise _errors.LibraryNotFoundError("VarnelSDK_Init", count,
                                           "the camera library could not be loaded")
    return count


def text(read, index, what):
    buffer = ctypes.create_string_buffer(64)  # more than any text of the kit needs
    check(read(index, buffer), what)
    return buffer.value.decode("latin-1")


@dataclass(frozen=True)
class CameraInfo:
    index: int
    name: str  # empty when it could not be read (name_status says why)
    name_status: int


def cameras():
    """Every camera the library finds, with its name (from the kit's shared name
    cache where it knows it, so a camera open elsewhere is listed too)."""
    found = []
    for index in range(min(init(), 10)):
        buffer = ctypes.create_string_buffer(64)
        status = kit.GetName(index, buffer)
        found.append(CameraInfo(index, buffer.value.decode("latin-1") if status == 0 else "",
                                status))
    return found


def version():
    """The kit's version ("1.0.3.2")."""
    buffer = ctypes.create_string_buffer(16)
    kit.GetVersion(1, buffer)
    return buffer.value.decode()


def library_version():
    """The camera library's version text (after init())."""
    return text(kit.GetVersion, 0, "camera library version")


@dataclass(frozen=True)
class Range:
    """What GetCamParameterRange reports; minimum and maximum as the range check
    compares them (unsigned 32-bit)."""
    available: bool
    auto_capable: bool
    one_push_capable: bool
    default: int
    minimum: int
    maximum: int

    def __contains__(self, value):
        return self.minimum <= (int(value) & 0xFFFFFFFF) <= self.maximum


@dataclass(frozen=True)
class FrameInfo:
    number: int  # frame number (bits 0-27 of the frame value)
    region: int  # region index (0 on single-region models)


@dataclass(frozen=True)
class Layout:
    """How the frames of a started camera look: numpy shape and dtype, and the
    pixel format ("bgr8", "bgr16" or "mono16")."""
    width: int
    height: int
    format: str

    @property
    def shape(self):
        return (self.height, self.width) if self.format == "mono16" else (self.height,
                                                                          self.width, 3)

    @property
    def dtype(self):
        return numpy.dtype(numpy.uint8 if self.format == "bgr8" else "<u2")

    @property
    def nbytes(self):
        return int(numpy.prod(self.shape)) * self.dtype.itemsize


@dataclass(frozen=True)
class RecordResult:
    path: str
    seconds: float     # how long it ran
    frames: int        # frames in the file
    bytes: int         # size of the finished file
    size_limit: bool   # the volume cut it short (full, or at its largest file)


class SizeLimitWarning(UserWarning):
    """The volume cut a recording short (the file is complete with the frames written)."""


class Parameters:
    """The named parameters of a camera, as a mapping and as attributes."""

    def __init__(self, camera):
        object.__setattr__(self, "_camera", camera)

    def __getitem__(self, name):
        return self._camera.get(name)

    def __setitem__(self, name, value):
        self._camera.set(name, value)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        return self._camera.get(name)

    def __setattr__(self, name, value):
        self._camera.set(name, value)

    def __iter__(self):
        return iter(NAMES)

    def __len__(self):
        return len(NAMES)

    def range(self, name):
        return self._camera.range(name)

    def available(self):
        """name -> Range of every parameter the camera reports available."""
        found = {}
        for name in self:
            try:
                r = self._camera.range(name)
            except _errors.Error:
                continue
            if r.available:
                found[name] = r
        return found


def takes_two(function):
    """Whether a callback takes (frame, info) rather than (frame)."""
    try:
        parameters = inspect.signature(function).parameters.values()
    except (TypeError, ValueError):
        return False
    positional = [p for p in parameters if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
    return len(positional) >= 2 or any(p.kind == p.VAR_POSITIONAL for p in parameters)


def avi_facts(path):
    """The frame count of an AVI file (the stream's length, which counts the
    frames of every RIFF part), and the file's size."""
    try:
        with open(path, "rb") as file:
            header = file.read(144)
            size = os.fstat(file.fileno()).st_size
    except OSError:
        return 0, 0
    if len(header) == 144 and header[:4] == b"RIFF" and header[100:104] == b"strh":
        return struct.unpack_from("<I", header, 140)[0], size
    return 0, size
