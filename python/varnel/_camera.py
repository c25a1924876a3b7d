"""varnel.Camera: one open camera, its parameters, frames as numpy arrays and files."""

import atexit
import ctypes
import os
import queue
import sys
import threading
import time
import traceback
import warnings
import weakref

import numpy

from . import _errors
from ._errors import check
from ._info import (FrameInfo, Layout, Parameters, Range, RecordResult, SizeLimitWarning,
                    avi_facts, init, takes_two, text)
from ._library import (CamParameterRange, ExposureRange, FrameCallback, ResolutionRange,
                       ResolutionRecord, kit)
from ._params import Param, param_id, param_name

_FRAME_NUMBER = 0x0FFFFFFF
_RECORDING_STATE = 24
_REGION = 27
_HIGH_BIT_DEPTH = 120
_HIGH_BIT_DEPTH_COLOUR = 55
_FREE_RUNNING = 3


# The kit calls one trampoline for every camera; the context names the camera,
# which the registry holds weakly.
_cameras = {}
_lock = threading.Lock()


def _trampoline(pixels, value, context):
    camera = _cameras.get(context or 0)
    camera = camera() if camera is not None else None
    if camera is not None:
        camera._deliver(pixels, value)
    return 0


_C_TRAMPOLINE = FrameCallback(_trampoline)


@atexit.register
def _close_all():
    # No frame of the kit's threads may reach Python while it shuts down.
    for reference in list(_cameras.values()):
        camera = reference()
        if camera is not None:
            camera.close(quiet=True)


class _Array:
    """Lends numpy the library's buffer: no copy."""
    __slots__ = ("__array_interface__",)


