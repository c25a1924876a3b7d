/*
 * VarnelSDK: software development kit of the Varnel family of USB industrial
 * cameras.
 *
 * The kit drives the camera maker's USB I/O library ("QEL_USB_CMO.dll", on
 * Linux "libQEL_USB_CMO.so"), which it loads by name at VarnelSDK_Init.  Every
 * function returns a signed 32-bit status: 0 for success, the negative codes
 * below, 1 for a few failures of system resources, and any other value passed
 * on unchanged from the USB I/O library entry point that failed.
 *
 * Cameras are addressed by a camera index from 0 to 9 (VARNEL_MAX_CAMERAS).
 * Every camera function answers VARNEL_ERR_NOT_OPEN for an index that is not
 * open, except where its comment says otherwise; an index outside 0 to 9 is
 * treated as not open.
 *
 * Threads: every function runs on the calling thread and may be called from
 * any thread.  Calls on different cameras are independent.  On one camera,
 * the functions that change its state -- Open, Close, Start, Stop, SetCallback,
 * SetResolution, SetResolutionParam, SetMode, SetBinSkip, SetTrigger,
 * SetCamParameter, SetDisplayMode, SaveAvi and GetName -- run one at a time:
 * a second one waits until the first has returned, and the other functions
 * wait for a change in progress, then run side by side.  A camera is never
 * released under a call: a call that waited for Close answers as for a camera
 * that is not open.  Frame callbacks run on the USB I/O library's delivery
 * threads (see FrameCallback); a function called from a frame callback never
 * waits for another thread's change of a camera: it answers VARNEL_ERR_BUSY
 * at once instead.
 *
 * Usable from C and C++.
 */
#ifndef VARNEL_SDK_H
#define VARNEL_SDK_H

#include <stdint.h>

#if defined(_WIN32) && defined(__i386__)
#define VARNEL_API __stdcall
#elif defined(_WIN32) && defined(_M_IX86)
#define VARNEL_API __stdcall
#else
#define VARNEL_API
#endif

#if defined(VARNEL_BUILDING_KIT)
#if defined(_WIN32)
#define VARNEL_EXPORT __declspec(dllexport)
#else
#define VARNEL_EXPORT __attribute__((visibility("default")))
#endif
#else
#define VARNEL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes -------------------------------------------------------
 * 0 is success.  The kit's own failures are the negative codes below and 1
 * (VARNEL_ERR_RESOURCE).  Any other code, nearly always positive, is the
 * result of the USB I/O library entry point that failed, passed on unchanged:
 * its meaning belongs to that library.  The virtual camera (the stand-in
 * library of this kit) answers these:
 *    2  no camera at this index            3  the camera is not open
 *    4  the camera is already open         5  a value out of range
 *    6  a null pointer                     7  already started
 *    8  a read-only property               9  not allowed from a frame callback
 *   10  out of memory or threads          16  the camera is in use by another
 *                                             process (Open; busy device)
 * varnel_status_text (at the end of this header) gives a short text for each.
 */
#define VARNEL_OK 0
/* no open camera at the index; a device property the operation needs cannot be
   read; Init: the USB I/O library cannot be loaded; GetName: cache empty;
   SaveToFile: the camera is not started or has no processing path (see
   VarnelSDK_SetCallback), or no frame was saved within the wait limit */
#define VARNEL_ERR_NOT_OPEN (-1)
/* an argument is out of range or not allowed in the present state (SetCamParameter:
   outside the range of GetCamParameterRange; SaveToFile/SaveAvi: a file name
   longer than VARNEL_MAX_PATH or with another extension); also what a call that
   would wait answers from inside a frame callback (see FrameCallback) */
#define VARNEL_ERR_ARGUMENT (-2)
/* the estimated size of a recording is not below the free space of the volume,
   or the volume filled up while recording, or the file reached the largest
   file the volume takes (parameter 24 reports it) */
#define VARNEL_ERR_DISK_SPACE (-3)
/* already open, started or recording; live-view window class not registered;
   a call from a frame callback while another thread changes the camera */
