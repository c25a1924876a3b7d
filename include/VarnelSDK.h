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

/* ---- Status codes ------------------------------------------------------- */
#define VARNEL_OK 0
/* no open camera at the index; a device property the operation needs cannot be
   read; Init: the USB I/O library cannot be loaded; GetName: cache empty */
#define VARNEL_ERR_NOT_OPEN (-1)
/* an argument is out of range or not allowed in the present state */
#define VARNEL_ERR_ARGUMENT (-2)
/* the estimated size of a recording is not below the free space of the volume */
#define VARNEL_ERR_DISK_SPACE (-3)
/* already open, started or recording; live-view window class not registered */
#define VARNEL_ERR_BUSY (-4)
/* the live-view window cannot be created */
#define VARNEL_ERR_WINDOW_CREATE (-5)
/* the processing thread cannot be created */
#define VARNEL_ERR_THREAD (-6)
/* the live-view window cannot be closed or destroyed */
#define VARNEL_ERR_WINDOW_DESTROY (-7)
/* not allowed for the selected region; parameter 27 out of range */
#define VARNEL_ERR_REGION (-8)
/* the Direct3D renderer cannot be set up */
#define VARNEL_ERR_RENDERER (-12)
/* Open while the USB I/O library is not loaded; a recording's thread, buffer,
   frame rate or file cannot be obtained; window rectangle not obtainable */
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
 * processing thread writes the file with a later frame).  Stop or close the
 * camera from the application's own thread.
 */
typedef int32_t(VARNEL_API* FrameCallback)(void* pixels, uint32_t frameValue, void* context);

/* ---- Library ---------------------------------------------------------------- */
/* Binds the USB I/O library (once per process) and returns the number of
   cameras it finds (>= 0), or -1 when the library is missing (after a message
   box "Error: QEL_USB_CMO.dll is missing!"). A later call tries the load again. */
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
/* mode 0: callback called directly from the delivery; mode 1: through the
   processing path, for regions whose callback is enabled.  0, -1, -2. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetCallback(int32_t camera, int32_t mode,
                                                       FrameCallback function, void* context);
/* window: where the live view draws (null: the kit's own window); display:
   show region 0; callback: enable region 0's callback. */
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
/* value 0 none, 1 halve, 2 quarter; kind 0 or 1 (binning or skipping). */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetBinSkip(int32_t camera, int32_t value, int32_t kind);
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetBinSkip(int32_t camera, int32_t* value, int32_t kind);
/* list: three int32. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_GetBinSkipList(int32_t camera, int32_t kind,
                                                          int32_t* count, int32_t* list);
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
   bottom) of the image one to one. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SetDisplayMode(int32_t camera, int32_t mode,
                                                          int32_t left, int32_t top,
                                                          int32_t right, int32_t bottom);

/* ---- Files -------------------------------------------------------------------- */
/* Saves the next frame of the selected region; the last three characters of
   the name choose the format: "bmp", "tif" or "jpg" (any letter case).
   0, -1, -2 (also for a name longer than VARNEL_MAX_PATH), -8. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SaveToFile(int32_t camera, const char* fileName);
/* Records the selected region into an uncompressed AVI file for `seconds`.
   Returns 0 for an index that is not open. */
VARNEL_EXPORT int32_t VARNEL_API VarnelSDK_SaveAvi(int32_t camera, const char* fileName,
                                                   int32_t reserved, int32_t seconds);

#ifdef __cplusplus
}
#endif

#endif /* VARNEL_SDK_H */
