/*
 * qel_sim.h - run-time control of the virtual camera (libQEL_USB_CMO.so /
 * QEL_USB_CMO.dll), our own implementation of the camera maker's USB I/O
 * library.  Usable from C and C++.
 *
 * The virtual camera implements the 31 QEL_USBIO_API_* entry points.  This
 * header adds the qel_sim_* functions with which a test, benchmark or demo in
 * the same process configures the cameras, injects failures, reads the call
 * log and drives frame delivery.  The kit itself never includes it.
 *
 * ---------------------------------------------------------------------------
 * Configuration
 * ---------------------------------------------------------------------------
 * A description lists the cameras, camera index 0 first, separated by ';';
 * each camera is a list of key=value items separated by ','.  Spaces around
 * keys and values are ignored, an empty item is skipped, and an empty camera
 * (as in "type=2;" whose second camera is empty) is a camera with every
 * default.  Numbers are decimal or 0x hexadecimal, optionally signed, and
 * must fit 32 bits (0xE0000011 is stored as its bit pattern).  At most 10
 * cameras.  Keys (a later key overrides an earlier one):
 *
 *   type=N        SensorType, property 84                    default 1
 *   variant=N     property 119                               default 0
 *   multiroi=N    property 95 (independent regions)          default 0
 *   together=N    property 96 (all regions in region 0's frames) default 0
 *   fw=N, fpga=N  properties 80 and 50                       0x0108, 0x0105
 *   name=TEXT     GetName text, at most 13 characters        "VCAM-<type><C|M>-<index>"
 *   serial=TEXT   GetSerialNum text, at most 13 characters   "VS<type, 2 digits><index, 5 digits>"
 *   fps=X         free-running frame rate, decimal fraction allowed,
 *                 0 < X <= 100000                            25
 *   bits=8|16     16 sets property 120 to 1, 8 sets it to 0  8
 *   color16=N     property 55                                1 on colour models, else 0
 *   pN=V          initial value of property N (p84 is the same as type)
 *   origin=image|sensor  where the test pattern's (0, 0) lies: the image's
 *                 top-left pixel, or the sensor's, so that a region's
 *                 pixels tell its window's offsets (below)        image
 *   fail.ENTRY=C  every call of entry point ENTRY (name without the
 *                 QEL_USBIO_API_ prefix, e.g. Open, Start, CalcFps, GetGPIO)
 *                 returns C and does nothing.  fail.Init and
 *                 fail.GetApiVersion act on the whole library.
 *   fail.GetReg.N=C, fail.SetReg.N=C
 *                 reading / writing property N returns C and does nothing.
 *
 * QEL_SIM_CAMERAS holds the description.  Unset: one default camera (colour,
 * SensorType 1, 2592 x 1944).  Empty: no camera.  It is read when the library
 * is first used and again by every QEL_USBIO_API_Init while no camera of the
 * library is open; when the text is the same as the one in force, the
 * cameras keep their state (like a camera that stays plugged in), otherwise
 * they are built afresh.  Init called from a frame callback does not re-read.
 *
 * A malformed description (unknown key, bad number or value, text too long,
 * key without '=', unknown entry point, more than 10 cameras) writes one line
 * to the standard error stream, for example
 *     QEL_USB_CMO: QEL_SIM_CAMERAS: camera 1: key "fps": bad number "fast"
 * and leaves the library without cameras; Init then answers -1.
 *
 * QEL_SIM_LOG=path appends the call log (below) to that file; it is read at
 * the first use and at every Init.
 *
 * One device per machine: a camera that a process holds open (from Open to
 * Close, or to the process's end however it ends) is in use for every other
 * process of the machine, whose Open answers QEL_SIM_E_BUSY (16, the error
 * number of a busy device), as a real camera's library does for a device that
 * another program has claimed.  A camera is known by its serial number (by
 * default derived from type and index, so processes of one configuration see
 * the same cameras).  QEL_SIM_MACHINE names the machine: processes with the
 * same name share their cameras; unset or empty, the whole machine; "process"
 * gives every process cameras of its own (the test suite runs its processes
 * side by side so).  The claim is a lock on a file in /tmp/qel_sim_devices on
 * POSIX and a named mutex on Windows; where neither can be made the camera
 * opens unclaimed.
 *
 * ---------------------------------------------------------------------------
 * Call log
 * ---------------------------------------------------------------------------
 * One line per entry-point call (frame deliveries and qel_sim_* calls are not
 * logged), written when the call returns: the entry point's name without the
 * prefix, the camera index, the integer inputs in argument order, " -> " and
 * the result, all decimal:
 *     Init -> 1
 *     GetApiVersion -> 0
 *     Open 0 -> 0
 *     GetReg 0 84 -> 0            (outputs are not logged)
 *     SetReg 0 83 1 -> 0
 *     SetCallback 0 1 -> 0        (kind only; pointers are not logged)
 *     SetResolution 0 640 480 16 8 -> 0
 *     SetBinSkip 0 2592 1944 3 0 -> 0
 *     GetBinSkipList 0 1 -> 0     (kind)
 *     SetI2c 0 DEVICE ADDRESS VALUE -> 0, GetI2c 0 DEVICE ADDRESS -> 0,
 *     SetSensor 0 ADDRESS VALUE -> 0, GetSensor 0 ADDRESS -> 0 (alike for
 *     Eeprom and RegReq)
 * Calls that fail (configured failure, bad camera index, bad argument) are
 * logged with their result as well.  Lines of several threads never
 * interleave.  The library keeps the last 100000 lines in memory.
 *
 * ---------------------------------------------------------------------------
 * Results of the QEL_USBIO_API_* entry points
 * ---------------------------------------------------------------------------
 * 0 is success.  Init answers the number of cameras, or -1 for a malformed
 * description.  The other codes are the QEL_SIM_E_* values below; 1 is not
 * used, so that it cannot be mistaken for the kit's own "library not loaded".
 * Every per-camera entry point except Destroy needs the camera to be open
 * (Open itself excepted).  A configured failure is answered before anything
 * but the camera index is checked (so also before a null-pointer check).
 *
 * ---------------------------------------------------------------------------
 * Device behaviour
 * ---------------------------------------------------------------------------
 * Properties (GetReg / SetReg): 32-bit values; every number can be read (0
 * until written) and written, except 84 (QEL_SIM_E_READ_ONLY).  With a
 * meaning:
 *   7, 83   exposure count, bits 0-15 in 7 and bits 16-23 in 83
 *   15      pixel clock in MHz; 52, 54, 78, 87, 90 timing values.  The
 *           exposure time follows the device's formula per SensorType from
 *           the count, the clock (15, or 52 on types 9, 10, 28, 29 with
 *           119 = 1) and two line values (87 and 78, or 90 and 54 on types
 *           9, 10, 28, 29)
 *   27      selected region number (1 at Open)
 *   29      trigger mode: 3 free running (3 at Open), any other value
 *           delivers one frame period per software trigger
 *   56      reads 1 while acquisition runs; writes are accepted and ignored
 *   81, 82  broken frames (never counted up) and good frames (+1 for every
 *           delivered frame); both writable
 *   93      regions in the set of a dual-region model (used as 1 to 4)
 *   95 (independent regions), 96 (regions together), 119 (variant),
 *   120 (16-bit), 55 (16-bit colour), 80 (firmware), 50 (FPGA): as configured
 *
 * Defaults by SensorType:
 *   types   sensor     full  colour  15 (119 = 0 / != 0)  87, 90  78, 54  7
 *                      mode  types
 *   1, 8    2592x1944  8     1       36 / 96              180     50      25
 *   2       2048x1536  7     2       40 / 40              300     100     26
 *   3       1280x1024  5     3       38 / 38              1200    215     13
 *   4       1280x1024  5     -       40 / 40              450     87      26
 *   5, 6    752x480    2     5       38 / 38              1300    283     11
 *   7       1600x1200  6     7       37 / 37              1100    278     13
 *   9, 10   1280x1024  5     10      40 / 85              0       98      12
 *   11, 12  3840x2748  9     12      30 / 30              100     800     13
 *   28, 29  1600x1200  6     29      35 / 97              0       85      12
 *   other   640x480    1     -       40 / 40              0       0       0
 * and for all: 52 = 15 (on types 9, 10, 28, 29: the 119 != 0 clock), 83 0,
 * 27 1, 29 3, 93 1, 95 0, 96 0, 119 0, 120 0, 55 1 on colour models, 80
 * 0x0108, 50 0x0105, 81 0, 82 0, 84 the type.  The initial exposure count
 * gives an exposure just below 0.5 ms (so that fps alone sets the pace, up
 * to 1000 fps); the counts users are offered as defaults (1561, 537, 1049,
 * 480, 512, 386 by model) give 10-40 ms.  Open resets 27, 29 and the
 * geometry; other properties keep their values while the configuration
 * stays in force.
 *
 * Geometry: the sensor mode selects one of ten sizes (0: 320x240, 1: 640x480,
 * 2: 752x480, 3: 800x600, 4: 1024x768, 5: 1280x1024, 6: 1600x1200,
 * 7: 2048x1536, 8: 2592x1944, 9: 3840x2748).  Valid modes: types 1, 8: 1,
 * 3-8; 2: 1, 3-7; 3, 4, 9, 10: 1, 3-5; 5, 6: 0-2; 7, 28, 29: 1, 3-6; 11, 12:
 * 1, 3-9; other types: 1.  Open selects the full-resolution mode with the
 * full window.
 *   SetMode(m)            QEL_SIM_E_ARGUMENT unless valid; the base window
 *                         becomes the full mode size at 0,0 and the
 *                         reduction ends; other region windows stay where
 *                         they fit, else they are switched off.  Accepted
 *                         while acquisition runs.
 *   SetResolution(w,h,x,y)  window of the selected region: w, h >= 4,
 *                         x, y >= 0, x + w and y + h within the mode, else
 *                         QEL_SIM_E_ARGUMENT and nothing changes.  On region
 *                         models 0 x 0 switches the region off.  A new base
 *                         window ends the reduction.  Single-region models
 *                         ignore property 27; dual-region models (types 9,
 *                         10, 28, 29) take region numbers 1-4, independent
 *                         ones (95 = 1) 1-5, and number 0 addresses the base
 *                         region; another number is QEL_SIM_E_ARGUMENT.
 *   GetResolution         the selected region's window (0 x 0 when off).
 *   SetBinSkip(w,h,code,kind)  base window of w x h at its offsets, frames
 *                         of (w / (code+1)) x (h / (code+1)); kind 0 or 1,
 *                         code 0 or one GetBinSkipList offers, the window
 *                         within the mode; else QEL_SIM_E_ARGUMENT.
 *   GetBinSkip            base window size before the reduction, factor
 *                         code, kind (0 0 after Open and SetMode).
 *   GetBinSkipList(kind, count*, factors*)  the codes of the kind, at most 2
 *                         (types 1, 2, 8, 11, 12: {1, 3} for both kinds;
 *                         3, 4: {1} / {}; 5, 6: {} / {1, 3}; 7, 9, 10, 28,
 *                         29: {1, 3} / {1}; other types: none); another
 *                         kind is QEL_SIM_E_ARGUMENT.
 *   GetModeList(count*, modes*)  the valid modes, ascending (at most 10).
 *   GetFrateList(count*, rates*)  6 and the rates 5, 10, 15, 25, 30, 60.
 *   CalcFps               the configured fps, or 1000 / exposure in ms when
 *                         the exposure is longer than 1000 / fps.
 *   GetName, GetSerialNum  at most 13 characters and a zero.
 *   GetApiVersion         "sim-1.00" (8 characters and a zero).
 *   GetGPIO               0.  SetI2c/GetI2c (by device and address),
 *                         SetSensor/GetSensor, SetEeprom/GetEeprom,
 *                         SetRegReq/GetRegReq (by address): four separate
 *                         stores, 0 until written.
 *   Destroy               0 for a closed camera, QEL_SIM_E_OPEN for an open
 *                         one; nothing else.
 *
 * Frames: Start starts the camera's delivery thread (QEL_SIM_E_RUNNING when
 * started); Stop ends it and returns only after the last delivery has
 * returned, also when several threads stop at once (0 also when already
 * stopped); Close stops, forgets the callbacks and frees the buffers, and
 * returns only after a qel_sim_deliver period of another thread has returned:
 * once Close has returned no callback of that open runs (a period ends with
 * the open it began in, also when the camera is opened again).  In
 * trigger mode 3 one frame period every max(1000 / fps, exposure) ms, the
 * first one period after Start; otherwise one per qel_sim_trigger.  Each
 * period delivers one frame per region that is on: the base region on
 * single-region models; on dual-region models the first `93` regions; on
 * independent-region models every region with a window; with 96 = 1 a
 * single frame of region index 0, the size of the lowest region that is on.
 * SetCallback(kind, fn, context) registers kind 0, 1 or 2 (else
 * QEL_SIM_E_ARGUMENT; fn null unregisters); each frame goes to every
 * registered kind, synchronously on the delivery thread, with the context
 * given.  Kinds 0 and 1 get 8-bit BGR, or 16-bit BGR when 120 and 55 are 1;
 * kind 2 gets 16-bit single samples when 120 is 1 and 55 is 0, else what
 * kinds 0 and 1 get.  Rows top-down, no padding.
 * Pixel (x, y) of the delivered image (x, y counted in the image, not on the
 * sensor; with origin=sensor, the image's x and y plus the offsets of the
 * region's window on the sensor, of the lowest region's window when property
 * 96 is 1, never divided by a bin/skip factor), frame number n:
 *   8-bit BGR, colour model:  B = x mod 256, G = y mod 256, R = (x+y+n) mod 256
 *   8-bit BGR, monochrome:    B = G = R = (x+y+n) mod 256
 *   16-bit BGR:               each sample = its 8-bit value * 256 + x mod 256
 *   16-bit single samples:    ((x+y+n) mod 256) * 256 + x mod 256
 * 16-bit samples are in the machine's byte order.  Frame word: region index
 * in bits 28-31, frame number n in bits 0-27; n is 1 for the first frame
 * after Start and wraps from 0x0FFFFFFF to 1.  All regions of one frame
 * period carry the same n.  Buffers come from a ring per kind (3 buffers,
 * 6 on dual-region and 7 on independent-region models) allocated when the
 * kind is first registered on an open camera (QEL_SIM_E_RESOURCES when the
 * memory is not there), each sized for the model's largest 16-bit BGR
 * frame; they stay valid and readable until Close.
 *
 * ---------------------------------------------------------------------------
 * Threads
 * ---------------------------------------------------------------------------
 * Every function here and every entry point may be called from any thread,
 * also from inside a frame callback, except where a function says otherwise.
 * A frame callback of a camera may Stop or Close that camera (further
 * deliveries end; the call does not wait for the callback it is made from)
 * but not Start it (QEL_SIM_E_CALLBACK).
 */