#define VARNEL_ERR_BUSY (-4)
/* the live-view window cannot be created (on Linux: no X display) */
#define VARNEL_ERR_WINDOW_CREATE (-5)
/* the processing thread cannot be created */
#define VARNEL_ERR_THREAD (-6)
/* the live-view window cannot be closed or destroyed */
#define VARNEL_ERR_WINDOW_DESTROY (-7)
/* not allowed for the selected region; parameter 27 out of range */
#define VARNEL_ERR_REGION (-8)
/* the Direct3D renderer cannot be set up */
#define VARNEL_ERR_RENDERER (-12)
/* Open while the USB I/O library is not loaded (before a successful Init); a
   recording's thread, buffer, frame rate or file cannot be obtained; window
   rectangle not obtainable */
#define VARNEL_ERR_RESOURCE 1

#define VARNEL_MAX_CAMERAS 10
/* Longest file name accepted by SaveToFile and SaveAvi, without terminator. */
#define VARNEL_MAX_PATH 259
/* Size of the name buffer of GetName; FW/FPGA version texts need 9 bytes. */
#define VARNEL_NAME_SIZE 14
#define VARNEL_VERSION_TEXT_SIZE 9

/* ---- Records -------------------------------------------------------------- */
typedef struct ResolutionRecord {
  int32_t active;  /* 1: apply the window below; other values: full frame */
  int32_t width;
  int32_t height;
  int32_t offsetX; /* first column of the window on the sensor */
  int32_t offsetY; /* first row of the window on the sensor */
} ResolutionRecord;

typedef struct ResolutionRange {
  int32_t minWidth; /* always 4 */
  int32_t maxWidth;
  int32_t minHeight; /* always 4 */
  int32_t maxHeight;
} ResolutionRange;

typedef struct CamParameterRange {
  int32_t available;
  int32_t autoCapable;
  int32_t onePushCapable;
  int32_t defaultValue;
  int32_t minimum; /* compared as unsigned 32-bit by SetCamParameter */
  int32_t maximum;
} CamParameterRange;

typedef struct ExposureRange {
  int32_t available;      /* always 1 */
  int32_t autoCapable;    /* always 1 */
  int32_t onePushCapable; /* always 0 */
  float defaultValue;     /* milliseconds */
  float minimum;
  float maximum;
} ExposureRange;

/* ---- Camera parameters ----------------------------------------------------
 * Identifiers of VarnelSDK_GetCamParameter, SetCamParameter and
 * GetCamParameterRange.  An identifier is the device property of the same
 * number, read and written through the USB I/O library unchanged, except 7,
 * 16-18, 24, 105 and 126, which the kit handles itself.  SetCamParameter
 * checks a value against the range that GetCamParameterRange reports
 * (minimum and maximum compared as unsigned 32-bit numbers; outside: -2, and
 * nothing is written) and writes an identifier without a range unchecked.
 * `available` is information only: no call refuses an identifier for it.
 *
 * Below, ranges read minimum/default/maximum; "colour" means available on
 * colour models only, "when N" available when device property N reads
 * nonzero; "types" are SensorType values (VARNEL_PARAM_SENSOR_TYPE), region
 * models types 9, 10, 28 and 29, independent-region models those whose
 * property 95 is 1.  Where the kit knows no role for an identifier, its
 * meaning belongs to the camera and its name carries the number.
 */
/* Parameters with a role in the kit */
#define VARNEL_PARAM_ONE_PUSH 6           /* 0/0/1, colour; SetParamOnePush(6) runs its one-push
                                             action */
#define VARNEL_PARAM_EXPOSURE_COUNT 7     /* exposure in device counts (24 bits), the model's
                                             range; SetExposure sets it in ms; automatic control */
#define VARNEL_PARAM_PIXEL_CLOCK 15       /* MHz, the model's range; part of the exposure time */
#define VARNEL_PARAM_TIME_1_MS 16         /* 16-18: times in ms, 0/0/4194 (device units 0/0/4095,
                                             unconverted, when VARNEL_PARAM_VARIANT is 1) */