class Camera:
    """One open camera.  Use it from one thread at a time (its frame callback runs
    on the camera library's thread); close it, or use it as a context manager."""

    _open = 0  # cameras of this process that Camera objects hold open

    def __init__(self, index=0):
        self._index = None
        with _lock:
            if Camera._open == 0:
                init()  # while nothing is open the library may look for cameras again
            check(kit.Open(index), f"open camera {index}")
            Camera._open += 1
            self._index = index
            self._key = id(self)
            _cameras[self._key] = weakref.ref(self)
        self._callback = None
        self._with_info = False
        self._taps = ()
        self._ready = False
        self._layout = None
        self._typestr = "|u1"
        self._options = (1, False, None)
        self._region = 0
        self.callback_errors = 0
        self.last_callback_error = None

    # ---- life
    def close(self, quiet=False):
        """Stops and closes the camera (also done at exit and by `with`)."""
        if self._index is None:
            return
        code = kit.Close(self._index)
        with _lock:
            Camera._open -= 1
            _cameras.pop(self._key, None)
            index, self._index = self._index, None
        self._report_errors()
        if not quiet:
            check(code, f"close camera {index}")

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close(quiet=exception[0] is not None)

    def __del__(self):
        try:
            self.close(quiet=True)
        except Exception:
            pass

    @property
    def index(self):
        return self._index

    def _i(self):
        if self._index is None:
            raise _errors.NotOpenError("camera", _errors.ERR_NOT_OPEN, "closed")
        return self._index

    # ---- identification
    @property
    def name(self):
        return text(kit.GetName, self._i(), "name")

    @property
    def serial(self):
        return text(kit.GetSerialNum, self._i(), "serial number")

    @property
    def firmware_version(self):
        return text(kit.GetFWVersion, self._i(), "firmware version")

    @property
    def fpga_version(self):
        return text(kit.GetFGPAVersion, self._i(), "FPGA version")

    @property
    def sensor_type(self):
        return self.get(Param.SENSOR_TYPE)

    @property
    def colour(self):
        return self.range(Param.ONE_PUSH).available

    @property
    def good_frames(self):
        return self._int(kit.GetGoodFrames, "good frames")

    @property
    def broken_frames(self):
        return self._int(kit.GetBrokenFrames, "broken frames")

    def _int(self, read, what, *before):
        value = ctypes.c_int32()
        check(read(self._i(), *before, ctypes.byref(value)), what)
        return value.value

    # ---- geometry (a started camera is stopped for a change and started again)
    @property
    def size(self):
        width, height = ctypes.c_int32(), ctypes.c_int32()
        check(kit.GetSize(self._i(), ctypes.byref(width), ctypes.byref(height)), "image size")
        return width.value, height.value

    @property
    def resolution_range(self):
        r = ResolutionRange()
        check(kit.GetResolutionRange(self._i(), ctypes.byref(r)), "resolution range")
        return (r.minWidth, r.maxWidth, r.minHeight, r.maxHeight)

    @property
    def window(self):
        """(width, height, x, y) of the sensor window, or None for the full frame."""
        r = ResolutionRecord()
        check(kit.GetResolution(self._i(), ctypes.byref(r)), "resolution")
        return (r.width, r.height, r.offsetX, r.offsetY) if r.active == 1 else None

    @window.setter
    def window(self, window):
        if window is None:
            record, what = ResolutionRecord(0, 0, 0, 0, 0), "full frame"
        else:
            width, height, x, y = (tuple(window) + (0, 0))[:4]
            record = ResolutionRecord(1, width, height, x, y)
            what = f"window {width}x{height}+{x}+{y}"
        self._change(lambda: kit.SetResolution(self._i(), ctypes.byref(record)), what)

    @property
    def mode(self):
        return self._int(kit.GetMode, "sensor mode")

    @mode.setter
    def mode(self, mode):
        self._change(lambda: kit.SetMode(self._i(), mode), f"sensor mode {mode}")

    def set_bin_skip(self, value, kind=0):
        """value 0 none, 1 halve, 2 quarter; kind 0 binning, 1 skipping."""
        self._change(lambda: kit.SetBinSkip(self._i(), value, kind),
                     f"bin/skip {value} kind {kind}")

    def bin_skip(self, kind=0):
        value = ctypes.c_int32()
        check(kit.GetBinSkip(self._i(), ctypes.byref(value), kind), "bin/skip")
        return value.value

    @property
    def trigger(self):
        """The trigger mode: 3 free running, else triggered."""
        return self._int(kit.GetTrigger, "trigger mode")

    @trigger.setter
    def trigger(self, mode):
        check(kit.SetTrigger(self._i(), mode), f"trigger mode {mode}")

    def _change(self, call, what):
        restart = self.started
        if restart:
            self.stop()
        code = call()
        if restart:
            self._start_with(*self._options)
        check(code, what)

    # ---- parameters
    def get(self, parameter):
        """A parameter's value, by name ("pixel_clock"), Param or number."""
        return self._int(kit.GetCamParameter, f"read parameter {param_name(parameter)}",
                         param_id(parameter))

    def set(self, parameter, value):
        """Sets a parameter; a refused value names the allowed range."""
        ident = param_id(parameter)
        number = int(value)
        if not -0x80000000 <= number <= 0xFFFFFFFF:
            raise _errors.ArgumentError(f"set parameter {param_name(ident)} to {value}",
                                        _errors.ERR_ARGUMENT, "not a 32-bit value")
        # Both spellings of a 32-bit pattern: 0xE0000011 and -536870895.
        code = kit.SetCamParameter(self._i(), ident,
                                   number - (1 << 32) if number > 0x7FFFFFFF else number)
        if code == 0:
            return
        what = f"set parameter {param_name(ident)} to {value}"
        if code in (_errors.ERR_ARGUMENT, _errors.ERR_REGION):
            r = CamParameterRange()
            if kit.GetCamParameterRange(self._i(), ident, ctypes.byref(r)) == 0:
                what += (f" (allowed {r.minimum & 0xFFFFFFFF} to {r.maximum & 0xFFFFFFFF})")
        raise _errors.error(what, code)

    def range(self, parameter):
        """The parameter's Range (available, auto/one-push, default, minimum, maximum)."""
        ident = param_id(parameter)
        r = CamParameterRange()
        check(kit.GetCamParameterRange(self._i(), ident, ctypes.byref(r)),
              f"range of parameter {param_name(ident)}")
        return Range(bool(r.available), bool(r.autoCapable), bool(r.onePushCapable),
                     r.defaultValue, r.minimum & 0xFFFFFFFF, r.maximum & 0xFFFFFFFF)

    @property
    def params(self):
        """Every named parameter: params["pixel_clock"], params.pixel_clock = 40,
        params.range("pixel_clock"), params.available() (name -> Range)."""
        return Parameters(self)

    @property
    def exposure(self):
        """The exposure time in milliseconds."""
        value = ctypes.c_float()
        check(kit.GetExposure(self._i(), ctypes.byref(value)), "exposure")
        return value.value

    @exposure.setter
    def exposure(self, milliseconds):
        code = kit.SetExposure(self._i(), float(milliseconds))
        if code == 0:
            return
        what = f"set exposure to {milliseconds} ms"
        if code == _errors.ERR_ARGUMENT:
            low, _, high = self.exposure_range
            what += f" (allowed {low:g} to {high:g} ms)"
        raise _errors.error(what, code)

    @property
    def exposure_range(self):
        """(minimum, default, maximum) exposure time in milliseconds."""
        r = ExposureRange()
        check(kit.GetExposureRange(self._i(), ctypes.byref(r)), "exposure range")
        return (r.minimum, r.defaultValue, r.maximum)

    def auto_mode(self, parameter):
        """The automatic-control mode of exposure_count, device_12 or device_25."""
        return self._int(kit.GetParamAuto, f"automatic mode of {param_name(parameter)}",
                         param_id(parameter))

    def set_auto_mode(self, parameter, mode):
        check(kit.SetParamAuto(self._i(), param_id(parameter), mode),
              f"automatic mode of {param_name(parameter)}")

    def one_push(self, parameter):
        check(kit.SetParamOnePush(self._i(), param_id(parameter)),
              f"one-push of {param_name(parameter)}")

    # ---- acquisition
    def start(self, callback=None, mode=1, display=False, window=None):
        """Starts the camera.  `callback(frame)` or `callback(frame, info)` gets
        every frame on the camera library's thread as a read-only numpy array
        of the library's buffer, valid only during the call (keep frame.copy()).
        BGR channel order, shape (height, width, 3), or (height, width) for
        mono16.  An exception it raises is reported on stderr, counted in
        callback_errors, and the stream goes on.  mode 1 (the default) runs the
        processing path, so snapshot() and record() work meanwhile; mode 0
        without display hands the frames over straight from the delivery."""
        if self.started:
            raise _errors.BusyError("start", _errors.ERR_BUSY)
        self._callback = callback
        self._with_info = callback is not None and takes_two(callback)
        self._start_with(mode, display, window)

    def stop(self):
        code = kit.Stop(self._i())
        self._report_errors()
        check(code, "stop")

    @property
    def started(self):
        return self._index is not None and kit.IsStarted(self._index) == 1

    @property
    def layout(self):
        """The Layout of the frames (known once started)."""
        return self._layout

    def frames(self, count=None, timeout=1.0):
        """Yields `count` frames (None: without end) as numpy arrays of their
        own.  Starts the camera when it is not started and stops it again at the
        end.  Raises varnel.TimeoutError when no frame comes within `timeout`
        seconds.  Frames that come while the loop is busy are dropped."""
        frames = queue.Queue(maxsize=4)

        def tap(array):
            if frames.full():
                return
            try:
                frames.put_nowait(array.copy())
            except queue.Full:
                pass

        start_here = not self.started
        self._taps = self._taps + (tap,)
        try:
            if start_here:
                self._start_quietly()
            taken = 0
            while count is None or taken < count:
                try:
                    frame = frames.get(timeout=timeout)
                except queue.Empty:
                    raise _errors.TimeoutError("frames", _errors.ERR_NOT_OPEN,
                                               f"no frame within {timeout} s") from None
                taken += 1
                yield frame
        finally:
            self._taps = tuple(t for t in self._taps if t is not tap)
            if start_here and self._index is not None:
                kit.Stop(self._index)

    def _start_with(self, mode, display, window):
        index = self._i()
        self._options = (mode, display, window)
        # Stopped: no callback runs.  Frames that come before the layout is known
        # (the kit applies some changes, a return to the full frame, only at
        # Start) are not handed over.
        self._ready = False
        check(kit.SetCallback(index, mode, _C_TRAMPOLINE, self._key), "set callback")
        check(kit.Start(index, window, 1 if display else 0, 1), "start")
        try:
            deep = self._quiet(_HIGH_BIT_DEPTH)
            colour16 = self._quiet(_HIGH_BIT_DEPTH_COLOUR)
            format = "bgr8"
            if deep == 1 and colour16 != 0:
                format = "bgr16"
            elif deep == 1 and mode == 0 and display:
                format = "mono16"
            width, height = self.size
        except BaseException:
            kit.Stop(index)
            raise
        self._layout = Layout(width, height, format)
        self._shape = self._layout.shape
        self._typestr = self._layout.dtype.str
        self._region = 0
        r = CamParameterRange()
        if kit.GetCamParameterRange(index, _REGION, ctypes.byref(r)) == 0 and r.available:
            self._region = max(self._quiet(_REGION) - 1, 0)
        self._ready = True

    def _start_quietly(self):
        # For frames(), snapshot() and record() of a camera that is not started:
        # the processing path, no callback of the application's.
        self._callback = None
        self._start_with(1, False, None)

    def _quiet(self, ident):
        value = ctypes.c_int32()
        return value.value if kit.GetCamParameter(self._index, ident, ctypes.byref(value)) == 0 \
            else 0

    def _deliver(self, pixels, value):
        # On the camera library's thread, once per frame.
        number = value & _FRAME_NUMBER
        if not self._ready or not pixels or not number:
            return  # before the layout is known, or no image
        holder = _Array()
        holder.__array_interface__ = {"data": (pixels, True), "shape": self._shape,
                                      "typestr": self._typestr, "version": 3}
        array = numpy.asarray(holder)
        callback = self._callback
        if callback is not None:
            try:
                if self._with_info:
                    tag = value >> 28
                    region = self._region if tag == 0 else (0 if tag == 15 else tag - 1)
                    callback(array, FrameInfo(number, region))
                else:
                    callback(array)
            except Exception as problem:
                self._callback_failed(problem)
        for tap in self._taps:
            tap(array)

    def _callback_failed(self, problem):
        self.callback_errors += 1
        self.last_callback_error = problem
        if self.callback_errors == 1:
            print(f"varnel: exception in the frame callback of camera {self._index} "
                  "(the stream goes on; later ones are counted):", file=sys.stderr)
            traceback.print_exception(type(problem), problem, problem.__traceback__)

    def _report_errors(self):
        if self.callback_errors > 1:
            print(f"varnel: {self.callback_errors} exceptions in the frame callback of camera "
                  f"{self._index}", file=sys.stderr)

    def _require_processing_path(self, what):
        mode, display, _ = self._options
        if mode == 0 and not display:
            raise _errors.NotOpenError(what, _errors.ERR_NOT_OPEN,
                                       "needs the processing path (callback mode 1, or display on)")

    # ---- files
    def snapshot(self, path):
        """Saves one frame; the name's last three letters choose bmp, tif or jpg
        (a TIFF keeps 16-bit samples).  In trigger mode 3 it returns once the file
        is written; a camera that is not started is started for it and stopped
        again.  In other trigger modes the camera must be started and the file
        is written with the next frame."""
        path = os.fspath(path)
        start_here = not self.started
        trigger = self.trigger
        if start_here and trigger != _FREE_RUNNING:
            raise _errors.NotOpenError(
                "snapshot", _errors.ERR_NOT_OPEN,
                f"in trigger mode {trigger} start the camera first (the file comes with the "
                "next frame)")
        if start_here:
            self._start_quietly()
        try:
            self._require_processing_path("snapshot")
            code = kit.SaveToFile(self._i(), path.encode())
        finally:
            if start_here:
                kit.Stop(self._i())
        check(code, f"snapshot {path}")
        if trigger == _FREE_RUNNING and not os.path.exists(path):
            raise _errors.NotOpenError(f"snapshot {path}", _errors.ERR_NOT_OPEN,
                                       "no file was written")

    def record(self, path, seconds):
        """Records `seconds` of the selected region into an AVI file and returns
        a RecordResult once the file is finished.  A camera that is not started
        is started for it and stopped again.  A recording that the volume cuts
        short (full, or at the largest file it takes) gives a complete file,
        size_limit True and a SizeLimitWarning."""
        path = os.fspath(path)
        start_here = not self.started
        if start_here:
            self._start_quietly()
        try:
            self._require_processing_path("record")
            t0 = time.monotonic()
            check(kit.SaveAvi(self._i(), path.encode(), 0, int(seconds)), f"record {path}")
            # The recording ends by itself after `seconds`; the margin only
            # guards against a camera that never delivers.
            deadline = t0 + seconds + 30
            state = ctypes.c_int32(1)
            while ((read := kit.GetCamParameter(self._i(), _RECORDING_STATE,
                                                ctypes.byref(state))) == 0
                   and state.value == 1 and time.monotonic() < deadline):
                time.sleep(0.01)
            if read != 0 or state.value == 1:
                kit.Stop(self._i())  # finishes the file
            elapsed = time.monotonic() - t0
        finally:
            if start_here:
                kit.Stop(self._i())
        frames, size = avi_facts(path)
        check(read, f"record {path}: recording state")
        # -3: cut short by the volume, the file complete with the frames written.
        limit = state.value == _errors.ERR_DISK_SPACE
        if state.value not in (0, 1) and not limit:
            raise _errors.error(f"record {path}", state.value)
        if limit:
            warnings.warn(f"{path}: the volume cut the recording short after {elapsed:.1f} s "
                          f"({frames} frames; it is full or takes no larger file)",
                          SizeLimitWarning, stacklevel=2)
        return RecordResult(path, elapsed, frames, size, limit)
