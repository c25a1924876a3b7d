/*
 * Answers one question per call: which minimum, default, maximum and capability flags a parameter
 * identifier has on a given camera. The answers sit in a constant table whose cells are small
 * rules rather than plain numbers, and LookupParameterRange finds the row and lets a short-lived
 * Query turn its six rules into values. A rule may draw on the row's own numbers, the catalogue
 * ranges, the camera's identity, a Direct3D probe or live device properties. Property reads are
 * remembered inside the Query only, so the next lookup asks the device again. Rules that can fail
 * the lookup sit in the availability column, which is evaluated last.
 */
#include "params/parameter_ranges.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "device/library_facts.h"
#include "device/camera_device.h"
#include "sensor/model_catalogue.h"
#include "usbio/properties.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

// ---- How a field of a row gets its value ------------------------------------

// What a failed capability read means for the row.
enum class OnFailure : uint8_t {
  kRequired,  // the lookup fails with -1
  kZero,      // the read counts as 0
  kOne,       // the read counts as 1
};

// One condition of an all-of rule.
struct Term {
  // kColourFlag takes its value from the catalogue ranges and needs no device traffic; kProperty
  // goes through Query::Read and may therefore fail.
  enum class Subject : uint8_t { kColourFlag, kProperty } subject;
  enum class Test : uint8_t { kNonzero, kZero, kEqualsOne } test;
  int32_t property;  // for kProperty
  OnFailure onFailure;
};

// The property 0 and kRequired are fillers here: Holds consults neither for a colour term, so this
// term can never fail the lookup.
constexpr Term ColourSet() {
  return {Term::Subject::kColourFlag, Term::Test::kNonzero, 0, OnFailure::kRequired};
}
constexpr Term ColourClear() {
  return {Term::Subject::kColourFlag, Term::Test::kZero, 0, OnFailure::kRequired};
}
constexpr Term PropertySet(int32_t property, OnFailure onFailure) {
  return {Term::Subject::kProperty, Term::Test::kNonzero, property, onFailure};
}
// The fallback decides which way a failed read tips the test. Row 113 uses kOne: a failed read
// counts as 1, the zero test does not hold, and the parameter is reported as not available. With
// kZero the same failure would satisfy the term.
constexpr Term PropertyClear(int32_t property, OnFailure onFailure) {
  return {Term::Subject::kProperty, Term::Test::kZero, property, onFailure};
}
// Stricter than PropertySet: a property value of 2 passes the nonzero test but not this one. Row
// 116 uses both on property 71, so on a camera with the colour flag set a value of 2 gives
// available 1 with default 0, while a value of 1 gives 1 for both.
constexpr Term PropertyIsOne(int32_t property, OnFailure onFailure) {
  return {Term::Subject::kProperty, Term::Test::kEqualsOne, property, onFailure};
}

// Selects the branch of Query::Evaluate and with it the meaning of a, b, c and terms. A new
// enumerator needs its own case there; without one, Evaluate returns false and every lookup of a
// row using it ends in -1.
enum class Source : uint8_t {
  kFixed,          // a
  kCatalogue,      // catalogue range `range`, field `field`
  kSmallSensor,    // a for SensorType 5 and 6, else b
  kRegionModel,    // a for SensorType 9, 10, 28, 29, else b
  kMultiRoi,       // a when multiRoiCapable is 1, else b
  kVariantZero,    // a when variantFlag is 0, else b
  kNoAuto12Model,  // a for SensorType 4, 8, 11, 12, else b
  kRegionKind,     // a when multiRoiCapable is 1, else b for region models, else c
  kVariantFlag,    // the value of variantFlag
  kDirect3D,       // 1 when the extended Direct3D 9 interface exists
  kColourFlag,     // availability flag of parameters 6 and 38
  kGroupFlag,      // availability flag of parameters 9, 10 and 11
  kProperty,       // the value of terms[0].property as read
  kAllOf,          // 1 when every term holds, else 0 (every term is evaluated)
  kFirmwareAbove,  // when the low byte of terms[0].property is above a: the value
                   // of terms[1].property; otherwise (or when the first read fails) 0
};

