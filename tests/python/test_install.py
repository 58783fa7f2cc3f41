# The module installed as a user gets it: `pip install --no-build-isolation .` into a virtual environment
# (offline, Debian's setuptools and pybind11), and `cmake --install --component python`; each imports
# from outside the repository, finds its dichotomy worker and indexes.
import os
import pathlib
import subprocess
import sys

from support import DATA, SOURCE

BUILD = pathlib.Path(os.environ.get("QIR_BUILD", SOURCE / "build"))
CHECK = """
import json, sys, qir
r = qir.index_file(sys.argv[1])
d = r.to_dict()
print(json.dumps([qir.__file__, r.system, r.centring, d["robust"]["dichotomy"]["ran"]]))
"""


def check(python, env, cwd):
    # ferrierite (orthorhombic I, 19.018 14.303 7.541) is weak for the zone search: the dichotomy's worker,
    # which runs beside the installed package, finds its lattice
    p = subprocess.run([str(python), "-c", CHECK, str(DATA / "bench" / "ferrierite.dat")], env=env, cwd=cwd,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    assert p.returncode == 0, p.stderr
    return p.stdout


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "QIR_DICHO_WORKER")}
    env.update(extra)
    return env


def test_pip_install_into_a_virtual_environment(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    # the CMake build kept in the build folder, so that a second run only relinks
    env = clean_env(QIR_BUILD_DIR=str(BUILD / "pip-cmake"), QIR_JOBS="3", PIP_NO_CACHE_DIR="1")
    p = subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                        "--no-deps", str(SOURCE)], env=env, cwd=tmp_path, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, timeout=1200)
    assert p.returncode == 0, p.stdout[-4000:]
    out = check(venv / "bin" / "python", clean_env(), tmp_path)
    assert str(venv) in out and '"orthorhombic", "I", true' in out


def test_cmake_install_of_the_python_component(tmp_path):
    stage = tmp_path / "stage"
    p = subprocess.run(["cmake", "--install", str(BUILD), "--component", "python"], env=clean_env(DESTDIR=str(stage)),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    assert p.returncode == 0, p.stdout
    inits = list(stage.rglob("qir/__init__.py"))
    assert len(inits) == 1
    package = inits[0].parent
    assert (package / "qir-dicho-worker").is_file() and not (package / "qir-dicho-worker").is_symlink()
    # nothing of the programs' install comes with it
    assert not list(stage.rglob("bin/qir"))
    out = check(sys.executable, clean_env(PYTHONPATH=str(package.parent)), tmp_path)
    assert str(package) in out and '"orthorhombic", "I", true' in out
