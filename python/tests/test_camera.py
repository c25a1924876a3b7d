"""Opening and closing, identity, and parameters by name with their ranges."""

import gc
import pytest
import varnel
from conftest import SIM  # noqa: F401 - loads the virtual camera beside the kit


def test_open_failures_carry_the_librarys_code_and_leave_nothing_open(configure):
    configure("type=1")
    with pytest.raises(varnel.CameraLibraryError) as missing:
        varnel.open(4)
    assert missing.value.code == 2
    assert "no camera at this index" in str(missing.value)
    with pytest.raises(varnel.NotOpenError):
        varnel.open(12)
    with varnel.open(0) as cam:
        with pytest.raises(varnel.BusyError):
            varnel.open(0)
        assert varnel._library.kit.IsOpen(0) == 1
    assert varnel._library.kit.IsOpen(0) == 0
    assert cam.index is None
    with pytest.raises(varnel.NotOpenError):
        cam.exposure


def test_a_camera_that_goes_away_is_closed(configure):
    configure("type=1")
    cam = varnel.open(0)
    cam.start()
    del cam
    gc.collect()
    assert varnel._library.kit.IsOpen(0) == 0


def test_identity(configure):
    configure("type=1,name=Left,serial=S-1;type=4,name=Right,serial=S-2")
    found = varnel.cameras()
    assert [c.index for c in found] == [0, 1]
    # From the name cache every process of the kit shares: a name, or none
    # with the kit's code for an empty entry.
    assert all(bool(c.name) == (c.name_status == 0) and c.name_status in (0, -1) for c in found)
    assert varnel.version() == "1.0.3.2"
    assert varnel.library_version() == "sim-1.00"
    with varnel.open(1) as cam:
        assert (cam.name, cam.serial, cam.sensor_type) == ("Right", "S-2", 4)
        assert cam.size == (1280, 1024)
        assert cam.colour is False
        assert cam.firmware_version == "0.1.8"


def test_parameters_by_name_check_their_range_and_name_it_when_refused(configure):
    configure("type=1")
    with varnel.open(0) as cam:
        clock = cam.params.range("pixel_clock")
        assert clock.available and clock.default in clock
        cam.params.pixel_clock = clock.maximum
        assert cam.params["pixel_clock"] == clock.maximum == cam.get(varnel.Param.PIXEL_CLOCK)
        for name, value, kind in [("pixel_clock", clock.maximum + 1, varnel.ArgumentError),
                                  ("pixel_clock", -1, varnel.ArgumentError),
                                  ("device_1", 256, varnel.ArgumentError),
                                  ("region", 9, varnel.RegionError)]:
            before = cam.get(name)
            r = cam.range(name)
            with pytest.raises(kind, match=f"allowed {r.minimum} to {r.maximum}"):
                cam.set(name, value)
            assert cam.get(name) == before
        with pytest.raises(varnel.ArgumentError, match="not a 32-bit value"):
            cam.set("pixel_clock", 1 << 40)
        with pytest.raises(varnel.ArgumentError, match="no parameter of that name"):
            cam.params.no_such_parameter
        available = cam.params.available()
        assert "exposure_count" in available and "device_98" not in available
        assert len(cam.params) == len(varnel.PARAMETER_NAMES)


def test_exposure_in_milliseconds(configure):
    configure("type=1")
    with varnel.open(0) as cam:
        low, default, high = cam.exposure_range
        assert low < default < high
        cam.exposure = 20.0
        assert cam.exposure == pytest.approx(20.0, abs=0.1)
        with pytest.raises(varnel.ArgumentError, match="allowed"):
            cam.exposure = high * 10
        assert cam.exposure == pytest.approx(20.0, abs=0.1)