// Each enumerator needs a case in Query::CatalogueValue, because the pointer chosen there starts
// as null and is dereferenced without a check.
enum class CatalogueRange : uint8_t { kExposure, kParam12, kParam13, kPixelClock, kParam9to11 };
enum class RangeField : uint8_t { kMinimum, kDefault, kMaximum };

// One table cell. Only the members that its source names are looked at; the others keep their
// defaults and have no effect, so a Fixed value still carries kExposure and kMinimum without
// reading the catalogue.
struct Value {
  Source source = Source::kFixed;
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
  CatalogueRange range = CatalogueRange::kExposure;
  RangeField field = RangeField::kMinimum;
  std::array<Term, 3> terms{};
  int32_t termCount = 0;
};

constexpr Value Fixed(int32_t v) { return {Source::kFixed, v}; }
// The first number belongs to the condition as the Source enumerator words it, which can be a
// negative one: kVariantZero picks 4194 when the flag is 0 and 4095 otherwise, and kNoAuto12Model
// picks 0 for the listed sensor types and 1 for the rest.
constexpr Value Choice(Source source, int32_t whenTrue, int32_t otherwise) {
  return {source, whenTrue, otherwise};
}
constexpr Value Cat(CatalogueRange range, RangeField field) {
  Value v{Source::kCatalogue};
  v.range = range;
  v.field = field;
  return v;
}
constexpr Value Of(Source source) { return {source}; }
// The independent-region case is tested first, so a camera that meets both conditions takes the
// first number. In row 27 the maximum is thus 5, 4 or 1, and the last group gets the range 1 to 1
// together with available 0.
constexpr Value RegionKind(int32_t multiRoi, int32_t regionModel, int32_t other) {
  return {Source::kRegionKind, multiRoi, regionModel, other};
}
// Borrows PropertySet only to carry the property number and the failure policy; its nonzero test
// is never applied. The field receives the raw value, so a property that reads 3 gives available
// 3, not 1.
constexpr Value Property(int32_t property, OnFailure onFailure) {
  Value v{Source::kProperty};
  v.terms[0] = PropertySet(property, onFailure);
  v.termCount = 1;
  return v;
}
// Holds up to three terms, the size of the terms array. The table is constexpr, so a fourth term
// is an index out of bounds during constant evaluation and stops the build instead of corrupting
// memory at run time.
constexpr Value AllOf(std::initializer_list<Term> terms) {
  Value v{Source::kAllOf};
  for (const Term& term : terms) v.terms[static_cast<std::size_t>(v.termCount++)] = term;
  return v;
}
// The position of the terms matters: Evaluate reads terms[0] as the version and terms[1] as the
// result. The version falls back to 0, which is not above the threshold, while a failed read of
// the second property fails the lookup.
constexpr Value FirmwareAbove(int32_t firmwareProperty, int32_t lowByteAbove, int32_t property) {
  Value v{Source::kFirmwareAbove, lowByteAbove};
  v.terms[0] = PropertySet(firmwareProperty, OnFailure::kZero);
  v.terms[1] = PropertySet(property, OnFailure::kRequired);
  v.termCount = 2;
  return v;
}

// Rows are filled by position, so the member order must match the table's columns. It is not the
// order of evaluation: LookupParameterRange computes available after the automatic and one-push
// fields.
struct Row {
  std::array<int32_t, 3> ids;  // unused places are 0 (no row has identifier 0)
  Value minimum;
  Value defaultValue;
  Value maximum;
  Value available;
  Value autoCapable;
  Value onePushCapable;
};

// Capability properties read during a query.  Their meaning belongs to the
// device; the kit only tests them.
constexpr int32_t kPropCaps71 = 71;
constexpr int32_t kPropCaps75 = 75;
constexpr int32_t kPropFirmware = usbio::prop::kFirmwareVersion;  // low byte compared for 25
constexpr int32_t kPropCaps89 = 89;
constexpr int32_t kPropCaps111 = 111;
constexpr int32_t kPropCaps117 = 117;
constexpr int32_t kPropHighBitDepth = usbio::prop::kHighBitDepth;

constexpr auto kReq = OnFailure::kRequired;
constexpr auto kZeroIfFailed = OnFailure::kZero;
constexpr auto kOneIfFailed = OnFailure::kOne;
constexpr auto kSmall = Source::kSmallSensor;
constexpr auto kRegionModel = Source::kRegionModel;
constexpr auto kMulti = Source::kMultiRoi;

