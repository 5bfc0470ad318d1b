# SPDX-License-Identifier: MIT
"""The build of the package: pyproject.toml holds its metadata; this adds the
step that builds the shared library from the project's sources with CMake
and puts it into the package, next to its Python files, where the package
looks for it first.

KESTRAVO_BUILD_LIBRARY=0 in the environment leaves the library out: the
package then finds one through KESTRAVO_LIBRARY or the system's search.
"""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent
# The project's sources: this directory is python/ in the project's tree.
PROJECT = HERE.parent

# The file the library is built as, and loaded by, on each kind of host.
LIBRARY_FILES = ("libkestravo.so.1", "libkestravo.1.dylib", "kestravo.dll")


def _wanted() -> bool:
    return os.environ.get("KESTRAVO_BUILD_LIBRARY", "1") not in ("0", "no", "off", "")


class BuildWithLibrary(build_py):
    """build_py, then the library: CMake configures the project's library
    alone (no tool, no tests, no install rules) in a build directory of its
    own and builds it, and the file is copied into the package."""

    def run(self) -> None:
        super().run()
        if not _wanted():
            return
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit(
                "kestravo: building the package builds the kestravo library, which needs CMake "
                "(3.25 or later) and a C++20 compiler; install them, or set KESTRAVO_BUILD_LIBRARY=0 "
                "to install the Python files only and use a library installed elsewhere"
            )
        if not (PROJECT / "CMakeLists.txt").is_file() or not (PROJECT / "src").is_dir():
            sys.exit(f"kestravo: the library's sources are not in {PROJECT} (build from the project's tree)")
        build = Path(self.get_finalized_command("build").build_temp).resolve() / "kestravo-library"
        configure = [
            cmake, "-S", str(PROJECT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DKESTRAVO_TESTS=OFF", "-DKESTRAVO_TOOLS=OFF", "-DKESTRAVO_INSTALL=OFF",
        ]
        jobs = str(min(os.cpu_count() or 1, 8))
        self.announce(f"building the kestravo library in {build}", level=2)
        subprocess.run(configure, check=True)
        subprocess.run(
            [cmake, "--build", str(build), "--target", "kestravo_library", "--config", "Release",
             "--parallel", jobs],
            check=True,
        )
        built = self._find(build)
        target = Path(self.build_lib) / "kestravo" / built.name
        target.parent.mkdir(parents=True, exist_ok=True)
        # The file itself, not a symbolic link to it.
        shutil.copyfile(built.resolve(), target)
        os.chmod(target, 0o755)

    @staticmethod
    def _find(build: Path) -> Path:
        for name in LIBRARY_FILES:
            found = sorted(build.rglob(name))
            if found:
                return found[0]
        sys.exit(f"kestravo: the library was built, but none of {', '.join(LIBRARY_FILES)} is in {build}")


class LibraryDistribution(Distribution):
    """A distribution with a compiled library: its wheel is tagged for this
    platform, not as pure Python."""

    def has_ext_modules(self) -> bool:
        return _wanted()


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=LibraryDistribution)