#define VARNEL_PARAM_TIME_2_MS 17
#define VARNEL_PARAM_TIME_3_MS 18
#define VARNEL_PARAM_RECORDING_STATE 24   /* read only, no range: 1 while the selected region
                                             records, 0 once its file is finished, else the code
                                             that ended or refused the recording (1, -3) */
#define VARNEL_PARAM_REGION 27            /* selected region number: 0/1/5 on independent-region
                                             models, 0/1/4 on region models, else 1/1/1 (not
                                             available); outside: -8 */
#define VARNEL_PARAM_FRAME_TAG 105        /* 0/0/1: 1 tags frameValue with the region (bits
                                             28-31); kept by the kit, a read answers the device's
                                             105 */
#define VARNEL_PARAM_HIGH_BIT_DEPTH 120   /* 0/0/1: 1 for 16-bit samples from the next Start
                                             (frame layout below); `available` reports the
                                             variant flag */
#define VARNEL_PARAM_AUTO_EXPOSURE_LIMIT 122 /* 0/4095/4095, not on types 5, 6: longest exposure
                                                count of automatic exposure; SetExposureMaxAuto
                                                sets it in ms */
#define VARNEL_PARAM_RENDERER 126         /* 0/0/1: live-view renderer, 0 GDI-style, 1 Direct3D
                                             9Ex; available where Direct3D 9Ex exists (else a set
                                             is -1) */
/* Device facts the kit reads (no range; set through their own functions) */
#define VARNEL_PARAM_TRIGGER_MODE 29      /* trigger mode, 3 free running; set with SetTrigger */
#define VARNEL_PARAM_FPGA_VERSION 50      /* the word behind GetFGPAVersion */
#define VARNEL_PARAM_HIGH_BIT_DEPTH_COLOUR 55 /* 1: 16-bit frames carry three samples a pixel */
#define VARNEL_PARAM_RUNNING 56           /* 1 while acquisition runs */
#define VARNEL_PARAM_FIRMWARE_VERSION 80  /* the word behind GetFWVersion */
#define VARNEL_PARAM_BROKEN_FRAMES 81     /* as GetBrokenFrames */
#define VARNEL_PARAM_GOOD_FRAMES 82       /* as GetGoodFrames */
#define VARNEL_PARAM_SENSOR_TYPE 84       /* the model number (SensorType), read only */
#define VARNEL_PARAM_MULTI_ROI 95         /* 1: independent-region model */
#define VARNEL_PARAM_REGIONS_TOGETHER 96  /* 1: every region arrives in region 0's frames */
#define VARNEL_PARAM_VARIANT 119          /* model variant flag; 0/0/1, reported not available */
/* Parameters of the camera, passed through */
#define VARNEL_PARAM_DEVICE_1 1           /* 0/128/255, when 117 */
#define VARNEL_PARAM_DEVICE_2 2           /* 0/256/512, when 117 */
#define VARNEL_PARAM_DEVICE_3 3           /* 29/64/141, when 111 */
#define VARNEL_PARAM_DEVICE_4 4           /* 0/0/1 */
#define VARNEL_PARAM_DEVICE_5 5           /* 0/0/1 */
#define VARNEL_PARAM_DEVICE_8 8           /* 5/58/128; 8/58/64 on types 5, 6 */
#define VARNEL_PARAM_DEVICE_9 9           /* 9-11: one range of the model, colour */
#define VARNEL_PARAM_DEVICE_10 10
#define VARNEL_PARAM_DEVICE_11 11
#define VARNEL_PARAM_DEVICE_12 12         /* the model's range; automatic control, not types 4, 8 */
#define VARNEL_PARAM_DEVICE_13 13         /* the model's range */
#define VARNEL_PARAM_DEVICE_14 14         /* 0/0/1, reported not available */
#define VARNEL_PARAM_DEVICE_19 19         /* 0/64/128, colour when 117 */
#define VARNEL_PARAM_DEVICE_23 23         /* 0/2/2, not types 5, 6 */
#define VARNEL_PARAM_DEVICE_25 25         /* 96/144/255, when the firmware's low byte is above 12
                                             and 89; automatic control and one-push */