constexpr RangeField kMin = RangeField::kMinimum;
constexpr RangeField kDef = RangeField::kDefault;
constexpr RangeField kMax = RangeField::kMaximum;

// clang-format off
constexpr Row kRangeTable[] = {
  // ids            minimum        default        maximum                available                                   auto      one-push
  {{1},            Fixed(0),      Fixed(128),    Fixed(255),            Property(kPropCaps117, kReq),               Fixed(0), Fixed(0)},
  {{2},            Fixed(0),      Fixed(256),    Fixed(512),            Property(kPropCaps117, kReq),               Fixed(0), Fixed(0)},
  {{3},            Fixed(29),     Fixed(64),     Fixed(141),            Property(kPropCaps111, kReq),               Fixed(0), Fixed(0)},
  {{4, 5, 97},     Fixed(0),      Fixed(0),      Fixed(1),              Fixed(1),                                   Fixed(0), Fixed(0)},
  {{6, 38},        Fixed(0),      Fixed(0),      Fixed(1),              Of(Source::kColourFlag),                    Fixed(0), Fixed(1)},
  {{7},            Cat(CatalogueRange::kExposure, kMin), Cat(CatalogueRange::kExposure, kDef),
                   Cat(CatalogueRange::kExposure, kMax), Fixed(1),                                                  Fixed(1), Fixed(0)},
  {{8},            Choice(kSmall, 8, 5), Fixed(58), Choice(kSmall, 64, 128), Fixed(1),                             Fixed(0), Fixed(0)},
  {{9, 10, 11},    Cat(CatalogueRange::kParam9to11, kMin), Cat(CatalogueRange::kParam9to11, kDef),
                   Cat(CatalogueRange::kParam9to11, kMax), Of(Source::kGroupFlag),                                  Fixed(0), Fixed(0)},
  {{12},           Cat(CatalogueRange::kParam12, kMin), Cat(CatalogueRange::kParam12, kDef),
                   Cat(CatalogueRange::kParam12, kMax), Fixed(1),                           Choice(Source::kNoAuto12Model, 0, 1), Fixed(0)},
  {{13},           Cat(CatalogueRange::kParam13, kMin), Cat(CatalogueRange::kParam13, kDef),
                   Cat(CatalogueRange::kParam13, kMax), Fixed(1),                                                   Fixed(0), Fixed(0)},
  {{14},           Fixed(0),      Fixed(0),      Fixed(1),              Fixed(0),                                   Fixed(0), Fixed(0)},
  {{15},           Cat(CatalogueRange::kPixelClock, kMin), Cat(CatalogueRange::kPixelClock, kDef),
                   Cat(CatalogueRange::kPixelClock, kMax), Fixed(1),                                                Fixed(0), Fixed(0)},
  // 4194 = 65535 units of 64 us in milliseconds, rounded; the variant models
  // take the device's own number.
  {{16, 17, 18},   Fixed(0),      Fixed(0),      Choice(Source::kVariantZero, 4194, 4095), Fixed(1),                Fixed(0), Fixed(0)},
  {{19},           Fixed(0),      Fixed(64),     Fixed(128),            AllOf({ColourSet(), PropertySet(kPropCaps117, kReq)}), Fixed(0), Fixed(0)},
  {{23},           Fixed(0),      Fixed(2),      Fixed(2),              Choice(kSmall, 0, 1),                       Fixed(0), Fixed(0)},
  {{25},           Fixed(96),     Fixed(144),    Fixed(255),            FirmwareAbove(kPropFirmware, 12, kPropCaps89), Fixed(1), Fixed(1)},
  {{26},           Fixed(0),      Choice(kRegionModel, 2, 0), Choice(kRegionModel, 2, 0), Choice(kRegionModel, 1, 0), Fixed(0), Fixed(0)},
  {{27},           RegionKind(0, 0, 1), Fixed(1), RegionKind(5, 4, 1),  RegionKind(1, 1, 0),                        Fixed(0), Fixed(0)},
  {{28},           Fixed(0),      Fixed(0),      Fixed(255),            Choice(kRegionModel, 1, 0),                 Fixed(0), Fixed(0)},
  {{43},           Fixed(0),      Fixed(0),      Choice(kRegionModel, 1, 0), Choice(kRegionModel, 1, 0),            Fixed(0), Fixed(0)},
  {{94, 130},      Fixed(0),      Fixed(0),      Fixed(1),              Fixed(1),                                   Fixed(0), Fixed(0)},
  {{98},           Fixed(0),      Choice(kMulti, 25, 0),  Choice(kMulti, 255, 0),  Choice(kMulti, 1, 0),            Fixed(0), Fixed(0)},
  {{99},           Fixed(0),      Choice(kMulti, 200, 0), Choice(kMulti, 4095, 0), Choice(kMulti, 1, 0),            Fixed(0), Fixed(0)},
  {{100},          Fixed(0),      Fixed(0),      Choice(kMulti, 1, 0),  Choice(kMulti, 1, 0),                       Fixed(0), Fixed(0)},
  {{102, 104},     Fixed(0),      Fixed(0),      Fixed(7),              Fixed(1),                                   Fixed(0), Fixed(0)},
  {{103},          Fixed(0),      Fixed(0),      Fixed(7),              Fixed(0),                                   Fixed(0), Fixed(0)},
  {{105},          Fixed(0),      Fixed(0),      Fixed(1),              Fixed(1),                                   Fixed(0), Fixed(0)},
  {{106, 107, 108}, Fixed(0),     Fixed(128),    Fixed(256),            AllOf({ColourSet(), PropertySet(kPropCaps75, kZeroIfFailed)}), Fixed(0), Fixed(0)},
  {{109},          Fixed(0),      Fixed(180),    Fixed(360),            AllOf({ColourSet(), PropertySet(kPropCaps117, kReq),
                                                                               PropertySet(kPropCaps75, kZeroIfFailed)}), Fixed(0), Fixed(0)},
  {{110, 115, 128}, Fixed(0),     Fixed(0),      Fixed(1),              AllOf({ColourSet(), PropertySet(kPropCaps75, kZeroIfFailed)}), Fixed(0), Fixed(0)},
  {{111, 117},     Fixed(0),      Fixed(1),      Fixed(1),              Fixed(1),                                   Fixed(0), Fixed(0)},
  {{112},          Fixed(0),      Fixed(2),      Fixed(2),              AllOf({ColourSet(), PropertySet(kPropCaps75, kZeroIfFailed),
                                                                               PropertySet(kPropCaps111, kZeroIfFailed)}), Fixed(0), Fixed(0)},
  {{113},          Fixed(0),      Fixed(0),      Fixed(1),              AllOf({ColourClear(), PropertyClear(kPropHighBitDepth, kOneIfFailed)}), Fixed(0), Fixed(0)},
  {{116},          Fixed(0),      AllOf({PropertyIsOne(kPropCaps71, kZeroIfFailed)}), Fixed(1),
                                                                        AllOf({ColourSet(), PropertySet(kPropCaps71, kZeroIfFailed)}), Fixed(0), Fixed(0)},
  {{118, 119},     Fixed(0),      Fixed(0),      Fixed(1),              Fixed(0),                                   Fixed(0), Fixed(0)},
  {{120, 127},     Fixed(0),      Fixed(0),      Fixed(1),              Of(Source::kVariantFlag),                   Fixed(0), Fixed(0)},
  {{121},          Fixed(0),      Fixed(2),      Fixed(2),              Choice(kSmall, 0, 1),                       Fixed(0), Fixed(0)},
  {{122},          Fixed(0),      Fixed(4095),   Fixed(4095),           Choice(kSmall, 0, 1),                       Fixed(0), Fixed(0)},
  {{125},          Fixed(8),      Fixed(8),      Fixed(12),             Fixed(0),                                   Fixed(0), Fixed(0)},
  {{126},          Fixed(0),      Fixed(0),      Fixed(1),              Of(Source::kDirect3D),                      Fixed(0), Fixed(0)},
  {{129},          Fixed(0),      Fixed(64),     Fixed(128),            AllOf({ColourSet(), PropertySet(kPropCaps75, kZeroIfFailed)}), Fixed(0), Fixed(0)},
  // The maximum is a bit pattern; the parameter is reported as not available.
  {{131},          Fixed(0),      Fixed(0),      Fixed(static_cast<int32_t>(0xE0000011u)), Fixed(0),               Fixed(0), Fixed(0)},
};
// clang-format on