#ifndef QEL_SIM_H
#define QEL_SIM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define QEL_SIM_API
#else
#define QEL_SIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the QEL_USBIO_API_* entry points (Init: see above). */
enum {
  QEL_SIM_OK = 0,
  QEL_SIM_E_NO_CAMERA = 2,  /* camera index not in the configuration */
  QEL_SIM_E_NOT_OPEN = 3,   /* the call needs an open camera */
  QEL_SIM_E_OPEN = 4,       /* Open of an open camera; Destroy of an open camera */
  QEL_SIM_E_ARGUMENT = 5,   /* value out of range: window, mode, kind, factor,
                               region number */
  QEL_SIM_E_NULL = 6,       /* null pointer where a result is to be written */
  QEL_SIM_E_RUNNING = 7,    /* Start of a started camera */
  QEL_SIM_E_READ_ONLY = 8,  /* SetReg of property 84 */
  QEL_SIM_E_CALLBACK = 9,   /* Start from a frame callback of the same camera */
  QEL_SIM_E_RESOURCES = 10, /* buffer memory or the delivery thread unavailable */
  QEL_SIM_E_BUSY = 16       /* Open of a camera that another process holds open */
};

/* Limits of the configuration. */
enum { QEL_SIM_MAX_CAMERAS = 10, QEL_SIM_MAX_TEXT = 13 };

