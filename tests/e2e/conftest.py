"""Shared helpers of the black-box tests: run the real cwcheck binary and look at what it did.

The binary comes from CWCHECK_BIN (set by CTest); CWCHECK_EMULATOR (e.g. "wine") runs a
cross-compiled one. Every run gets its own registry file in a temporary directory, so tests never
touch the machine's settings.
"""
import os
import shlex
import subprocess
from dataclasses import dataclass

import pytest


@dataclass
class Result:
    code: int
    out: str
    err: str


def _binary():
    path = os.environ.get("CWCHECK_BIN")
    if not path:
        here = os.path.dirname(__file__)
        path = os.path.join(here, "..", "..", "build", "default", "cwcheck")
    return os.path.abspath(path)


def _emulator():
    return shlex.split(os.environ.get("CWCHECK_EMULATOR", "").replace(";", " "))


@pytest.fixture
def cw_env(tmp_path):
    env = dict(os.environ)
    env["CHRONWELL_REGISTRY"] = str(tmp_path / "registry.reg")
    env.pop("NO_COLOR", None)
    return env


@pytest.fixture
def cwcheck(cw_env):
    """Returns run(*args, input=None, env=None, timeout=60) -> Result."""

    def run(*args, input=None, env=None, timeout=60, cwd=None):
        full_env = dict(cw_env)
        if env:
            full_env.update(env)
        proc = subprocess.run(
            _emulator() + [_binary(), *args],
            input=input.encode() if isinstance(input, str) else input,
            stdin=None if input is not None else subprocess.DEVNULL,
            capture_output=True,
            env=full_env,
            timeout=timeout,
            cwd=cwd,
        )
        out = proc.stdout.decode("latin-1")
        err = proc.stderr.decode("latin-1")
        if _emulator():
            out = out.replace("\r\n", "\n")
        return Result(proc.returncode, out, err)

    return run