#define VARNEL_PARAM_DEVICE_26 26         /* 0/2/2 on region models, else 0/0/0 (not available) */
#define VARNEL_PARAM_DEVICE_28 28         /* 0/0/255, region models */
#define VARNEL_PARAM_DEVICE_38 38         /* 0/0/1, colour */
#define VARNEL_PARAM_DEVICE_43 43         /* 0/0/1, region models */
#define VARNEL_PARAM_DEVICE_94 94         /* 0/0/1 */
#define VARNEL_PARAM_DEVICE_97 97         /* 0/0/1 */
#define VARNEL_PARAM_DEVICE_98 98         /* 0/25/255, independent-region models */
#define VARNEL_PARAM_DEVICE_99 99         /* 0/200/4095, independent-region models */
#define VARNEL_PARAM_DEVICE_100 100       /* 0/0/1, independent-region models */
#define VARNEL_PARAM_DEVICE_102 102       /* 0/0/7 */
#define VARNEL_PARAM_DEVICE_103 103       /* 0/0/7, reported not available */
#define VARNEL_PARAM_DEVICE_104 104       /* 0/0/7 */
#define VARNEL_PARAM_DEVICE_106 106       /* 106-108: 0/128/256, colour when 75 */
#define VARNEL_PARAM_DEVICE_107 107
#define VARNEL_PARAM_DEVICE_108 108
#define VARNEL_PARAM_DEVICE_109 109       /* 0/180/360, colour when 117 and 75 */
#define VARNEL_PARAM_DEVICE_110 110       /* 110, 115, 128: 0/0/1, colour when 75 */
#define VARNEL_PARAM_DEVICE_111 111       /* 0/1/1 */
#define VARNEL_PARAM_DEVICE_112 112       /* 0/2/2, colour when 75 and 111 */
#define VARNEL_PARAM_DEVICE_113 113       /* 0/0/1, monochrome when 120 reads 0 */
#define VARNEL_PARAM_DEVICE_115 115
#define VARNEL_PARAM_DEVICE_116 116       /* 0/0/1 (default 1 when 71 is 1), colour when 71 */
#define VARNEL_PARAM_DEVICE_117 117       /* 0/1/1 */
#define VARNEL_PARAM_DEVICE_118 118       /* 0/0/1, reported not available */
#define VARNEL_PARAM_DEVICE_121 121       /* 0/2/2, not types 5, 6 */
#define VARNEL_PARAM_DEVICE_125 125       /* 8/8/12, reported not available */
#define VARNEL_PARAM_DEVICE_127 127       /* 0/0/1, available with the variant flag */
#define VARNEL_PARAM_DEVICE_128 128
#define VARNEL_PARAM_DEVICE_129 129       /* 0/64/128, colour when 75 */
#define VARNEL_PARAM_DEVICE_130 130       /* 0/0/1 */
#define VARNEL_PARAM_DEVICE_131 131       /* 0/0/0xE0000011, reported not available */

/* Every name above, for tables: VARNEL_PARAM_NAMES(X) calls X(NAME) for each
   VARNEL_PARAM_NAME, in the order above. */