/* Configures the library from a description (syntax above) in place of
 * QEL_SIM_CAMERAS, from now on and for every later Init; NULL returns to
 * QEL_SIM_CAMERAS (and reads it now).  Always builds the cameras afresh:
 * properties, geometry, failures, frame counters and pause states start
 * from the description.  The call log is kept.
 * Returns 0; -1 when a camera is open, when called from a frame callback, or
 * for a malformed description (one line on stderr as above; the library then
 * has no cameras, and later Inits answer -1 until a valid description is
 * given). */
QEL_SIM_API int qel_sim_configure(const char* description);

/* Makes entry point ENTRY fail with `code` for camera `camera` (-1: every
 * configured camera), exactly like the description key fail.ENTRY; ENTRY is
 * "Open", "CalcFps", ..., or "GetReg.N" / "SetReg.N" for one property.
 * "Init" and "GetApiVersion" ignore `camera`.  Lasts until qel_sim_unfail or
 * the next configuration.  Returns 0; -1 for an unknown entry point or
 * camera. */
QEL_SIM_API int qel_sim_fail(int camera, const char* entry, int32_t code);

/* Makes only the `nth` call (1: the next one) of ENTRY from now fail with
 * `code`, once, for camera `camera` (-1: every configured camera, each
 * counting its own calls); the calls before and after it are answered as
 * usual.  ENTRY as for qel_sim_fail; "GetReg.N" / "SetReg.N" count the reads
 * / writes of property N only, "GetReg" / "SetReg" those of every property.
 * A failure set with qel_sim_fail for the same ENTRY is answered first, and
 * the calls it answers do not count.  A later qel_sim_fail_once of the same ENTRY
 * replaces an earlier one that has not fired yet; qel_sim_unfail and the next
 * configuration remove it.  So a test can fail one step of a sequence that
 * calls an entry point several times, e.g. the second write of property 27.
 * Returns 0; -1 for an unknown entry point or camera, "Init" or
 * "GetApiVersion", or nth below 1. */
