"""A camera that another process holds open: varnel.CameraInUseError, and the
camera free again once that process has gone."""

import subprocess
import time
import uuid

import pytest
import varnel
from conftest import BIN


def test_a_camera_held_by_another_process_is_in_use(configure, monkeypatch, tmp_path):
    monkeypatch.setenv("QEL_SIM_MACHINE", "python-test-" + uuid.uuid4().hex)
    configure("type=1;type=1")
    ready = tmp_path / "ready"
    holder = subprocess.Popen([str(BIN / "device_holder"), "kit", "0", "60", str(ready)],
                              stdout=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while not ready.exists() and time.monotonic() < deadline:
            time.sleep(0.01)
        assert ready.read_text().strip() == "0", "the holder opened camera 0"
        with pytest.raises(varnel.CameraInUseError) as busy:
            varnel.open(0)
        assert busy.value.code == varnel.CAMERA_IN_USE
        assert isinstance(busy.value, varnel.BusyError)
        assert "in use by another process" in str(busy.value)
        with varnel.open(1) as other:
            assert other.index == 1
    finally:
        holder.kill()
        holder.wait(timeout=30)
    with varnel.open(0) as cam:
        assert cam.index == 0
