// camera [FILE_PREFIX]: the C++ interface: opens camera 0, sets the sensor mode
// and the exposure, counts frames in a lambda, takes one frame as a copy, saves
// a TIFF snapshot (16-bit samples stay 16-bit in it) and records a one-second
// AVI file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <stdexcept>
#include <thread>

#include "varnel/varnel.hpp"

int main(int argc, char** argv) {
  const std::string prefix = argc > 1 ? argv[1] : "camera";
  try {
    varnel::Camera camera(0);
    camera.set_mode(1);  // 640 x 480: small files
    std::printf("camera 0: %s, serial %s, %dx%d\n", camera.name().c_str(),
                camera.serial().c_str(), camera.size().first, camera.size().second);
    const varnel::ExposureRangeMs range = camera.exposure_range_ms();
    camera.set_exposure_ms(std::min(10.0, range.maximum));
    std::printf("exposure %.3g ms (%.3g to %.3g)\n", camera.exposure_ms(), range.minimum,
                range.maximum);

    std::atomic<long> frames{0};
    camera.start([&](const varnel::FrameView& frame) {
      // On the camera library's thread; `frame` is valid during the call only.
      if (frame.width > 0) frames.fetch_add(1);
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::optional<varnel::Frame> copy = camera.wait_frame(std::chrono::seconds(2));
    if (!copy) throw std::runtime_error("no frame within 2 s");
    std::printf("%ld frames in a second; frame %u: %dx%d, %d channels of %d bytes, stride %d\n",
                frames.load(), copy->number, copy->width, copy->height, copy->channels(),
                copy->bytes_per_sample(), copy->stride());

    camera.snapshot(prefix + ".tif");  // returns once the file is written
    const varnel::RecordResult record = camera.record(prefix + ".avi", 1);
    camera.stop();
    std::printf("saved %s.tif; recorded %s: %lld frames, %lld bytes%s\n", prefix.c_str(),
                record.path.c_str(), static_cast<long long>(record.frames),
                static_cast<long long>(record.bytes),
                record.size_limit ? " (cut short: the volume is full or takes no larger file)" : "");
    return 0;
  } catch (const varnel::Error& error) {
    std::fprintf(stderr, "camera: %s\n", error.what());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "camera: %s\n", error.what());
    return 1;
  }
}
