"""Camera parameters by name: the VARNEL_PARAM_* identifiers of VarnelSDK.h."""

import enum

from ._errors import ERR_ARGUMENT, ArgumentError

# (name, identifier), in the header's order (a test holds the two together).
_TABLE = (
    ("one_push", 6),
    ("exposure_count", 7),
    ("pixel_clock", 15),
    ("time_1_ms", 16),
    ("time_2_ms", 17),
    ("time_3_ms", 18),
    ("recording_state", 24),
    ("region", 27),
    ("frame_tag", 105),
    ("high_bit_depth", 120),
    ("auto_exposure_limit", 122),
    ("renderer", 126),
    ("trigger_mode", 29),
    ("fpga_version", 50),
    ("high_bit_depth_colour", 55),
    ("running", 56),
    ("firmware_version", 80),
    ("broken_frames", 81),
    ("good_frames", 82),
    ("sensor_type", 84),
    ("multi_roi", 95),
    ("regions_together", 96),
    ("variant", 119),
    ("device_1", 1),
    ("device_2", 2),
    ("device_3", 3),
    ("device_4", 4),
    ("device_5", 5),
    ("device_8", 8),
    ("device_9", 9),
    ("device_10", 10),
    ("device_11", 11),
    ("device_12", 12),
    ("device_13", 13),
    ("device_14", 14),
    ("device_19", 19),
    ("device_23", 23),
    ("device_25", 25),
    ("device_26", 26),
    ("device_28", 28),
    ("device_38", 38),
    ("device_43", 43),
    ("device_94", 94),
    ("device_97", 97),
    ("device_98", 98),
    ("device_99", 99),
    ("device_100", 100),
    ("device_102", 102),
    ("device_103", 103),
    ("device_104", 104),
    ("device_106", 106),
    ("device_107", 107),
    ("device_108", 108),
    ("device_109", 109),
    ("device_110", 110),
    ("device_111", 111),
    ("device_112", 112),
    ("device_113", 113),
    ("device_115", 115),
    ("device_116", 116),
    ("device_117", 117),
    ("device_118", 118),
    ("device_121", 121),
    ("device_125", 125),
    ("device_127", 127),
    ("device_128", 128),
    ("device_129", 129),
    ("device_130", 130),
    ("device_131", 131),
)

Param = enum.IntEnum("Param", [(name.upper(), ident) for name, ident in _TABLE])
Param.__doc__ = "Camera parameter identifiers: Param.EXPOSURE_COUNT is VARNEL_PARAM_EXPOSURE_COUNT."
Param.__module__ = "varnel"

_BY_NAME = {name: ident for name, ident in _TABLE}
_BY_ID = {ident: name for name, ident in _TABLE}

NAMES = tuple(name for name, _ in _TABLE)


def param_id(parameter):
    """The identifier of a parameter given by name (any letter case), Param or number."""
    if isinstance(parameter, str):
        try:
            return _BY_NAME[parameter.lower()]
        except KeyError:
            raise ArgumentError(f"parameter {parameter!r}", ERR_ARGUMENT,
                                "no parameter of that name") from None
    return int(parameter)


def param_name(parameter):
    """The name of a parameter, or its number when it has none."""
    ident = param_id(parameter)
    return _BY_ID.get(ident, str(ident))