#define VARNEL_PARAM_NAMES(X)                                                              \
  X(ONE_PUSH) X(EXPOSURE_COUNT) X(PIXEL_CLOCK) X(TIME_1_MS) X(TIME_2_MS) X(TIME_3_MS)     \
  X(RECORDING_STATE) X(REGION) X(FRAME_TAG) X(HIGH_BIT_DEPTH) X(AUTO_EXPOSURE_LIMIT)      \
  X(RENDERER) X(TRIGGER_MODE) X(FPGA_VERSION) X(HIGH_BIT_DEPTH_COLOUR) X(RUNNING)         \
  X(FIRMWARE_VERSION) X(BROKEN_FRAMES) X(GOOD_FRAMES) X(SENSOR_TYPE) X(MULTI_ROI)         \
  X(REGIONS_TOGETHER) X(VARIANT) X(DEVICE_1) X(DEVICE_2) X(DEVICE_3) X(DEVICE_4)          \
  X(DEVICE_5) X(DEVICE_8) X(DEVICE_9) X(DEVICE_10) X(DEVICE_11) X(DEVICE_12) X(DEVICE_13) \
  X(DEVICE_14) X(DEVICE_19) X(DEVICE_23) X(DEVICE_25) X(DEVICE_26) X(DEVICE_28)           \
  X(DEVICE_38) X(DEVICE_43) X(DEVICE_94) X(DEVICE_97) X(DEVICE_98) X(DEVICE_99)           \
  X(DEVICE_100) X(DEVICE_102) X(DEVICE_103) X(DEVICE_104) X(DEVICE_106) X(DEVICE_107)     \
  X(DEVICE_108) X(DEVICE_109) X(DEVICE_110) X(DEVICE_111) X(DEVICE_112) X(DEVICE_113)     \
  X(DEVICE_115) X(DEVICE_116) X(DEVICE_117) X(DEVICE_118) X(DEVICE_121) X(DEVICE_125)     \
  X(DEVICE_127) X(DEVICE_128) X(DEVICE_129) X(DEVICE_130) X(DEVICE_131)

/*
 * The application's frame callback.  Runs on the USB I/O library's delivery
 * thread, synchronously, once per frame of a region whose callback is enabled
 * (callback mode 0: every frame from the delivery itself; mode 1: frames that
 * also go to the processing path, for regions whose callback is enabled).
 * pixels: width x height pixels of blue, green, red (16-bit little-endian
 * samples on 16-bit colour cameras), top row first, no row padding.  The
 * pointer is valid only until the callback returns: the USB I/O library
 * refills its buffers, so copy what must outlive the call.  frameValue: the
 * frame number (bits 0-27), with the region tag in bits 28-31 when parameter
 * 105 is 1; 0 means the delivery carries no image.  The result is ignored.
 *
 * It must return quickly.  Every function may be called from it, but those
 * that would wait for the camera's own callbacks or threads answer at once
 * instead: Start, Stop, Close, SetResolution, SetResolutionParam, SetMode,
 * SetBinSkip and SaveAvi return VARNEL_ERR_ARGUMENT (-2) without doing
 * anything; SaveToFile records the request and returns 0 without waiting (the
 * frame of the callback that asked, or a later one, never an earlier one, is
 * taken for it and written by the camera's snapshot writer thread).  Stop or
 * close the camera from the application's own thread.
 *
 * Callback modes (VarnelSDK_SetCallback; 1 after Open) and what each allows,
 * as chosen with the `display` argument of VarnelSDK_Start:
 *
 *   mode 1, any display   The processing path runs: a processing thread takes
 *                         every frame for the live view, recordings (SaveAvi)
 *                         and snapshots (SaveToFile).  The callback gets the
 *                         frames of the regions whose callback is enabled
 *                         (Start's `callback` for region 0).
 *   mode 0, display on    The processing path runs as in mode 1; the callback
 *                         gets every frame from the delivery (its raw form,
 *                         see the layout below) when Start's `callback` is
 *                         nonzero.
 *   mode 0, display 0     No processing path: the callback gets every frame
 *                         straight from the delivery, with the least delay;
 *                         nothing is shown, SaveToFile answers
 *                         VARNEL_ERR_NOT_OPEN (-1), and SaveAvi answers 0 but
 *                         its file receives no frame.
 *
 * So snapshots and recordings need callback mode 1 or display on.
 *
 * Frame layout: rows top to bottom, no padding, so the stride is width x
 * bytes per pixel; the size is VarnelSDK_GetSize's (on region models the
 * region's own window).  It depends on the camera's sample depth, read at
 * Start from device properties 120 (VARNEL_PARAM_HIGH_BIT_DEPTH: 1 for 16-bit
 * samples, a setting of the camera that takes effect at the next Start) and
 * 55 (VARNEL_PARAM_HIGH_BIT_DEPTH_COLOUR: 16-bit samples in colour):
 *
 *   camera (120, 55)        to the callback                  snapshot files
 *   8-bit (0, any)          B, G, R: 3 bytes a pixel         BMP, JPEG; TIFF 24-bit RGB
 *   16-bit colour (1, 1)    B, G, R: 3 samples of 16 bits    TIFF 48-bit RGB;
 *                           (6 bytes a pixel)                BMP, JPEG of the upper bytes
 *   16-bit mono (1, 0)      B, G, R: 3 bytes a pixel (the    TIFF 16-bit grey; BMP,
 *                           8-bit form); with mode 0 and     JPEG of the 8-bit frame
 *                           display on: one 16-bit sample
 *                           (2 bytes a pixel)
 *
 * 16-bit samples are little-endian.  Monochrome models deliver B = G = R.
 * AVI recordings always hold 24-bit frames (the 8-bit form: the upper bytes of
 * 16-bit colour samples).  JPEG files are 3-component, quality 75.
 */
