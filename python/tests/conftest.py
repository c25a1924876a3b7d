"""Fixtures of the varnel package's tests: the kit of a build and its virtual
camera, configured per test.

VARNEL_TEST_BIN names the build's folder of the kit (default build/release/bin
of this checkout); the package comes from python/ of the checkout."""

import ctypes
import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BIN = pathlib.Path(os.environ.get("VARNEL_TEST_BIN", ROOT / "build" / "release" / "bin"))
os.environ.setdefault("VARNEL_SDK_LIBRARY", str(BIN / "libVarnelSDK.so"))
# Cameras of this process's own, as for every test of the suite: tests of other
# processes run beside it (test_device_lock.py names machines of its own).
os.environ.setdefault("QEL_SIM_MACHINE", "process")
sys.path.insert(0, str(ROOT / "python"))

import varnel  # noqa: E402


def _sim():
    # The virtual camera the kit loads (the same file, so the same instance).
    sim = ctypes.CDLL(str(BIN / "libQEL_USB_CMO.so"))
    for name, arguments in {"qel_sim_pause": [ctypes.c_int], "qel_sim_resume": [ctypes.c_int],
                            "qel_sim_trigger": [ctypes.c_int],
                            "qel_sim_delivering": [ctypes.c_int]}.items():
        getattr(sim, name).argtypes = arguments
        getattr(sim, name).restype = ctypes.c_int
    return sim


SIM = _sim()


@pytest.fixture
def configure(monkeypatch, tmp_path):
    """configure("type=1,fps=100"): the virtual camera's cameras for the next open;
    its call log goes to the test's folder."""
    monkeypatch.setenv("QEL_SIM_LOG", str(tmp_path / "calls.log"))

    def apply(cameras):
        monkeypatch.setenv("QEL_SIM_CAMERAS", cameras)
        varnel.init()

    yield apply
    leftover = [c for c in list(varnel._camera._cameras.values()) if c() is not None]
    for reference in leftover:
        reference().close(quiet=True)
    assert not leftover, "a test left a camera open"


@pytest.fixture
def sim():
    return SIM


@pytest.fixture(scope="session")
def display():
    """An X server of the tests' own for the kit's live-view window."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
                               "-screen", "0", "1280x1024x24"], pass_fds=(write,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as numbers:
        number = numbers.readline().strip()
    assert number, "Xvfb did not start"
    old = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = ":" + number
    yield os.environ["DISPLAY"]
    server.terminate()
    server.wait(timeout=10)
    if old is None:
        os.environ.pop("DISPLAY", None)
    else:
        os.environ["DISPLAY"] = old


def pattern(width, height, number, colour=True, sixteen=False, mono16=False):
    """The virtual camera's test pattern of frame `number`, as the callback gets it."""
    import numpy
    y, x = numpy.mgrid[0:height, 0:width]
    red = (x + y + number) & 255
    if mono16:
        return (red * 256 + (x & 255)).astype("<u2")
    samples = [x & 255, y & 255, red] if colour else [red, red, red]
    image = numpy.stack(samples, axis=-1)
    if sixteen:
        return (image * 256 + (x & 255)[..., None]).astype("<u2")
    return image.astype(numpy.uint8)