const Row* FindRow(int32_t id) {
  // Unused places in ids hold 0, so without this check identifier 0 would match the very first
  // row, whose ids are 1, 0, 0.
  if (id == 0) return nullptr;
  // The first row that lists the identifier wins; a second row for the same number would never be
  // reached.
  for (const Row& row : kRangeTable) {
    if (std::find(row.ids.begin(), row.ids.end(), id) != row.ids.end()) return &row;
  }
  return nullptr;
}


// One query: the record, its catalogue ranges, and the capability properties
// read so far (each is read at most once per query, when first needed).
class Query {
 public:
  // Both arguments are kept as references and must outlive the query. Use one Query for one
  // lookup, since values already read are not refreshed.
  Query(const CameraDevice& device, const CatalogueRanges& ranges)
      : device_(device), ranges_(ranges) {}

  // False when a required read failed.
  bool Evaluate(const Value& v, int32_t* out) {
    switch (v.source) {
      case Source::kFixed:
        *out = v.a;
        return true;
      case Source::kCatalogue:
        *out = CatalogueValue(v.range, v.field);
        return true;
      case Source::kSmallSensor:
        *out = device_.identity.SmallSensor() ? v.a : v.b;
        return true;
      case Source::kRegionModel:
        *out = device_.identity.DualRegion() ? v.a : v.b;
        return true;
      case Source::kMultiRoi:
        *out = device_.identity.multiRoiCapable == 1 ? v.a : v.b;
        return true;
      case Source::kVariantZero:
        *out = device_.identity.variantFlag == 0 ? v.a : v.b;
        return true;
      case Source::kNoAuto12Model: {
        const int32_t t = device_.identity.sensorType;
        *out = (t == 4 || t == 8 || t == 11 || t == 12) ? v.a : v.b;
        return true;
      }
      case Source::kRegionKind:
        *out = device_.identity.IndependentRegions() ? v.a : device_.identity.DualRegion() ? v.b : v.c;
        return true;
      case Source::kVariantFlag:
        *out = device_.identity.variantFlag;
        return true;
      case Source::kDirect3D:
        *out = Direct3DAvailable() ? 1 : 0;
        return true;
      case Source::kColourFlag:
        *out = ranges_.available6and38;
        return true;
      case Source::kGroupFlag:
        *out = ranges_.available9to11;
        return true;
      case Source::kProperty:
        return Read(v.terms[0].property, v.terms[0].onFailure, out);
      // There is no early exit once a term is false. In row 19 a failed read of property 117
      // therefore fails the lookup even on a camera whose colour flag is 0, where the result would
      // otherwise have been 0.
      case Source::kAllOf: {
        bool all = true;
        for (int32_t i = 0; i < v.termCount; ++i) {
          bool holds = false;
          if (!Holds(v.terms[static_cast<std::size_t>(i)], &holds)) return false;
          all = all && holds;
        }
        *out = all ? 1 : 0;
        return true;
      }
      case Source::kFirmwareAbove: {
        int32_t firmware = 0;
        // The result can be ignored because FirmwareAbove gives this term the kZero fallback, with
        // which Read always succeeds.
        Read(v.terms[0].property, v.terms[0].onFailure, &firmware);
        // Only the low byte counts and the comparison is strict. With the threshold 12, a value of
        // 0x020C has low byte 12 and yields 0 without a second read, while 0x010D has low byte 13
        // and goes on to read the other property. The threshold must not be negative, since the
        // cast would turn it into a huge number.
        if ((static_cast<uint32_t>(firmware) & 0xFFu) <= static_cast<uint32_t>(v.a)) {
          *out = 0;
          return true;
        }
        return Read(v.terms[1].property, v.terms[1].onFailure, out);
      }
    }
    return false;
  }

