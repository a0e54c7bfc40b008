"""The man page and the bash completion the build generates from the command table: the page
renders without groff warnings and shows every switch; the completion registers for cwcheck and
offers every switch, in any case and after '/' too."""
import os
import shutil
import subprocess

import pytest

from conftest import under_emulator

pytestmark = pytest.mark.linux_only

MAN_DIR = os.path.join(os.environ.get("CWCHECK_BUILD_DIR", "build/default"), "man")


def _generated(name):
    path = os.path.join(MAN_DIR, name)
    if under_emulator() or not os.path.exists(path):
        pytest.skip(f"{path} is made by the native build")
    return path


@pytest.fixture(scope="module")
def switches():
    docgen = _generated("cwcheck-docgen")
    out = subprocess.run([docgen, "switches"], check=True, capture_output=True, text=True).stdout
    words = out.split()
    assert "-ptpMasters" in words and "-cmd=" in words and "-tcp" in words
    return words


def test_man_page_renders_without_warnings_and_shows_every_switch(switches):
    page = _generated("cwcheck.1")
    if not shutil.which("groff"):
        pytest.skip("groff is not installed")
    r = subprocess.run(["groff", "-man", "-ww", "-Tascii", "-P-cbou", page],
                       capture_output=True, text=True, check=True)
    assert r.stderr == ""
    words = set(r.stdout.replace(",", " ").replace("(", " ").replace(")", " ").split())
    missing = [s for s in switches if s not in words]
    assert missing == []
    for section in ("SYNOPSIS", "COMMANDS", "MODIFIERS", "EXIT STATUS", "ENVIRONMENT", "FILES",
                    "LINUX STAND-INS", "EXAMPLES"):
        assert f"\n{section}\n" in r.stdout
    for variable in ("CHRONWELL_REGISTRY", "CHRONWELL_SHM_PREFIX", "NO_COLOR"):
        assert variable in words


def _complete(script, *words):
    """COMPREPLY of the completion function for the command line `words` (last word current)."""
    line = " ".join(f"'{w}'" for w in ("cwcheck",) + words)
    r = subprocess.run(
        ["bash", "--norc", "-c",
         f'source "$0" && COMP_WORDS=({line}) && COMP_CWORD=$(({len(words)})) && _cwcheck && '
         'printf "%s\\n" "${COMPREPLY[@]}"', script],
        capture_output=True, text=True, check=True)
    return r.stdout.split()


def test_completion_registers_and_offers_every_switch(switches):
    script = _generated("cwcheck.bash")
    r = subprocess.run(["bash", "--norc", "-c", 'source "$0" && complete -p cwcheck', script],
                       capture_output=True, text=True, check=True)
    assert r.stdout.strip() == "complete -F _cwcheck cwcheck"
    assert sorted(_complete(script, "-")) == sorted(switches)
    # Case-insensitive, after '/', and after a machine name.
    assert _complete(script, "/PTPM") == ["/ptpMasters"]
    assert sorted(_complete(script, "10.1.2.4", "-reset")) == [
        "-reset", "-resetClockId", "-resetSerial", "-resetStats", "-resetTimings"]
    assert _complete(script, "-nosuchswitch") == []