QEL_SIM_API int qel_sim_fail_once(int camera, const char* entry, int32_t code, int nth);

/* Removes a failure of ENTRY (however it was configured, also a pending
 * qel_sim_fail_once) for `camera` (-1: every camera).  Returns 0, also when
 * none was set; -1 for an unknown entry point or camera. */
QEL_SIM_API int qel_sim_unfail(int camera, const char* entry);

/* Number of lines of the call log held in memory. */
QEL_SIM_API int qel_sim_log_count(void);

/* Copies the call log held in memory, every line ending in '\n', into
 * buffer (at most size - 1 bytes and a terminating zero; nothing when size
 * is 0, buffer may then be NULL).  Returns the length of the whole log text
 * in bytes, without the terminator: a result >= size means it was cut. */
QEL_SIM_API size_t qel_sim_log_read(char* buffer, size_t size);

/* Copies line `index` (0 = oldest held) without its '\n' like
 * qel_sim_log_read.  Returns its length, or -1 for an index out of range. */
QEL_SIM_API int qel_sim_log_line(int index, char* buffer, size_t size);

/* Empties the call log held in memory (the QEL_SIM_LOG file is kept). */
QEL_SIM_API void qel_sim_log_clear(void);

/* Writes a property behind the kit's back: no failure, no log line, camera
 * open or not.  Property 82 sets the good-frame counter; 56 and 84 cannot be
 * set.  Returns 0; -1 for an unknown camera or property 56 or 84. */
