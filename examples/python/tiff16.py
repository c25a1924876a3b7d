#!/usr/bin/python3
"""tiff16.py [FILE]: a 16-bit TIFF of camera 0 (default frame16.tif).

Parameter high_bit_depth (120) switches the camera to 16-bit samples from the
next start (its range reports "available" only on variant models; every model
takes the setting).  A TIFF keeps the 16 bits: 48-bit RGB on colour models,
16-bit grey on monochrome ones; BMP and JPEG files get 8 bits.  Frames reach
Python as 16-bit BGR on colour models, as 8-bit BGR on monochrome ones (their
16-bit samples come straight from the delivery: start(mode=0, display=True))."""

import sys

import varnel

path = sys.argv[1] if len(sys.argv) > 1 else "frame16.tif"
with varnel.open(0) as cam:
    cam.params.high_bit_depth = 1
    cam.mode = 1
    frame = next(cam.frames(1, timeout=2.0))
    print(f"{'colour' if cam.colour else 'monochrome'} camera, 16-bit samples: frames reach "
          f"Python as {frame.shape} {frame.dtype}")
    cam.snapshot(path)
    cam.params.high_bit_depth = 0

try:
    from PIL import Image
except ImportError:
    print(f"saved {path}")
else:
    with Image.open(path) as image:
        print(f"saved {path}: {image.size[0]}x{image.size[1]}, bits per sample "
              f"{image.tag_v2[258]}")