typedef int32_t(VARNEL_API* FrameCallback)(void* pixels, uint32_t frameValue, void* context);

/* ---- Library ---------------------------------------------------------------- */
/* Binds the USB I/O library (once per process) and returns the number of
   cameras it finds (>= 0), or -1 when the library is missing (after a message
   box "Error: QEL_USB_CMO.dll is missing!"). A later call tries the load again.
   Once it has bound the USB I/O library, the kit stays loaded until the
   process ends: unloading it (dlclose, FreeLibrary) does nothing, so cameras
   left started keep running safely. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Init(void);
/* kind 0: the USB I/O library's version text and its status (-1 before Init);
   kind 1: "1.0.3.2" and 0; other kinds: "error" and VARNEL_ERR_ARGUMENT.
   text must hold at least 9 bytes. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetVersion(int32_t kind, char* text);

/* ---- Camera, identification (device) -------------------------------------- */
/* 0; 1 before a successful Init; -4 already open; a device code. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Open(int32_t camera);
/* Stops a started camera, closes it; returns the device's close code. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Close(int32_t camera);
/* 1 when open with a nonzero model number, else 0. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_IsOpen(int32_t camera);
/* name: at least 14 bytes.  Works on cameras that are not open. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetName(int32_t camera, char* name);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetSerialNum(int32_t camera, char* text);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetFWVersion(int32_t camera, char* text);
/* (sic) FPGA version; the name is part of the interface. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetFGPAVersion(int32_t camera, char* text);
/* Passed to the USB I/O library for any index, open or not (-1 before Init). */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetBrokenFrames(int32_t camera, int32_t* count);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetGoodFrames(int32_t camera, int32_t* count);
/* Both arguments go to the USB I/O library unchanged; the virtual camera
   takes (int32_t* count, int32_t* framesPerSecond[16]). */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetFrateList(int32_t camera, void* first, void* second);