QEL_SIM_API int qel_sim_set_prop(int camera, int32_t property, int32_t value);

/* Reads a property as GetReg would (56: 1 while running), without failure
 * or log line, camera open or not.  Returns 0; -1 for an unknown camera or a
 * NULL value. */
QEL_SIM_API int qel_sim_get_prop(int camera, int32_t property, int32_t* value);

/* Delivers `frames` frame periods at once, synchronously on the calling
 * thread, to the registered callbacks: every region of the set gets its
 * frame, as a free-running period would, with the next frame numbers.  Works
 * on an open camera whether it is started or not and whatever its trigger
 * mode (so a test can send frames to a stopped camera); never overlaps a
 * delivery of the camera's own thread.  Returns the number of periods
 * delivered (less than `frames` when the camera was closed meanwhile); -1
 * for an unknown or closed camera, a negative count, or a call from a frame
 * callback of the same camera. */
QEL_SIM_API int qel_sim_deliver(int camera, int frames);

/* One software trigger: the delivery thread of the started camera delivers
 * one frame period as soon as it can (in any trigger mode; in trigger modes
 * other than 3 this is the only way frames come).  Returns at once: 0; -1 for
 * an unknown camera or one that is not started. */
QEL_SIM_API int qel_sim_trigger(int camera);

/* Pauses / resumes free-running delivery (trigger mode 3) of a camera,
 * started or not; triggers and qel_sim_deliver still deliver.  The state
 * lasts across Start, Stop and Close until resumed or reconfigured.
 * Returns 0; -1 for an unknown camera. */
QEL_SIM_API int qel_sim_pause(int camera);
QEL_SIM_API int qel_sim_resume(int camera);

/* Sets the frame number of the last frame, so that the next one carries
 * `last` + 1 (wrapping from 0x0FFFFFFF to 1); Start sets it to 0.  Returns 0;
 * -1 for an unknown camera or a value above 0x0FFFFFFF. */
QEL_SIM_API int qel_sim_set_frame_number(int camera, uint32_t last);

/* Frames delivered since the configuration (every region's frame counts
 * once, whatever the number of kinds it went to), counted after its
 * callbacks returned; -1 for an unknown camera. */
QEL_SIM_API int64_t qel_sim_frames_delivered(int camera);

/* 1 while a frame of the camera is being delivered (a callback may be
 * running), 0 otherwise, -1 for an unknown camera. */
QEL_SIM_API int qel_sim_delivering(int camera);

/* Waits until qel_sim_frames_delivered(camera) >= count or timeout_ms
 * milliseconds have passed.  Returns 0 when reached; -1 on time-out, for an
 * unknown camera, or when called from a frame callback of that camera. */
QEL_SIM_API int qel_sim_wait_frames(int camera, int64_t count, int timeout_ms);

#ifdef __cplusplus
}
#endif

#endif /* QEL_SIM_H */
