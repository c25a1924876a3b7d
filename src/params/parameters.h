// Reading and writing camera parameters by identifier.
//
// Most identifiers are device properties and pass straight through to the USB
// I/O library.  The kit handles these itself:
//   7        the exposure count, bits 16-23 in property 83 and bits 0-15 in
//            property 7 (other bits of the two are not read);
//   16-18    times in milliseconds, exchanged with the device in units of 64 us
//            (unconverted on cameras whose variant flag is set);
//   24       (read) recording state of the selected region;
//   105      (write) the frame-tag switch of the record, no device traffic;
//   126      the live-view renderer, 0 GDI-style or 1 Direct3D.
// A write is checked against the parameter's range first (parameter_ranges.h);
// writes of 7 and 15 renew the snapshot wait limit (exposure.h).
//
// Application thread; no lock is taken.  Nothing is cached: a read after a write
// returns what the device reports.
#pragma once

#include <cstdint>

namespace kit {

class CameraDevice;

// Stores the value of parameter `id` in *value and returns 0, or returns the
// failing device read's status (-1 for parameter 24 when the region cannot be
// read or has no channel); *value is written only on success.  -2 when `value`
// is null, without device traffic.
int32_t ReadParameter(CameraDevice& device, int32_t id, int32_t* value);

// Writes parameter `id`.  0 on success; -2 (-8 for parameter 27) when the value,
// taken as unsigned, is outside the parameter's range, with nothing written; -1
// when a device write fails (the exposure count's high part passes on the
// device's code), when the wait-limit renewal after a write of 15 fails, or for
// parameter 126 without Direct3D; the device's code of a failed write of 16-18;
// the renewal's code after a write of 7; the renderer set-up's code for 126.
int32_t WriteParameter(CameraDevice& device, int32_t id, int32_t value);

// The conversions of parameters 16-18 with the variant flag 0 (pure).
// Device units of 64 us to milliseconds, rounded half away from zero.
int32_t TimeUnitsToMs(int32_t units);
// Milliseconds (taken as unsigned) to device units, rounded, low 32 bits.
int32_t MsToTimeUnits(int32_t milliseconds);

}  // namespace kit
