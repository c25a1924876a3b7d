// What varnel grab, snap, record and live share: the arguments of a command
// that starts a camera, the open camera with its options applied, the frame
// counts of its callback, Ctrl-C, and the one-line status of a running
// command.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "camera_options.h"

namespace tool {

// A camera opened with its options.
struct RunCamera {
  int index = -1;
  CameraOptions options;
  const std::vector<RegionOption>& Regions() const { return options.regions; }
};

// How a command takes --seconds S.
enum class Seconds { kFraction, kWhole };

// Parses "N [positional...] [--seconds S] [flags] [camera options]" with N
// at args[0], `positional` arguments in all, finds and opens camera N and
// applies the options (regions 2-5 with `switches`).  *rest gets the
// positional arguments; *seconds the value of --seconds when given (else it is
// left); each of `flags` found sets its entry of *flagsGiven.  With
// `extensions` ("bmp tif jpg"), args[1] is a file name that must end in one of
// them (any letter case).  kExitOk, or the
// exit status after a message (usage, no kit, busy camera, refused option;
// the camera is then closed).
int OpenForRun(const char* command, std::vector<std::string> args, std::size_t positional,
               Seconds rule, const std::vector<const char*>& flags, std::vector<bool>* flagsGiven,
               const char* extensions, std::vector<std::string>* rest, double* seconds,
               const RegionSwitches& switches, RunCamera* camera);

// The frames the callback got since ResetCounts: all, and by the top four bits
// of their value (region number 1-5 with frame tags on, 15 for regions arriving
// together, 0 without tags).
void ResetCounts();
long FramesReceived();
// Frames of region `number` (regions arriving together all count as region 1's).
long RegionFrames(int number);
bool RegionsArriveTogether();

// Sets the callback of every region (tags on when regions were given) and
// starts the camera; kExitOk, or kExitFailure after a message (the camera is
// then closed).
int StartCounting(const RunCamera& camera, int32_t display);

// The image size of a region's frames (region 1 is selected again).
void RegionSize(int camera, int number, int32_t* width, int32_t* height);

// Ctrl-C (SIGINT) sets a flag instead of ending the process, from
// CatchInterrupt until ReleaseInterrupt.
void CatchInterrupt();
void ReleaseInterrupt();
bool Interrupted();

// A status line that stays on one line of an 80-column terminal: `text` cut or
// padded to 79 columns after a carriage return.
void PrintStatusLine(const std::string& text);

// A number that only grows: the largest value shown so far.
class Growing {
 public:
  long long Show(long long value) {
    if (value > shown_) shown_ = value;
    return shown_;
  }

 private:
  long long shown_ = 0;
};

}  // namespace tool
