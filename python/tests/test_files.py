"""Snapshots and recordings from Python: files that are there when the call
returns, read back with independent readers."""

import struct

import numpy
import pytest
import varnel
from conftest import pattern
from PIL import Image


@pytest.mark.parametrize("cameras, mode, bits", [
    ("type=4,bits=16", "I;16", 16),
    ("type=1,bits=16", "RGB", 16),  # Pillow opens 48-bit RGB as 8-bit RGB
    ("type=1", "RGB", 8),
])
def test_a_snapshot_of_a_stopped_camera_is_written(configure, tmp_path, cameras, mode, bits):
    configure(cameras)
    path = tmp_path / "frame.tif"
    with varnel.open(0) as cam:
        cam.mode = 1
        cam.snapshot(path)
        assert not cam.started
    with Image.open(path) as image:
        assert image.size == (640, 480) and image.mode == mode
        assert image.tag_v2[258] in (bits, (bits,), (bits,) * 3)
        if mode == "I;16":
            samples = numpy.asarray(image)
            number = int(samples[0, 0]) >> 8
            assert numpy.array_equal(samples, pattern(640, 480, number, mono16=True))


@pytest.mark.parametrize("name, mode, kind, text", [
    ("a.png", 1, varnel.ArgumentError, "argument"),
    ("none/a.bmp", 1, varnel.NotOpenError, ""),
    ("b.bmp", 0, varnel.NotOpenError, "processing path"),
])
def test_a_refused_snapshot_says_why_and_writes_nothing(configure, tmp_path, name, mode, kind,
                                                        text):
    configure("type=1,fps=50")
    with varnel.open(0) as cam:
        cam.mode = 1
        cam.start(mode=mode)
        with pytest.raises(kind, match=text):
            cam.snapshot(tmp_path / name)
        assert cam.started
    assert not (tmp_path / name).exists()


def test_a_recording_returns_finished(configure, tmp_path):
    configure("type=1,fps=50")
    with varnel.open(0) as cam:
        cam.mode = 1
        result = cam.record(tmp_path / "clip.avi", 1)
        assert not cam.started
        with pytest.raises(varnel.ArgumentError):
            cam.record(tmp_path / "clip.mp4", 1)
        cam.start(mode=0)
        with pytest.raises(varnel.NotOpenError, match="processing path"):
            cam.record(tmp_path / "none.avi", 1)
    data = (tmp_path / "clip.avi").read_bytes()
    riff, = struct.unpack_from("<I", data, 4)
    frames, = struct.unpack_from("<I", data, 48)
    assert riff == len(data) - 8
    assert result.frames == frames >= 10
    assert result.bytes == len(data) == 2048 + frames * (8 + 640 * 480 * 3) + 8 + frames * 16
    assert result.seconds >= 1 and not result.size_limit
    assert not (tmp_path / "clip.mp4").exists() and not (tmp_path / "none.avi").exists()