/* ---- Acquisition ------------------------------------------------------------ */
/* mode 0: callback called directly from the delivery; mode 1 (after Open):
   through the processing path, for regions whose callback is enabled.
   Snapshots and recordings need the processing path: mode 1, or display on
   at Start (see "Callback modes" at FrameCallback).  On region models the
   callback and context go to the selected region's slot.  0, -1, -2. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetCallback(int32_t camera, int32_t mode,
                                                       FrameCallback function, void* context);
/* window: where the live view draws (null: the kit's own window); display:
   show region 0; callback: enable region 0's callback.  With callback mode 0
   and display 0 the camera runs without the processing path: no snapshot and
   no recording is served then.  0, -1, -2, -4, -5, -6, 1, -3 (a recording
   asked for before Start), or a USB I/O library code. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Start(int32_t camera, void* window, int32_t display,
                                                 int32_t callback);
/* Synchronous: when it returns, no callback of the camera runs any more. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_Stop(int32_t camera);
/* 1 when open and started, else 0. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_IsStarted(int32_t camera);

/* ---- Sensor geometry and modes --------------------------------------------- */
/* A window of the sensor (active 1) or the full frame (other values); a started
   camera is stopped and started again when the image size changes. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetResolution(int32_t camera,
                                                         const ResolutionRecord* record);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetResolution(int32_t camera, ResolutionRecord* record);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetResolutionRange(int32_t camera,
                                                              ResolutionRange* range);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetSize(int32_t camera, int32_t* width,
                                                   int32_t* height);
/* Returns 0 for an index that is not open. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetResolutionParam(int32_t camera, void* window,
                                                              int32_t display, int32_t callback);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetMode(int32_t camera, int32_t mode);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetMode(int32_t camera, int32_t* mode);
/* Both arguments go to the USB I/O library unchanged; the virtual camera
   takes (int32_t* count, int32_t* modes[10]). */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetModeList(int32_t camera, void* first, void* second);
/* value 0 none, 1 halve, 2 quarter; kind 0 or 1 (binning or skipping).  A
   reduction the device refuses answers the device's code and is not in force. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetBinSkip(int32_t camera, int32_t value, int32_t kind);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetBinSkip(int32_t camera, int32_t* value, int32_t kind);
/* list: three int32. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetBinSkipList(int32_t camera, int32_t kind,
                                                          int32_t* count, int32_t* list);
/* Trigger mode 3 is free running (the mode after Open); in the others a frame
   comes per trigger.  Modes 0-3 on every model, 4 and 5 on types 1, 2, 8, 11
   and 12 (with their firmware); on those, 0, 2, 4 and 5 only from mode 3
   (else -2).  Mode 1 is written to the device but not remembered: GetTrigger
   and the kit's snapshot wait keep the mode set before.  -2, -1, or a device
   code. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetTrigger(int32_t camera, int32_t mode);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetTrigger(int32_t camera, int32_t* mode);

/* ---- Parameters ------------------------------------------------------------- */
/* Availability, automatic and one-push ability, default, minimum and maximum of
   a parameter.  -1: not open, no such parameter, or a capability read failed. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetCamParameterRange(int32_t camera, int32_t parameter,
                                                                CamParameterRange* range);
/* Most parameters are device properties of the same number; 7 is the exposure
   count, 16-18 are in milliseconds, 24 the recording state of the selected
   region, 105 the frame tag switch, 126 the live-view renderer.  A device code
   on failure. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetCamParameter(int32_t camera, int32_t parameter,
                                                           int32_t* value);
/* Checks the value (as unsigned) against the range: -2 outside (-8 for the
   region number 27); -1 when a device write fails. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetCamParameter(int32_t camera, int32_t parameter,
                                                           int32_t value);
/* Exposure in milliseconds through the model's timing formula; setting a time
   whose count is outside the range answers -2 and changes nothing. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposure(int32_t camera, float* milliseconds);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetExposure(int32_t camera, float milliseconds);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposureRange(int32_t camera, ExposureRange* range);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposureMaxAuto(int32_t camera, float* milliseconds);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetExposureMaxAuto(int32_t camera, float milliseconds);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetExposureRangeMaxAuto(int32_t camera,
                                                                   ExposureRange* range);
/* Automatic control of parameters 7, 12 and 25; one-push of 6 and 25.  -1 for
   any other parameter, or a model that has no automatic control of it. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetParamAuto(int32_t camera, int32_t parameter,
                                                        int32_t* mode);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetParamAuto(int32_t camera, int32_t parameter,
                                                        int32_t mode);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetParamAutoDef(int32_t camera, int32_t parameter);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetParamOnePush(int32_t camera, int32_t parameter);

/* ---- Live view -------------------------------------------------------------- */
/* mode 0 one to one, 1 stretched to the window, 2 part (left, top, right,
   bottom) of the image one to one.  -2 for another mode, and for a part whose
   right is left of its left or bottom above its top, or whose width or height
   (right - left, bottom - top) is above 2147483647. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetDisplayMode(int32_t camera, int32_t mode,
                                                          int32_t left, int32_t top,
                                                          int32_t right, int32_t bottom);

/* ---- Files -------------------------------------------------------------------- */
/* Saves the next frame of the selected region; the last three characters of
   the name choose the format: "bmp", "tif" or "jpg" (any letter case).  Needs
   a started camera with the processing path (callback mode 1, or display
   on): otherwise -1.  In trigger mode 3 (free running) it returns once the
   file is written (-1 when it could not be written within the wait limit);
   in the other trigger modes it returns 0 at once and the file is written
   with the next frame.  0, -1, -2 (also for a name longer than
   VARNEL_MAX_PATH), -8. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SaveToFile(int32_t camera, const char* fileName);
/* Records the selected region into an uncompressed AVI file (24-bit frames)
   for `seconds`, on a thread of its own: it returns once the file is open,
   and the recording runs on.  Frames come from the processing path (callback
   mode 1, or display on); without it the file is finished at once with no
   frame.  On a camera that is not started the recording begins with the next
   Start.  It ends after `seconds`, at Stop or Close, or when the volume cuts
   it short: when it fills, or when the next frame would pass the largest file
   the volume takes (4 GiB - 1 on FAT) — the file is finished there, complete,
   and parameter 24 reads -3.  Past 2 GiB the file goes on in OpenDML (AVI 2.0)
   parts; a recording that ends within 2 GiB is a plain AVI file.  Parameter
   24 (VARNEL_PARAM_RECORDING_STATE) reads 1 while it runs and 0 once the file
   is finished.  0, -1, -2 (seconds below 1, a name
   without "avi" or too long), -3, -4 (already recording), -8, 1; 0 for an
   index that is not open. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SaveAvi(int32_t camera, const char* fileName,
                                                   int32_t reserved, int32_t seconds);

/* ---- Status texts ------------------------------------------------------------ */
/* A short English text for a status code of this kit, for messages; never
   null.  Positive codes other than 1 come from the USB I/O library: their
   texts are those of the virtual camera.  Not an export: compiled into the
   caller. */
