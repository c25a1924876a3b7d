#!/usr/bin/python3
"""Frames a second that reach a Python frame callback (a numpy view of each
frame, no copy) against a C callback, at 2592 x 1944, in the same run.

    /usr/bin/python3 bench/python_callback_rate.py [--bin build/release/bin] [--pairs 30]

The virtual camera delivers as fast as it can (fps=100000: about 0.5 ms a
frame).  While it runs, its frame callback changes between a counting C
callback (bench/callback_count.c, built with the release preset) and the
varnel package's Python callback every quarter of a second; each pair of
neighbouring spells gives a ratio of the Python rate to the C rate, and the
figure is the median of the pairs per callback mode.  The delivery calls the
callback synchronously, so the rate falls by what the callback costs; goal: at
least 0.9 (the binding adds no copy: a copy of a 15 MB frame alone takes longer
than the frame period)."""

import argparse
import ctypes
import os
import pathlib
import statistics
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=str(ROOT / "build" / "release" / "bin"))
    parser.add_argument("--pairs", type=int, default=30)
    parser.add_argument("--spell", type=float, default=0.25, help="seconds of each callback")
    parser.add_argument("--camera", default="type=1,fps=100000")
    options = parser.parse_args()

    bin_dir = pathlib.Path(options.bin)
    os.environ["QEL_SIM_CAMERAS"] = options.camera
    os.environ.setdefault("VARNEL_SDK_LIBRARY", str(bin_dir / "libVarnelSDK.so"))
    sys.path.insert(0, str(ROOT / "python"))
    import varnel
    from varnel import _camera
    from varnel._library import FrameCallback, kit

    counter = ctypes.CDLL(str(bin_dir / "libcallback_count.so"))
    counter.callback_count_frames.argtypes = [ctypes.c_int]
    counter.callback_count_frames.restype = ctypes.c_long
    c_callback = FrameCallback(ctypes.cast(counter.callback_count_frame, ctypes.c_void_p).value)

    print(f"{options.camera}: 2592 x 1944, {options.pairs} pairs of {options.spell} s spells "
          "per callback mode")
    worst = None
    for mode in (1, 0):
        counted = [0]

        def on_frame(frame):
            counted[0] += 1

        with varnel.open(0) as cam:
            cam.start(on_frame, mode=mode)
            assert cam.layout.shape == (1944, 2592, 3), cam.layout
            # The package's own callback, or the C one, on the running camera.
            callbacks = {True: (_camera._C_TRAMPOLINE, cam._key, lambda: counted[0]),
                         False: (c_callback, 0, lambda: counter.callback_count_frames(0))}

            def spell(python):
                function, context, count = callbacks[python]
                varnel._errors.check(kit.SetCallback(0, mode, function, context), "callback")
                time.sleep(0.02)  # the change has reached the delivery
                n0, t0 = count(), time.monotonic()
                time.sleep(options.spell)
                return (count() - n0) / (time.monotonic() - t0)

            c, py, ratios = [], [], []
            for n in range(options.pairs):
                order = (True, False) if n % 2 else (False, True)
                rates = {python: spell(python) for python in order}
                c.append(rates[False])
                py.append(rates[True])
                ratios.append(rates[True] / rates[False])
        ratio = statistics.median(ratios)
        worst = ratio if worst is None else min(worst, ratio)
        print(f"callback mode {mode}: C {statistics.median(c):.0f} frames/s, Python "
              f"{statistics.median(py):.0f} frames/s (medians), ratio {ratio:.3f} (quartiles "
              f"{statistics.quantiles(ratios, n=4)[0]:.3f}-{statistics.quantiles(ratios, n=4)[2]:.3f})")
    print(f"lowest ratio {worst:.3f} (goal >= 0.9)")
    return 0 if worst >= 0.9 else 1


if __name__ == "__main__":
    sys.exit(main())
