// varnel::Camera's life, its errors, and parameters by name with their ranges.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cpp_api_fixture.h"
#include "qel_sim.h"

namespace cppapitest {
namespace {

using varnel::Camera;
using varnel::Error;
using varnel::Param;

class CameraTest : public CppApiTest {};

// The code an expression throws as varnel::Error, or a note that it threw
// nothing (or something else).
template <typename Body>
int ThrownCode(Body&& body, std::string* message = nullptr) {
  // Only varnel::Error is caught here, so 12345 comes back when the body ends normally, and
  // another type of exception passes on to the caller.
  try {
    body();
  } catch (const Error& error) {
    if (message != nullptr) *message = error.what();
    return error.code();
  }
  return 12345;
}

TEST_F(CameraTest, EveryCodeOfTheHeaderHasItsOwnText) {
  const int codes[] = {VARNEL_OK,          VARNEL_ERR_NOT_OPEN,      VARNEL_ERR_ARGUMENT,
                       VARNEL_ERR_DISK_SPACE, VARNEL_ERR_BUSY,       VARNEL_ERR_WINDOW_CREATE,
                       VARNEL_ERR_THREAD,  VARNEL_ERR_WINDOW_DESTROY, VARNEL_ERR_REGION,
                       VARNEL_ERR_RENDERER, VARNEL_ERR_RESOURCE,     QEL_SIM_E_NO_CAMERA,
                       QEL_SIM_E_NOT_OPEN, QEL_SIM_E_OPEN,           QEL_SIM_E_ARGUMENT,
                       QEL_SIM_E_NULL,     QEL_SIM_E_RUNNING,        QEL_SIM_E_READ_ONLY,
                       QEL_SIM_E_CALLBACK, QEL_SIM_E_RESOURCES};
  std::set<std::string> texts;
  for (int code : codes) {
    const std::string text = varnel::status_text(code);
    EXPECT_FALSE(text.empty()) << code;
    // insert() reports false in `second` when the text is already in the set, which is how two
    // codes with one text are found.
    EXPECT_TRUE(texts.insert(text).second) << code << " shares its text: " << text;
  }
  // Codes without a text of their own fall back by sign: 77 counts as the camera library's, -77 as
  // an unknown one.
  EXPECT_EQ(varnel::status_text(77), "camera library error");
  EXPECT_EQ(varnel::status_text(-77), "unknown status code");
  // what() is put together from the action, the status text and the number, here -4 for
  // VARNEL_ERR_BUSY.
  const Error error("open camera 3", VARNEL_ERR_BUSY);
  EXPECT_EQ(error.code(), VARNEL_ERR_BUSY);
  EXPECT_EQ(std::string(error.what()),
            "open camera 3: " + varnel::status_text(VARNEL_ERR_BUSY) + " (code -4)");
}

TEST_F(CameraTest, OpenFailuresThrowTheLibrarysCodeAndLeaveNothingOpen) {
  Configure("type=1");
  std::string message;
  // One camera is configured, so index 4 fails with the camera library's code, while index 12
  // below gets the kit's own VARNEL_ERR_NOT_OPEN.
  EXPECT_EQ(ThrownCode([] { Camera camera(4); }, &message), QEL_SIM_E_NO_CAMERA);
  EXPECT_NE(message.find("open camera 4"), std::string::npos) << message;
  EXPECT_NE(message.find("no camera at this index"), std::string::npos) << message;
  EXPECT_EQ(ThrownCode([] { Camera camera(12); }), VARNEL_ERR_NOT_OPEN);
  {
    // The block ends the life of `first`, so the check after it sees what its destructor did.
    Camera first(0);
    // The constructor of `again` throws, so its destructor never runs; the failure itself must not
    // close the camera that `first` still owns.
    EXPECT_EQ(ThrownCode([] { Camera again(0); }), VARNEL_ERR_BUSY);
    EXPECT_EQ(VarnelSDK_IsOpen(0), 1) << "the failed second open closed nothing";
  }
  EXPECT_EQ(VarnelSDK_IsOpen(0), 0);
}

TEST_F(CameraTest, TheCameraListAndTheIdentityComeFromTheKit) {
  Configure("type=1,name=Left,serial=S-1;type=4,name=Right,serial=S-2");
  // (Names of cameras that are not open come from the name cache that every
  // process of the kit shares, which other tests fill meanwhile: a name, or
  // none with the kit's code for an empty entry.)
  const std::vector<varnel::CameraInfo> list = varnel::cameras();
  ASSERT_EQ(list.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(list[i].index, i);
    // Either there is a name and status 0, or no name and a status that says why; both at once
    // would be a mistake.
    EXPECT_EQ(list[i].name.empty(), list[i].name_status != 0);
    if (list[i].name_status != 0) {
      EXPECT_EQ(list[i].name_status, VARNEL_ERR_NOT_OPEN);
    }
  }
  EXPECT_EQ(varnel::version(), "1.0.3.2");
  EXPECT_EQ(varnel::library_version(), "sim-1.00");
  Camera camera(1);
  EXPECT_EQ(camera.name(), "Right");
  EXPECT_EQ(camera.serial(), "S-2");
  EXPECT_EQ(camera.sensor_type(), 4);
  EXPECT_FALSE(camera.colour());
  // The high byte 1 is written as two digits, 0.1, and the low byte 8 follows as the third part.
  EXPECT_EQ(camera.firmware_version(), "0.1.8");  // word 0x0108
  // No mode was set, so this is the full image in which a type 4 camera opens.
  EXPECT_EQ(camera.size(), std::make_pair(1280, 1024));
}

TEST_F(CameraTest, AMovedCameraStaysOpenAndTheLastOwnerClosesIt) {
  Configure("type=1;type=1");
  {
    Camera a(0);
    // Ownership passes to b, so the end of a's life must not close camera 0.
    Camera b(std::move(a));
    EXPECT_EQ(b.index(), 0);
    EXPECT_EQ(VarnelSDK_IsOpen(0), 1);
    Camera c(1);
    c = std::move(b);  // c's camera 1 is closed, camera 0 moves on
    EXPECT_EQ(VarnelSDK_IsOpen(1), 0);
    EXPECT_EQ(VarnelSDK_IsOpen(0), 1);
    EXPECT_EQ(c.index(), 0);
    // Started on purpose: the destructor at the end of the block then has a running camera to stop
    // before it closes it.
    c.start();
    EXPECT_TRUE(c.started());
  }
  EXPECT_EQ(VarnelSDK_IsOpen(0), 0) << "the destructor stops and closes";
  Camera again(0);
  // An explicit close() comes before the destructor, which later runs on a camera that is already
  // closed.
  again.close();
  EXPECT_EQ(VarnelSDK_IsOpen(0), 0);
}

TEST_F(CameraTest, EveryParameterWithARangeHasAName) {
  // Models of every kind of range row: colour, monochrome, dual-region,
  // independent regions, the variant.
  for (const char* cameras : {"type=1", "type=4", "type=10", "type=1,multiroi=1", "type=2,variant=1"}) {
    SCOPED_TRACE(cameras);
    Configure(cameras);
    Camera camera(0);
    // The scan begins below zero and runs past DEVICE_131, so a range at an id that no one named
    // is found as well.
    for (int32_t id = -1; id <= 140; ++id) {
      CamParameterRange range{};
      // A nonzero status means that the kit has no range row for this id. A row whose `available`
      // is 0 still counts and needs a name.
      if (VarnelSDK_GetCamParameterRange(0, id, &range) != 0) continue;
      // param_name() answers the number as text for an id it does not know, so a result equal to
      // that text means the name is missing.
      EXPECT_NE(varnel::param_name(static_cast<Param>(id)), std::to_string(id))
          << "parameter " << id << " has a range but no name";
    }
  }
}

TEST_F(CameraTest, ParameterNamesAreUniqueAndFoundInAnyLetterCase) {
  std::set<std::string> names;
  std::set<int32_t> ids;
  for (const varnel::ParamName& entry : varnel::parameters()) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_TRUE(ids.insert(static_cast<int32_t>(entry.id)).second) << entry.name;
    // Looking up the name and then the id must lead back to the same entry, in both directions.
    EXPECT_EQ(varnel::find_param(entry.name), entry.id);
    EXPECT_EQ(varnel::param_name(entry.id), entry.name);
  }
  EXPECT_EQ(varnel::find_param("Exposure_Count"), Param::EXPOSURE_COUNT);
  // Only whole names match: "exposure" is just the beginning of exposure_count and finds nothing,
  // and neither does an empty name.
  EXPECT_EQ(varnel::find_param("exposure"), std::nullopt);
  EXPECT_EQ(varnel::find_param(""), std::nullopt);
  // These values are the ids handed to the kit, so renumbering the enum would address other
  // parameters.
  EXPECT_EQ(static_cast<int32_t>(Param::HIGH_BIT_DEPTH), 120);
  EXPECT_EQ(static_cast<int32_t>(Param::DEVICE_131), 131);
}

TEST_F(CameraTest, ParametersByNameCheckTheirRangeAndNameItWhenRefused) {
  Configure("type=1");
  Camera camera(0);
  const varnel::Range clock = camera.range("pixel_clock");
  EXPECT_TRUE(clock.available);
  EXPECT_TRUE(clock.contains(clock.default_value));
  // The bounds are inclusive: the maximum itself is accepted here, and maximum + 1 is refused in
  // the first case below.
  camera.set("pixel_clock", static_cast<int32_t>(clock.maximum));
  EXPECT_EQ(camera.get(Param::PIXEL_CLOCK), static_cast<int32_t>(clock.maximum));

  // Each value lies outside its parameter's range. The -1 is refused as a very large unsigned
  // number, and a bad region has a code of its own instead of VARNEL_ERR_ARGUMENT.
  struct Case {
    Param id;
    int32_t value;
    int code;
  } cases[] = {{Param::PIXEL_CLOCK, static_cast<int32_t>(clock.maximum) + 1, VARNEL_ERR_ARGUMENT},
               {Param::PIXEL_CLOCK, -1, VARNEL_ERR_ARGUMENT},  // 4294967295 unsigned
               {Param::DEVICE_1, 256, VARNEL_ERR_ARGUMENT},
               {Param::REGION, 9, VARNEL_ERR_REGION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(varnel::param_name(c.id) + " = " + std::to_string(c.value));
    const int32_t before = camera.get(c.id);
    // Emptied after the read of `before`, so the log searched below holds only what the refused
    // set() and the calls after it caused.
    ClearLog();
    std::string message;
    EXPECT_EQ(ThrownCode([&] { camera.set(c.id, c.value); }, &message), c.code);
    const varnel::Range r = camera.range(c.id);
    EXPECT_NE(message.find("allowed " + std::to_string(r.minimum) + " to " +
                           std::to_string(r.maximum)),
              std::string::npos)
        << message;
    EXPECT_TRUE(LogMatching({"SetReg 0 " + std::to_string(static_cast<int32_t>(c.id))}).empty())
        << "nothing written";
    // Read back from the camera as a second proof, besides the empty log, that the old value
    // stands.
    EXPECT_EQ(camera.get(c.id), before);
  }
  // An unknown name is refused with the same code as a value out of range.
  EXPECT_EQ(ThrownCode([&] { camera.get("no_such_parameter"); }), VARNEL_ERR_ARGUMENT);
}

TEST_F(CameraTest, ExposureIsSetInMillisecondsAndARefusalNamesTheRange) {
  Configure("type=1");
  Camera camera(0);
  const varnel::ExposureRangeMs range = camera.exposure_range_ms();
  ASSERT_LT(range.minimum, range.maximum);
  camera.set_exposure_ms(20.0);
  // The exposure is held as a whole count, so the milliseconds read back can differ a little from
  // those asked for.
  EXPECT_NEAR(camera.exposure_ms(), 20.0, 0.1);
  std::string message;
  // Ten times the maximum is refused, not cut down to the maximum; the check at the end would
  // otherwise no longer read 20 ms.
  EXPECT_EQ(ThrownCode([&] { camera.set_exposure_ms(range.maximum * 10); }, &message),
            VARNEL_ERR_ARGUMENT);
  EXPECT_NE(message.find("allowed"), std::string::npos) << message;
  EXPECT_NEAR(camera.exposure_ms(), 20.0, 0.1) << "unchanged";
}

}  // namespace
}  // namespace cppapitest
