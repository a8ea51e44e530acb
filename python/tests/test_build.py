"""The build took fast-math out of the flags run.sh passes and put the strict ones last."""

import os
import re
import shlex

import pytest

LOG = os.environ.get("ZIVADE_BUILD_LOG")
STRICT = ["-fno-fast-math", "-ffp-contract=off"]
UNSAFE = re.compile(r"^(-ffast-math|-Ofast|-funsafe-math-optimizations|-ffp-contract=(fast|on))$")


@pytest.fixture(scope="module")
def log():
    if not LOG:
        pytest.skip("ZIVADE_BUILD_LOG names no build log (run.sh builds with fast-math flags and sets it)")
    with open(LOG, encoding="utf-8", errors="replace") as f:
        return f.read()


def test_fast_math_dropped_with_a_warning(log):
    assert re.search(r"dropped -ffast-math from CMAKE_CXX_FLAGS", log)
    assert re.search(r"dropped -ffast-math from CMAKE_C_FLAGS", log)


def test_every_compile_line_is_strict(log):
    lines = [l for l in log.splitlines() if " -c " in l and re.search(r"\.cpp(\s|$)", l)]
    sources = {os.path.basename(shlex.split(l)[-1]) for l in lines}
    assert {"module.cpp", "tov.cpp", "vak_next.cpp"} <= sources
    for line in lines:
        args = shlex.split(line)
        assert not [a for a in args if UNSAFE.match(a)], line
        assert all(flag in args for flag in STRICT), line