 private:
  int32_t CatalogueValue(CatalogueRange range, RangeField field) const {
    const ParamRange* r = nullptr;
    switch (range) {
      case CatalogueRange::kExposure: r = &ranges_.exposure; break;
      case CatalogueRange::kParam12: r = &ranges_.param12; break;
      case CatalogueRange::kParam13: r = &ranges_.param13; break;
      case CatalogueRange::kPixelClock: r = &ranges_.pixelClock; break;
      case CatalogueRange::kParam9to11: r = &ranges_.param9to11; break;
    }
    switch (field) {
      case RangeField::kMinimum: return r->minimum;
      case RangeField::kDefault: return r->defaultValue;
      case RangeField::kMaximum: return r->maximum;
    }
    return 0;
  }

  // The return value and the output answer different questions: false means a required read failed
  // and the lookup must stop, whereas a term that is simply not met returns true with *holds set
  // to false.
  bool Holds(const Term& term, bool* holds) {
    int32_t value = 0;
    if (term.subject == Term::Subject::kColourFlag) {
      value = ranges_.available6and38;
    } else if (!Read(term.property, term.onFailure, &value)) {
      return false;
    }
    switch (term.test) {
      case Term::Test::kNonzero: *holds = value != 0; break;
      case Term::Test::kZero: *holds = value == 0; break;
      case Term::Test::kEqualsOne: *holds = value == 1; break;
    }
    return true;
  }

