#!/usr/bin/python3
"""varnelsrc through GStreamer's command-line tools, on the plugin that
GST_PLUGIN_PATH names, against the virtual camera.

Usage: launch_test.py inspect|pattern|gray16|bad-camera
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

TIMEOUT = 60  # seconds; catches hangs only


def run(command, camera=None):
    """Runs a tool with the virtual camera described by `camera` (None: the
    default camera); returns (exit code, standard output and error)."""
    env = dict(os.environ)
    env.pop("QEL_SIM_CAMERAS", None)
    if camera is not None:
        env["QEL_SIM_CAMERAS"] = camera
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=TIMEOUT, text=True)
    return done.returncode, done.stdout


def check(condition, message):
    if not condition:
        print("FAIL:", message)
        sys.exit(1)


def pngs(folder):
    return [os.path.join(folder, name) for name in sorted(os.listdir(folder))]


def test_inspect():
    code, out = run(["gst-inspect-1.0", "varnelsrc"])
    check(code == 0, "gst-inspect-1.0 varnelsrc: exit %d\n%s" % (code, out))
    for name in ("camera", "exposure", "gain", "parameters", "mode", "window", "binning",
                 "trigger", "region", "num-buffers", "dropped-frames", "is-live"):
        check("\n  %s " % name in out, "property %s not listed" % name)
    for format in ("BGR", "GRAY8", "GRAY16_LE"):
        check("(string)%s" % format in out, "format %s not in the pad template" % format)


def pattern_of(width, height, n):
    """B, G, R planes of colour frame n: x, y and x + y + n, mod 256."""
    nearest = Image.Resampling.NEAREST
    blue = Image.frombytes("L", (width, 1), bytes(x & 255 for x in range(width)))
    green = Image.frombytes("L", (1, height), bytes(y & 255 for y in range(height)))
    blue = blue.resize((width, height), nearest)
    green = green.resize((width, height), nearest)
    red = ImageChops.add_modulo(blue, green).point(lambda v: (v + n) & 255)
    return blue, green, red


def test_pattern():
    """The pipeline of the issue: 30 frames of the default camera as PNG files,
    each the test pattern of its frame number, in order."""
    with tempfile.TemporaryDirectory() as folder:
        location = os.path.join(folder, "frame%05d.png")
        code, out = run(["gst-launch-1.0", "varnelsrc", "num-buffers=30", "!", "videoconvert",
                         "!", "pngenc", "!", "multifilesink", "location=" + location])
        check(code == 0, "gst-launch-1.0: exit %d\n%s" % (code, out))
        files = pngs(folder)
        check(len(files) == 30, "%d files, not 30" % len(files))
        previous = 0
        for path in files:
            image = Image.open(path).convert("RGB")
            check(image.size == (2592, 1944), "%s: size %s" % (path, image.size))
            red, green, blue = image.split()
            n = red.getpixel((0, 0))  # frame number mod 256
            check(n > previous, "%s: frame %d after %d" % (path, n, previous))
            previous = n
            for plane, expected, name in zip((blue, green, red),
                                             pattern_of(image.width, image.height, n),
                                             ("blue", "green", "red")):
                box = ImageChops.difference(plane, expected).getbbox()
                check(box is None, "%s: %s differs from the pattern in %s" % (path, name, box))


def test_gray16():
    """A 16-bit monochrome camera negotiates GRAY16_LE; its samples survive to
    16-bit PNG files."""
    with tempfile.TemporaryDirectory() as folder:
        location = os.path.join(folder, "frame%05d.png")
        code, out = run(["gst-launch-1.0", "-v", "varnelsrc", "num-buffers=5",
                         "window=320x240+0+0", "!", "videoconvert", "!",
                         "video/x-raw,format=GRAY16_BE", "!", "pngenc", "!", "multifilesink",
                         "location=" + location], camera="type=8,bits=16")
        check(code == 0, "gst-launch-1.0: exit %d\n%s" % (code, out))
        check("varnelsrc0.GstPad:src: caps = video/x-raw, format=(string)GRAY16_LE" in out,
              "no GRAY16_LE caps on varnelsrc's pad\n" + out)
        files = pngs(folder)
        check(len(files) == 5, "%d files, not 5" % len(files))
        for path in files:
            image = Image.open(path)
            check(image.mode in ("I;16", "I"), "%s: mode %s, not 16-bit" % (path, image.mode))
            samples = list(image.getdata())
            n = samples[0] >> 8
            for index, got in enumerate(samples):
                x, y = index % image.width, index // image.width
                expected = (((x + y + n) & 255) << 8) | (x & 255)
                check(got == expected,
                      "%s: sample (%d, %d) is %d, pattern %d" % (path, x, y, got, expected))


def test_bad_camera():
    """An index without a camera fails the pipeline with the kit's answer."""
    code, out = run(["gst-launch-1.0", "varnelsrc", "camera=3", "!", "fakesink"])
    check(code != 0, "exit 0 for camera 3 of 1\n" + out)
    check("Camera 3 cannot be opened: the kit finds 1 camera" in out, "no clear error\n" + out)
    check("VarnelSDK_Open: 2" in out, "the kit's code is not named\n" + out)


CASES = {"inspect": test_inspect, "pattern": test_pattern, "gray16": test_gray16,
         "bad-camera": test_bad_camera}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        print(__doc__)
        sys.exit(2)
    CASES[sys.argv[1]]()
    print("ok")
