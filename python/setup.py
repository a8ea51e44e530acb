# Builds the extension with CMake from the repository's core sources, so that the Lua build's
# floating-point guard (cmake/strict_fp.cmake) strips the same flags from CFLAGS, CXXFLAGS and
# LDFLAGS and checks the same link map: setuptools' own compile line would take them as given.
import os
import re
import shutil
import subprocess
import sys
import sysconfig

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(zivade VERSION ([0-9.]+)", f.read())
    if not match:
        sys.exit("zivade: no project version in %s/CMakeLists.txt" % ROOT)
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        for folder in ("vak", "tov", "format", "math", "module", "cmake"):
            if not os.path.isdir(os.path.join(ROOT, folder)):
                sys.exit("zivade: %s/ not found beside python/: build from the repository" % folder)
        target = os.path.abspath(self.get_ext_fullpath(ext.name))
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = [
            "cmake", "-S", HERE, "-B", build_dir,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DZIVADE_PYTHON_INCLUDES=%s;%s" % (pybind11.get_include(), sysconfig.get_paths()["include"]),
            "-DZIVADE_PYTHON_SUFFIX=%s" % sysconfig.get_config_var("EXT_SUFFIX"),
            # pow and log: libm (the C library's, the default) or portable, as for the Lua module.
            "-DZIVADE_MATH=%s" % os.environ.get("ZIVADE_MATH", "libm"),
        ]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(configure, check=True)
        # Verbose: pip -v shows every compile and link line, flags included.
        subprocess.run(["cmake", "--build", build_dir, "--verbose", "-j", jobs], check=True)
        # Only the extension goes into the package, not the link map beside it.
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(build_dir, os.path.basename(target)), target)


setup(
    version=project_version(),
    ext_modules=[Extension("zivade._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
