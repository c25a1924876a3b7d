"""Frames as numpy arrays: shape, dtype and pixels per sample depth and mode;
views of the library's own buffer; the callback's exceptions; frames()."""

import threading
import time

import numpy
import pytest
import varnel
from conftest import pattern


def first(event_list, count, timeout=10):
    deadline = time.monotonic() + timeout
    while len(event_list) < count and time.monotonic() < deadline:
        time.sleep(0.005)
    return len(event_list) >= count


@pytest.mark.parametrize("cameras, mode, live, shape, dtype, kind", [
    ("type=1,fps=200", 1, False, (480, 640, 3), numpy.uint8, "colour"),
    ("type=1,fps=200", 0, False, (480, 640, 3), numpy.uint8, "colour"),
    ("type=1,fps=200,bits=16", 1, False, (480, 640, 3), numpy.uint16, "colour16"),
    ("type=4,fps=200", 1, False, (480, 640, 3), numpy.uint8, "mono"),
    ("type=4,fps=200,bits=16", 1, False, (480, 640, 3), numpy.uint8, "mono"),
    ("type=4,fps=200,bits=16", 0, True, (480, 640), numpy.uint16, "mono16"),
])
def test_each_depth_and_mode_gives_arrays_of_its_pixels(configure, request, cameras, mode,
                                                        live, shape, dtype, kind):
    if live:
        request.getfixturevalue("display")  # an X server for the live view
    configure(cameras)
    seen = []
    with varnel.open(0) as cam:
        cam.mode = 1  # 640 x 480

        def on_frame(frame, info):
            seen.append((frame.shape, frame.dtype, frame.flags.writeable, info.number,
                         info.region, frame.copy() if len(seen) < 2 else None))

        cam.start(on_frame, mode=mode, display=live)
        assert first(seen, 3)
        cam.stop()
    assert cam.layout.shape == shape
    for got_shape, got_dtype, writeable, number, region, copy in seen:
        assert (got_shape, got_dtype, writeable, region) == (shape, dtype, False, 0)
    for _, _, _, number, _, copy in seen[:2]:
        expected = pattern(640, 480, number, colour=kind != "mono",
                           sixteen=kind == "colour16", mono16=kind == "mono16")
        assert numpy.array_equal(copy, expected), f"frame {number}"


def test_the_callback_gets_the_librarys_buffer_not_a_copy(configure):
    # A view kept past its call shows what the library later writes there: the
    # ring of buffers is used again (which is why the view is valid only during
    # the call).
    configure("type=1,fps=200")
    kept = []
    reds = []
    with varnel.open(0) as cam:
        cam.mode = 1

        def on_frame(frame):
            if not kept:
                kept.append(frame)
            reds.append(int(frame[0, 0, 2]))

        cam.start(on_frame)
        assert first(reds, 10)
        cam.stop()
        assert kept[0].base is not None and not kept[0].flags.owndata
        assert int(kept[0][0, 0, 2]) != reds[0], "the kept view shows a later frame"
        assert int(kept[0][0, 0, 2]) in reds[1:]


def test_an_exception_in_the_callback_is_reported_and_the_stream_goes_on(configure, capfd):
    configure("type=1,fps=200")
    calls = []
    with varnel.open(0) as cam:
        cam.mode = 1

        def on_frame(frame):
            calls.append(1)
            raise RuntimeError("broken callback")

        cam.start(on_frame)
        assert first(calls, 10), "frames keep coming"
        assert cam.started
        cam.stop()
        assert cam.callback_errors >= 10
        assert isinstance(cam.last_callback_error, RuntimeError)
    errors = capfd.readouterr().err
    assert errors.count("RuntimeError: broken callback") == 1, "the first one in full"
    assert f"{cam.callback_errors} exceptions in the frame callback" in errors


def test_frames_yields_copies_in_order_and_stops_what_it_started(configure, sim):
    configure("type=1,fps=100")
    with varnel.open(0) as cam:
        cam.mode = 1
        frames = list(cam.frames(4, timeout=5))
        assert not cam.started
        assert len(frames) == 4
        reds = [int(f[0, 0, 2]) for f in frames]
        assert all((b - a) % 256 > 0 for a, b in zip(reds, reds[1:])), reds
        for frame in frames:
            assert frame.flags.owndata and frame.flags.writeable
            assert numpy.array_equal(frame, pattern(640, 480, int(frame[0, 0, 2])))

        # No frame: a time-out within bounds, and the camera stopped again.
        assert sim.qel_sim_pause(0) == 0
        t0 = time.monotonic()
        with pytest.raises(varnel.TimeoutError, match="no frame within 0.3 s"):
            for _ in cam.frames(1, timeout=0.3):
                pass
        assert 0.3 <= time.monotonic() - t0 < 5
        assert not cam.started
        assert sim.qel_sim_resume(0) == 0

        # Beside a callback of the application's, on a started camera.
        counted = []
        cam.start(lambda frame: counted.append(1))
        assert len(list(cam.frames(3, timeout=5))) == 3
        assert cam.started and counted
        cam.stop()


def test_a_geometry_change_restarts_a_started_camera_with_the_new_shape(configure):
    configure("type=1,fps=200")
    shapes = []
    lock = threading.Lock()
    with varnel.open(0) as cam:
        def on_frame(frame):
            with lock:
                shapes.append(frame.shape)

        cam.start(on_frame)
        assert first(shapes, 1)
        cam.window = (320, 200, 16, 8)
        assert cam.started and cam.window == (320, 200, 16, 8)
        frame = next(cam.frames(1, timeout=5))
        assert frame.shape == (200, 320, 3)
        assert numpy.array_equal(frame, pattern(320, 200, int(frame[0, 0, 2])))
        with lock:
            shapes.clear()
        assert first(shapes, 1) and shapes[-1] == (200, 320, 3)
        with pytest.raises(varnel.Error):
            cam.window = (5000, 5000)
        assert cam.started
        assert next(cam.frames(1, timeout=5)).shape == (200, 320, 3)
        cam.window = None
        assert next(cam.frames(1, timeout=5)).shape == (1944, 2592, 3)
