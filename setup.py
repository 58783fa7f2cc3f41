# The package qir for pip: python/qir, and its native half and the dichotomy's worker built by the
# project's CMake into the package (the libraries the programs use, nothing fetched).
import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).parent.resolve()


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # QIR_BUILD_DIR: a CMake build folder of its own to keep between installs
        build = pathlib.Path(os.environ.get("QIR_BUILD_DIR") or pathlib.Path(self.build_temp).resolve() / "cmake")
        package = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent
        jobs = os.environ.get("QIR_JOBS") or str(min(os.cpu_count() or 1, 6))
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release", "-DQIR_PYTHON=ON",
                        "-DQIR_BENCH=OFF", "-DPython3_EXECUTABLE=" + sys.executable], check=True)
        targets = ["qir_python"]
        subprocess.run(["cmake", "--build", str(build), "-j", jobs, "--target", *targets], check=True)
        package.mkdir(parents=True, exist_ok=True)
        built = build / "python" / "qir"
        for f in built.iterdir():
            if f.name.startswith("_qir") or f.name == "qir-dicho-worker":
                # the worker is a link in the build folder: the file itself goes into the package
                shutil.copy2(f.resolve(), package / f.name)


setup(
    packages=["qir"],
    package_dir={"qir": "python/qir"},
    ext_modules=[CMakeExtension("qir._qir")],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own folders apart from the project's build/
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
    zip_safe=False,
)
