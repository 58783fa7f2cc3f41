# Helpers of the Python module's tests: the package from the build (PYTHONPATH), the command line
# beside it (QIR_BIN) to compare with, the fixtures of the repository (QIR_SOURCE).
import json
import os
import pathlib
import subprocess


SOURCE = pathlib.Path(os.environ.get("QIR_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
DATA = SOURCE / "tests" / "data"
QIR_BIN = os.environ.get("QIR_BIN", str(SOURCE / "build" / "qir"))


def run_cli(args, cwd):
    """The command line on `args` in `cwd` with --json: its decks, and the run's exit status."""
    out = pathlib.Path(cwd) / "cli.json"
    p = subprocess.run([QIR_BIN, "--json", str(out), "--out", str(pathlib.Path(cwd) / "out"), "--summary",
                        *map(str, args)], cwd=cwd,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=600)
    return json.loads(out.read_text())["decks"], p.returncode


