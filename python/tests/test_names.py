"""The package's tables against VarnelSDK.h: parameter names and identifiers,
status texts, and the exception each code raises."""

import re

import pytest
import varnel
from conftest import ROOT

HEADER = (ROOT / "include" / "VarnelSDK.h").read_text()


def test_parameters_are_the_headers_names_in_its_order():
    defines = {name: int(value)
               for name, value in re.findall(r"#define VARNEL_PARAM_(\w+) (\d+)\b", HEADER)}
    listed = re.search(r"#define VARNEL_PARAM_NAMES\(X\)(.*?)\n\n", HEADER, re.S).group(1)
    order = re.findall(r"X\((\w+)\)", listed)
    assert sorted(order) == sorted(defines), "the name list holds every VARNEL_PARAM_* define"
    assert list(varnel.PARAMETER_NAMES) == [name.lower() for name in order]
    for name in order:
        assert varnel.Param[name] == defines[name]
        assert varnel.param_id(name.lower()) == defines[name]
        assert varnel.param_name(defines[name]) == name.lower()
    assert varnel.param_id("Pixel_Clock") == 15
    with pytest.raises(varnel.ArgumentError, match="no parameter of that name"):
        varnel.param_id("exposure")


def test_status_texts_are_the_headers():
    body = HEADER[HEADER.index("varnel_status_text(int code)"):]
    body = body[:body.index("default:")]
    names = {name: int(value) for name, value in
             re.findall(r"#define (VARNEL_(?:OK|ERR_\w+)) \(?(-?\d+)\)?", HEADER)}
    cases = re.findall(r"case ([\w-]+):\s*return ((?:\"[^\"]*\"\s*)+);", body)
    assert len(cases) >= 20
    for label, literal in cases:
        code = names[label] if label in names else int(label)
        assert varnel.status_text(code) == "".join(re.findall(r"\"([^\"]*)\"", literal)), label
    assert varnel.status_text(77) == "camera library error"
    assert varnel.status_text(-77) == "unknown status code"


@pytest.mark.parametrize("code, kind", [
    (-1, varnel.NotOpenError), (-2, varnel.ArgumentError), (-3, varnel.DiskSpaceError),
    (-4, varnel.BusyError), (-5, varnel.WindowError), (-6, varnel.ResourceError),
    (-7, varnel.WindowError), (-8, varnel.RegionError), (-12, varnel.RendererError),
    (1, varnel.ResourceError), (2, varnel.CameraLibraryError), (16, varnel.CameraInUseError),
    (-99, varnel.Error)])
def test_each_code_raises_its_kind_with_code_and_text(code, kind):
    problem = varnel._errors.error("open camera 3", code)
    assert type(problem) is kind
    assert problem.code == code
    assert str(problem) == f"open camera 3: {varnel.status_text(code)} (code {code})"