  // The value of a capability property, read once per query; a failed read
  // gives the row's fallback, or false when the row requires the value.
  bool Read(int32_t property, OnFailure onFailure, int32_t* out) {
    Entry* entry = nullptr;
    for (int32_t i = 0; i < count_; ++i) {
      if (cache_[static_cast<std::size_t>(i)].property == property)
        entry = &cache_[static_cast<std::size_t>(i)];
    }
    // First use of this property in the query. count_ is not compared with the array size, so each
    // row must stay within four distinct properties; the widest rows, such as 109 with 117 and 75,
    // use two.
    if (entry == nullptr) {
      entry = &cache_[static_cast<std::size_t>(count_++)];
      entry->property = property;
      // The status is stored beside the value, so a failed read is remembered too and not repeated
      // within the query.
      entry->status = usbio::GetReg(device_.cameraIndex, property, &entry->value);
    }
    if (entry->status == 0) {
      *out = entry->value;
      return true;
    }
    // The fallback is applied on each call and not stored in the entry, so two terms may name the
    // same failed property with different policies and each gets its own answer.
    switch (onFailure) {
      case OnFailure::kRequired: return false;
      case OnFailure::kZero: *out = 0; return true;
      case OnFailure::kOne: *out = 1; return true;
    }
    return false;
  }

  struct Entry {
    int32_t property = 0;
    int32_t status = 0;
    int32_t value = 0;
  };

  const CameraDevice& device_;
  const CatalogueRanges& ranges_;
  std::array<Entry, 4> cache_{};  // no row reads more than three properties
  int32_t count_ = 0;
};

}  // namespace

int32_t LookupParameterRange(const CameraDevice& device, int32_t id, CamParameterRange* out) {
  const Row* row = FindRow(id);
  // Returns before any field is touched. The code is the same as for a failed required read, so a
  // caller cannot tell the two apart by the result.
  if (row == nullptr) return VARNEL_ERR_NOT_OPEN;
  // A camera whose model the catalogue does not list keeps zero ranges.
  static const CatalogueRanges kZeroRanges{};
  // Without a catalogue entry the colour flag counts as 0 as well, so rows that need ColourSet
  // report not available, while parameter 7 still reports available 1 with the range 0 to 0.
  const CatalogueRanges* ranges = ParamRangesOf(device.cameraIndex);
  Query query(device, ranges != nullptr ? *ranges : kZeroRanges);
  // Fields in this order, so that the numbers are written before any
  // capability read that can fail the lookup.
  const std::pair<const Value*, int32_t*> fields[] = {
      {&row->minimum, &out->minimum},
      {&row->defaultValue, &out->defaultValue},
      {&row->maximum, &out->maximum},
      {&row->autoCapable, &out->autoCapable},
      {&row->onePushCapable, &out->onePushCapable},
      {&row->available, &out->available},
  };
  // For identifier 25 this writes 96, 144, 255, 1 and 1, then evaluates availability: a firmware
  // low byte of 13 leads to property 89, whose value is stored. If that last read fails, the
  // result is -1 with the first five fields already filled.
  for (const auto& [value, field] : fields) {
    if (!query.Evaluate(*value, field)) return VARNEL_ERR_NOT_OPEN;
  }
  return VARNEL_OK;
}

}  // namespace kit