static inline const char* varnel_status_text(int code) {
  switch (code) {
    case VARNEL_OK: return "success";
    case VARNEL_ERR_NOT_OPEN:
      return "camera not open, not started or without the processing path, or a device read "
             "failed";
    case VARNEL_ERR_ARGUMENT: return "argument out of range or not allowed now";
    case VARNEL_ERR_DISK_SPACE: return "not enough free space on the volume";
    case VARNEL_ERR_BUSY:
      return "busy: already open, started or recording, or changed by another thread";
    case VARNEL_ERR_WINDOW_CREATE: return "the live-view window cannot be created";
    case VARNEL_ERR_THREAD: return "the processing thread cannot be created";
    case VARNEL_ERR_WINDOW_DESTROY: return "the live-view window cannot be closed";
    case VARNEL_ERR_REGION: return "not allowed for the selected region";
    case VARNEL_ERR_RENDERER: return "the renderer cannot be set up";
    case VARNEL_ERR_RESOURCE:
      return "camera library not loaded, or a thread, buffer, frame rate or file unavailable";
    case 2: return "camera library: no camera at this index";
    case 3: return "camera library: the camera is not open";
    case 4: return "camera library: the camera is already open";
    case 5: return "camera library: value out of range";
    case 6: return "camera library: null pointer";
    case 7: return "camera library: already started";
    case 8: return "camera library: read-only property";
    case 9: return "camera library: not allowed from a frame callback";
    case 10: return "camera library: out of memory or threads";
    case 16: return "camera library: the camera is in use by another process";
    default: return code > 0 ? "camera library error" : "unknown status code";
  }
}

#ifdef __cplusplus
}
#endif

#endif /* VARNEL_SDK_H */
