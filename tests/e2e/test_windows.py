"""The Windows build under Wine: the banner names the Windows version by the registry's values,
and the console never waits for a key when nobody watches a window."""
import re
import subprocess

import pytest

from conftest import _binary, _emulator

pytestmark = pytest.mark.windows_only

CURRENT_VERSION = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion"


def reg(*args):
    """Runs Wine's own reg.exe in the test prefix; returns its output."""
    r = subprocess.run(_emulator() + ["reg", *args], capture_output=True, timeout=60)
    return r.returncode, r.stdout.decode("latin-1").replace("\r\n", "\n")


def query(name):
    code, out = reg("query", CURRENT_VERSION, "/v", name)
    if code != 0:
        return None
    m = re.search(rf"^\s+{name}\s+REG_\w+\s+(.*)$", out, re.M)
    return m.group(1).strip() if m else None


@pytest.fixture
def version_values():
    """Sets CurrentVersion values for one test and puts the old ones back afterwards."""
    names = ["DisplayVersion", "ReleaseId", "UBR"]
    saved = {n: query(n) for n in names}

    def put(name, kind, value):
        assert reg("add", CURRENT_VERSION, "/v", name, "/t", kind, "/d", value, "/f")[0] == 0

    yield put
    for name, old in saved.items():
        reg("delete", CURRENT_VERSION, "/v", name, "/f")
        if old is not None:
            kind = "REG_DWORD" if name == "UBR" else "REG_SZ"
            reg("add", CURRENT_VERSION, "/v", name, "/t", kind, "/d", str(int(old, 0)) if name == "UBR" else old, "/f")


def os_line(cwcheck):
    r = cwcheck("-version")
    assert r.code == 0, r.screen
    m = re.match(r"Chronwell Check 5\.2\.b\.20240101\n\nHostname: [^\n]+\nOperating system: ([^\n]*)\n\n$", r.screen)
    assert m, r.screen
    return m.group(1)


def test_banner_names_windows_by_the_registry_values(cwcheck, version_values):
    if query("CurrentVersion") != "10.0":
        # Wine now and then brings a prefix up with its Windows 7 defaults for a moment.
        pytest.skip(f"the Wine prefix presents Windows {query('CurrentVersion')}, not 10")
    build = query("CurrentBuildNumber")
    assert build and build.isdigit()
    number = "11" if int(build) >= 21996 else "10"
    for name in ["DisplayVersion", "ReleaseId", "UBR"]:
        reg("delete", CURRENT_VERSION, "/v", name, "/f")
    # Neither display version nor release id: build and revision as two numbers.
    assert os_line(cwcheck) == f"64-bit (x64) Windows {number} build {build}.0 "

    version_values("ReleaseId", "REG_SZ", "2009")
    version_values("UBR", "REG_DWORD", "1234")
    assert os_line(cwcheck) == f"64-bit (x64) Windows {number} 2009, build {build}.1234 "

    version_values("DisplayVersion", "REG_SZ", "22H2")
    assert os_line(cwcheck) == f"64-bit (x64) Windows {number} 22H2, build {build}.1234 "


def test_redirected_output_never_waits_for_a_key(cw_env):
    # Standard input stays open and empty: a pause at exit would wait until the time-out.
    proc = subprocess.Popen(_emulator() + [_binary(), "-version"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=cw_env)
    try:
        assert proc.wait(timeout=30) == 0  # the banner fits in the pipe's buffer
        out = proc.stdout.read()
    finally:
        proc.stdin.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert b"Press any key" not in out


def test_wine_process_passes_the_administrator_check(cwcheck):
    # Wine's process is always an administrator (token, membership and the service manager):
    # -hammer gets past the check and is then refused as not supported.
    r = cwcheck("-hammer")
    assert r.code == 50, r.screen
    assert re.search(r"\nError 50: [^\n]+\n$", r.screen), r.screen
    assert "not an administrator" not in r.screen


def test_load_library_test_names_the_system_dll_and_the_missing_one(cwcheck):
    r = cwcheck("kernel32.dll", "-loadlibrary")
    assert r.code == 0, r.screen
    assert re.search(r"\nLibrary kernel32\.dll loaded successfully\nPath: [A-Za-z]:\\\S*\\kernel32\.dll\n$",
                     r.screen, re.I), r.screen
    r = cwcheck("nothing-here.dll", "-loadlibrary")
    assert r.code == 126, r.screen
    assert "\nUnable to load nothing-here.dll\n" in r.screen
