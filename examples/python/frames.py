#!/usr/bin/python3
"""frames.py: frames of camera 0 as numpy arrays - a few copies from
cam.frames(), then a callback that gets a view of each frame without a copy."""

import threading

import numpy
import varnel

print("cameras:", [(c.index, c.name) for c in varnel.cameras()])
with varnel.open(0) as cam:
    cam.mode = 1  # 640 x 480 on the virtual camera's models
    for frame in cam.frames(3, timeout=2.0):  # arrays of their own
        print(f"frame {frame.shape} {frame.dtype}: mean of blue, green, red",
              numpy.round(frame.reshape(-1, 3).mean(axis=0), 1))

    means = []
    done = threading.Event()

    def on_frame(frame, info):
        # frame: a read-only view of the library's buffer, valid during this call.
        means.append((info.number, float(frame[..., 2].mean())))
        if len(means) >= 10:
            done.set()

    cam.start(on_frame)
    if not done.wait(5.0):
        raise SystemExit("frames.py: fewer than 10 frames in 5 s")
    cam.stop()
    print(f"{len(means)} frames through the callback; mean red of frame {means[0][0]}: "
          f"{means[0][1]:.1f}")
