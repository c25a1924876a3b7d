// VarnelSDK_GetCamParameterRange over every identifier of the range table, for
// each kind of model, with the capability reads each row makes (and what a
// failed read means for the row).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "params/open_camera.h"

namespace {

using paramtest::OpenCameraTest;

// ExpectField tests only the expected value against this sentinel, so it belongs in a Row and
// never in the queried record. A field whose true value was 0x7A7A7A7A could not be expressed in
// the tables.
constexpr int32_t kAny = 0x7A7A7A7A;  // field not compared
// The value of a 32-bit field after memset with the byte 0x5A, the same in either byte order.
// Reading it back means the query did not write the field, so this constant and the memset byte in
// the tests have to change together.
constexpr int32_t kFilled = 0x5A5A5A5A;

// One expected answer. The tables fill it by position, so the field order is part of their format,
// with the default ahead of the two limits: {3, 0, 5, 0, 0, 64, 29, 141, {111}} means status 0,
// available 5, default 64, range 29 to 141 and one read of property 111.
struct Row {
  // Passed to the query, and also the key by which RowsOf matches a changed row to its base row.
  int32_t id;
  // 0 when the lookup succeeds; the tables use -1 for a row whose required capability read fails.
  int32_t status;
  // The available field is compared as a number, not as true or false: row 1 expects 7 and row 25
  // expects 9 on the base camera.
  int32_t available, autoCapable, onePush, defaultValue, minimum, maximum;
  // Compared as a whole vector, so an extra, missing, repeated or reordered read fails the row. An
  // empty list demands that the query causes no device traffic.
  std::vector<int32_t> reads;  // properties read during the query, in order
};

// Colour SensorType 1, variant 0, firmware 0x010D (low byte above 12), with
// capability properties 117 = 7, 111 = 5, 75 = 3, 71 = 2, 89 = 9, 120 = 0.
const char* const kBaseCamera = "type=1,fw=0x010D,p117=7,p111=5,p75=3,p71=2,p89=9,p120=0";

// clang-format off
const std::vector<Row> kBaseRows = {
  // id  status avail auto push  def   min  max        reads
  {1,   0, 7, 0, 0, 128, 0, 255,          {117}},  // available is the capability value itself
  {2,   0, 7, 0, 0, 256, 0, 512,          {117}},
  {3,   0, 5, 0, 0, 64, 29, 141,          {111}},
  {4,   0, 1, 0, 0, 0, 0, 1,              {}},
  {5,   0, 1, 0, 0, 0, 0, 1,              {}},
  {6,   0, 1, 0, 1, 0, 0, 1,              {}},
  {7,   0, 1, 1, 0, 1561, 1, 1048575,     {}},
  {8,   0, 1, 0, 0, 58, 5, 128,           {}},
  {9,   0, 1, 0, 0, 128, 0, 512,          {}},
  {10,  0, 1, 0, 0, 128, 0, 512,          {}},
  {11,  0, 1, 0, 0, 128, 0, 512,          {}},
  {12,  0, 1, 1, 0, 288, 0, 511,          {}},
  {13,  0, 1, 0, 0, 9, 8, 95,             {}},
  {14,  0, 0, 0, 0, 0, 0, 1,              {}},
  {15,  0, 1, 0, 0, 36, 6, 48,            {}},
  {16,  0, 1, 0, 0, 0, 0, 4194,           {}},
  {17,  0, 1, 0, 0, 0, 0, 4194,           {}},
  {18,  0, 1, 0, 0, 0, 0, 4194,           {}},
  {19,  0, 1, 0, 0, 64, 0, 128,           {117}},
  {23,  0, 1, 0, 0, 2, 0, 2,              {}},
  {25,  0, 9, 1, 1, 144, 96, 255,         {80, 89}},
  {26,  0, 0, 0, 0, 0, 0, 0,              {}},
  {27,  0, 0, 0, 0, 1, 1, 1,              {}},
  {28,  0, 0, 0, 0, 0, 0, 255,            {}},
  {38,  0, 1, 0, 1, 0, 0, 1,              {}},
  {43,  0, 0, 0, 0, 0, 0, 0,              {}},
  {94,  0, 1, 0, 0, 0, 0, 1,              {}},
  {97,  0, 1, 0, 0, 0, 0, 1,              {}},
  {98,  0, 0, 0, 0, 0, 0, 0,              {}},
  {99,  0, 0, 0, 0, 0, 0, 0,              {}},
  {100, 0, 0, 0, 0, 0, 0, 0,              {}},
  {102, 0, 1, 0, 0, 0, 0, 7,              {}},
  {103, 0, 0, 0, 0, 0, 0, 7,              {}},
  {104, 0, 1, 0, 0, 0, 0, 7,              {}},
  {105, 0, 1, 0, 0, 0, 0, 1,              {}},
  {106, 0, 1, 0, 0, 128, 0, 256,          {75}},
  {107, 0, 1, 0, 0, 128, 0, 256,          {75}},
  {108, 0, 1, 0, 0, 128, 0, 256,          {75}},
  {109, 0, 1, 0, 0, 180, 0, 360,          {117, 75}},
  {110, 0, 1, 0, 0, 0, 0, 1,              {75}},
  {111, 0, 1, 0, 0, 1, 0, 1,              {}},
  {112, 0, 1, 0, 0, 2, 0, 2,              {75, 111}},
  {113, 0, 0, 0, 0, 0, 0, 1,              {120}},
  {115, 0, 1, 0, 0, 0, 0, 1,              {75}},
  {116, 0, 1, 0, 0, 0, 0, 1,              {71}},   // default 1 only when P(71) is exactly 1
  {117, 0, 1, 0, 0, 1, 0, 1,              {}},
  {118, 0, 0, 0, 0, 0, 0, 1,              {}},
  {119, 0, 0, 0, 0, 0, 0, 1,              {}},
  {120, 0, 0, 0, 0, 0, 0, 1,              {}},
  {121, 0, 1, 0, 0, 2, 0, 2,              {}},
  {122, 0, 1, 0, 0, 4095, 0, 4095,        {}},
  {125, 0, 0, 0, 0, 8, 8, 12,             {}},
  // Direct3D availability depends on the machine; see the parameter tests.
  {126, 0, kAny, 0, 0, 0, 0, 1,           {}},
  {127, 0, 0, 0, 0, 0, 0, 1,              {}},
  {128, 0, 1, 0, 0, 0, 0, 1,              {75}},
  {129, 0, 1, 0, 0, 64, 0, 128,           {75}},
  {130, 0, 1, 0, 0, 0, 0, 1,              {}},
  {131, 0, 0, 0, 0, 0, 0, static_cast<int32_t>(0xE0000011u), {}},
};
// clang-format on

struct ModelClass {
  // Becomes the last part of the test's name, so it must be unique in kClasses and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  const char* camera;
  // Each entry replaces the whole base row rather than single fields, so it has to repeat the
  // values that stay the same. An identifier absent from kBaseRows would be added.
  std::vector<Row> changes;  // rows that differ from kBaseRows
};

// A row whose required capability read failed: only the status is defined.
Row Refused(int32_t id, std::vector<int32_t> reads) {
  // The read list is still compared, so the failed attempt itself must appear in the log, and
  // nothing after it: parameter 109 normally reads 117 and then 75, but with 117 unreadable it has
  // to stop at {117}.
  return {id, -1, kAny, kAny, kAny, kAny, kAny, kAny, std::move(reads)};
}

// clang-format off
const ModelClass kClasses[] = {
  {"ColourVariant0", kBaseCamera, {}},
  {"Variant1", "type=1,variant=1,fw=0x100C,p117=7,p111=5,p75=3,p71=2,p89=9,p120=0", {
    {15,  0, 1, 0, 0, 96, 6, 96,          {}},
    {16,  0, 1, 0, 0, 0, 0, 4095,         {}},
    {17,  0, 1, 0, 0, 0, 0, 4095,         {}},
    {18,  0, 1, 0, 0, 0, 0, 4095,         {}},
    {25,  0, 0, 1, 1, 144, 96, 255,       {80}},  // only the low byte (0x0C) counts
    {120, 0, 1, 0, 0, 0, 0, 1,            {}},
    {127, 0, 1, 0, 0, 0, 0, 1,            {}},
  }},
  {"Monochrome", "type=8,fw=0x010D,p117=7,p111=5,p75=3,p71=1,p89=9,p120=0", {
    {6,   0, 0, 0, 1, 0, 0, 1,            {}},
    {9,   0, 0, 0, 0, 128, 0, 512,        {}},  // numbers filled, not available
    {10,  0, 0, 0, 0, 128, 0, 512,        {}},
    {11,  0, 0, 0, 0, 128, 0, 512,        {}},
    {12,  0, 1, 0, 0, 32, 0, 511,         {}},  // no automatic control on type 8
    {13,  0, 1, 0, 0, 9, 8, 63,           {}},
    {19,  0, 0, 0, 0, 64, 0, 128,         {117}},
    {38,  0, 0, 0, 1, 0, 0, 1,            {}},
    {106, 0, 0, 0, 0, 128, 0, 256,        {75}},
    {107, 0, 0, 0, 0, 128, 0, 256,        {75}},
    {108, 0, 0, 0, 0, 128, 0, 256,        {75}},
    {109, 0, 0, 0, 0, 180, 0, 360,        {117, 75}},
    {110, 0, 0, 0, 0, 0, 0, 1,            {75}},
    {112, 0, 0, 0, 0, 2, 0, 2,            {75, 111}},
    {113, 0, 1, 0, 0, 0, 0, 1,            {120}},
    {115, 0, 0, 0, 0, 0, 0, 1,            {75}},
    {116, 0, 0, 0, 0, 1, 0, 1,            {71}},
    {128, 0, 0, 0, 0, 0, 0, 1,            {75}},
    {129, 0, 0, 0, 0, 64, 0, 128,         {75}},
  }},
  {"SmallSensor", "type=5,fw=0x010D,p117=7,p111=5,p75=3,p71=2,p89=9,p120=0", {
    {7,   0, 1, 1, 0, 480, 2, 32767,      {}},
    {8,   0, 1, 0, 0, 58, 8, 64,          {}},
    {12,  0, 1, 1, 0, 255, 0, 255,        {}},
    {13,  0, 1, 0, 0, 8, 0, 48,           {}},
    {15,  0, 1, 0, 0, 38, 5, 40,          {}},
    {23,  0, 0, 0, 0, 2, 0, 2,            {}},
    {121, 0, 0, 0, 0, 2, 0, 2,            {}},
    {122, 0, 0, 0, 0, 4095, 0, 4095,      {}},
  }},
  {"RegionModel", "type=10,fw=0x010D,p117=7,p111=5,p75=3,p71=2,p89=9,p120=0", {
    {7,   0, 1, 1, 0, 512, 1, 65534,      {}},
    {12,  0, 1, 1, 0, 128, 0, 255,        {}},
    {13,  0, 1, 0, 0, 0, 0, 6,            {}},
    {15,  0, 1, 0, 0, 40, 6, 48,          {}},
    {26,  0, 1, 0, 0, 2, 0, 2,            {}},
    {27,  0, 1, 0, 0, 1, 0, 4,            {}},
    {28,  0, 1, 0, 0, 0, 0, 255,          {}},
    {43,  0, 1, 0, 0, 0, 0, 1,            {}},
  }},
  {"MultiRoiCapable", "type=1,multiroi=1,fw=0x010D,p117=7,p111=5,p75=3,p71=2,p89=9,p120=0", {
    {27,  0, 1, 0, 0, 1, 0, 5,            {}},
    {98,  0, 1, 0, 0, 25, 0, 255,         {}},
    {99,  0, 1, 0, 0, 200, 0, 4095,       {}},
    {100, 0, 1, 0, 0, 0, 0, 1,            {}},
  }},
  // Every capability read fails: the required ones fail the lookup, the others
  // count as 0 (75, 111, 71) or 1 (120).
  {"ColourCapabilitiesUnreadable",
   "type=1,fw=0x010D,fail.GetReg.117=-5,fail.GetReg.111=-5,fail.GetReg.75=-5,"
   "fail.GetReg.71=-5,fail.GetReg.89=-5,fail.GetReg.120=-5", {
    Refused(1, {117}),
    Refused(2, {117}),
    Refused(3, {111}),
    Refused(19, {117}),
    // The numbers of 25 are written before its capability read.
    {25,  -1, kAny, kAny, kAny, 144, 96, 255, {80, 89}},
    {106, 0, 0, 0, 0, 128, 0, 256,        {75}},
    {107, 0, 0, 0, 0, 128, 0, 256,        {75}},
    {108, 0, 0, 0, 0, 128, 0, 256,        {75}},
    Refused(109, {117}),
    {110, 0, 0, 0, 0, 0, 0, 1,            {75}},
    {112, 0, 0, 0, 0, 2, 0, 2,            {75, 111}},
    {113, 0, 0, 0, 0, 0, 0, 1,            {120}},
    {115, 0, 0, 0, 0, 0, 0, 1,            {75}},
    {116, 0, 0, 0, 0, 0, 0, 1,            {71}},
    {128, 0, 0, 0, 0, 0, 0, 1,            {75}},
    {129, 0, 0, 0, 0, 64, 0, 128,         {75}},
  }},
  {"MonochromeCapabilitiesUnreadable",
   "type=8,fw=0x010D,p111=5,p75=3,p71=1,p89=9,fail.GetReg.117=-5,fail.GetReg.120=-5", {
    {6,   0, 0, 0, 1, 0, 0, 1,            {}},
    {9,   0, 0, 0, 0, 128, 0, 512,        {}},
    {10,  0, 0, 0, 0, 128, 0, 512,        {}},
    {11,  0, 0, 0, 0, 128, 0, 512,        {}},
    {12,  0, 1, 0, 0, 32, 0, 511,         {}},
    {13,  0, 1, 0, 0, 9, 8, 63,           {}},
    Refused(1, {117}),
    Refused(2, {117}),
    Refused(19, {117}),  // required even where the colour flag alone decides
    {38,  0, 0, 0, 1, 0, 0, 1,            {}},
    {106, 0, 0, 0, 0, 128, 0, 256,        {75}},
    {107, 0, 0, 0, 0, 128, 0, 256,        {75}},
    {108, 0, 0, 0, 0, 128, 0, 256,        {75}},
    Refused(109, {117}),
    {110, 0, 0, 0, 0, 0, 0, 1,            {75}},
    {112, 0, 0, 0, 0, 2, 0, 2,            {75, 111}},
    {113, 0, 0, 0, 0, 0, 0, 1,            {120}},  // the failed read counts as 1
    {115, 0, 0, 0, 0, 0, 0, 1,            {75}},
    {116, 0, 0, 0, 0, 1, 0, 1,            {71}},
    {128, 0, 0, 0, 0, 0, 0, 1,            {75}},
    {129, 0, 0, 0, 0, 64, 0, 128,         {75}},
  }},
  // The firmware version cannot be read: parameter 25 is simply not available.
  {"FirmwareUnreadable", "type=1,fail.GetReg.80=-5,p117=7,p111=5,p75=3,p71=2,p89=9,p120=0", {
    {25,  0, 0, 1, 1, 144, 96, 255,       {80}},
  }},
};
// clang-format on

void PrintTo(const ModelClass& model, std::ostream* out) { *out << model.name; }

// Merges the base table with the model's changes, keyed by identifier. For Variant1, row 15 goes
// in with default 36 and range 6 to 48, then is overwritten with default 96 and range 6 to 96.
std::vector<Row> RowsOf(const ModelClass& model) {
  std::map<int32_t, Row> rows;
  for (const Row& row : kBaseRows) rows[row.id] = row;
  // Must come after the base rows, because the later assignment to the same key wins.
  for (const Row& row : model.changes) rows[row.id] = row;
  std::vector<Row> all;
  // The map iterates in ascending identifier order, so the queries run in that order wherever a
  // change stands in its table.
  for (auto& [id, row] : rows) all.push_back(row);
  return all;
}

// The properties of the GetReg lines of the log; every line must be a GetReg.
std::vector<int32_t> PropertiesRead(const std::vector<std::string>& log) {
  std::vector<int32_t> properties;
  for (const std::string& line : log) {
    int camera = -1;
    int property = -1;
    // sscanf returns how many numbers it converted, so "GetReg 0 117 ->" gives 2 and property 117,
    // while a line for another kind of call gives 0. Traffic for a camera other than 0 is refused
    // as well.
    if (std::sscanf(line.c_str(), "GetReg %d %d ->", &camera, &property) != 2 || camera != 0) {
      // Records a failure without leaving the function, so the remaining lines are still collected
      // and the caller can still compare the list.
      ADD_FAILURE() << "unexpected device traffic: " << line;
      continue;
    }
    properties.push_back(property);
  }
  return properties;
}

// WithParamInterface adds only the parameter access, because the fixture already brings the
// testing::Test base.
class RangeTable : public OpenCameraTest, public testing::WithParamInterface<ModelClass> {};

// The name goes into the message because EXPECT_EQ on its own would print just the words actual
// and expected for each field.
void ExpectField(const char* name, int32_t actual, int32_t expected) {
  if (expected != kAny) {
    EXPECT_EQ(actual, expected) << name;
  }
}

TEST_P(RangeTable, EveryIdentifier) {
  const ModelClass& model = GetParam();
  // One opened camera serves all the rows of the model, so the queries follow each other on the
  // same device state.
  Open(model.camera);
  for (const Row& row : RowsOf(model)) {
    SCOPED_TRACE("parameter " + std::to_string(row.id));
    CamParameterRange range;
    // Without the fill, a field the query forgot to write could match by chance, above all in rows
    // such as 26 where every expected number is 0.
    std::memset(&range, 0x5A, sizeof range);
    // Has to precede each query, or the reads of earlier rows would be counted as this row's.
    ClearLog();
    // The checks in this loop do not abort, so one wrong row does not hide the rest. The fields
    // are compared after a failed status too, since row 25 expects 144, 96 and 255 beside -1.
    EXPECT_EQ(VarnelSDK_GetCamParameterRange(0, row.id, &range), row.status);
    EXPECT_EQ(PropertiesRead(Log()), row.reads);
    ExpectField("available", range.available, row.available);
    ExpectField("autoCapable", range.autoCapable, row.autoCapable);
    ExpectField("onePushCapable", range.onePushCapable, row.onePush);
    ExpectField("defaultValue", range.defaultValue, row.defaultValue);
    ExpectField("minimum", range.minimum, row.minimum);
    ExpectField("maximum", range.maximum, row.maximum);
  }
}

// Makes one test for each entry of kClasses, named for example
// Models/RangeTable.EveryIdentifier/Variant1.
INSTANTIATE_TEST_SUITE_P(Models, RangeTable, testing::ValuesIn(kClasses),
                         [](const testing::TestParamInfo<ModelClass>& info) {
                           return std::string(info.param.name);
                         });

class RangeLookup : public OpenCameraTest {
 protected:
  void SetUp() override {
    // GoogleTest calls only the override, so the base fixture's preparation has to be invoked
    // here, before a camera is opened.
    OpenCameraTest::SetUp();
    Open(kBaseCamera);
  }
};

TEST_F(RangeLookup, IdentifiersWithoutARowLeaveTheRecordUntouched) {
  // Gaps inside the table (such as 20 to 22, 101 and 114), the neighbours of its two ends (0 and
  // 132), and negative values down to the smallest an int32_t holds.
  for (int32_t id : {0, 20, 21, 22, 24, 83, 84, 101, 114, 123, 124, 132, -1, INT32_MIN}) {
    SCOPED_TRACE("parameter " + std::to_string(id));
    CamParameterRange range;
    std::memset(&range, 0x5A, sizeof range);
    EXPECT_EQ(VarnelSDK_GetCamParameterRange(0, id, &range), -1);
    EXPECT_EQ(range.available, kFilled);
    EXPECT_EQ(range.autoCapable, kFilled);
    EXPECT_EQ(range.onePushCapable, kFilled);
    EXPECT_EQ(range.defaultValue, kFilled);
    EXPECT_EQ(range.minimum, kFilled);
    EXPECT_EQ(range.maximum, kFilled);
  }
  // The log is not cleared in this test, so one check covers all the queries above, and it also
  // relies on opening the camera leaving the log empty.
  EXPECT_TRUE(Log().empty());
}

TEST_F(RangeLookup, BadCameraOrRecord) {
  CamParameterRange range;
  std::memset(&range, 0x5A, sizeof range);
  // Parameter 7 has a row, so the camera number alone is the reason for each refusal.
  for (int32_t camera : {1, 9, 10, -1}) EXPECT_EQ(VarnelSDK_GetCamParameterRange(camera, 7, &range), -1);
  // A successful query of parameter 7 would have stored 1 here.
  EXPECT_EQ(range.minimum, kFilled);
  // Camera and identifier are both valid, so the missing record alone gives -2. Parameter 1
  // normally reads property 117, so the empty log below shows that the record is checked before
  // any capability is read.
  EXPECT_EQ(VarnelSDK_GetCamParameterRange(0, 1, nullptr), -2);
  EXPECT_TRUE(Log().empty()) << "a refused query does not reach the device";
}

TEST_F(RangeLookup, IndependentRegionsDecideTheRegionNumberFirst) {
  // Takes the place of the camera opened in SetUp with one that is both a region model and capable
  // of several regions, so two rules compete for parameter 27.
  Open("type=10,multiroi=1");
  CamParameterRange range{};
  ASSERT_EQ(VarnelSDK_GetCamParameterRange(0, 27, &range), 0);
  EXPECT_EQ(range.available, 1);
  EXPECT_EQ(range.minimum, 0);
  EXPECT_EQ(range.defaultValue, 1);
  // Only the maximum tells the two rules apart, because both give available 1, minimum 0 and
  // default 1.
  EXPECT_EQ(range.maximum, 5) << "not the region models' 4";
  ASSERT_EQ(VarnelSDK_GetCamParameterRange(0, 26, &range), 0);
  EXPECT_EQ(range.available, 1) << "the region-model rows still apply";
}

TEST_F(RangeLookup, CapabilityValuesAreReadAtEveryQuery) {
  CamParameterRange range{};
  ASSERT_EQ(VarnelSDK_GetCamParameterRange(0, 110, &range), 0);
  EXPECT_EQ(range.available, 1);
  // Changes property 75 from 3 to 0 while the camera stays open. A value remembered from opening
  // or from the first query would still report the parameter as available.
  ASSERT_EQ(qel_sim_set_prop(0, 75, 0), 0);
  ASSERT_EQ(VarnelSDK_GetCamParameterRange(0, 110, &range), 0);
  // The record still held 1 from the first query, so 0 can only come from the second one writing
  // it.
  EXPECT_EQ(range.available, 0);
}

}  // namespace
