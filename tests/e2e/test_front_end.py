"""The front end of the real binary: the SHA256 and modfile modes, the banner, help, the parser's
refusals, the administrator check and exit codes."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import _binary, _emulator

HERE = os.path.dirname(__file__)
BANNER = re.compile(r"Chronwell Check 5\.2\.b\.20240101\n\nHostname: [^\n]*\nOperating system: [^\n]*\n\n")


def after_banner(out):
    m = BANNER.match(out)
    assert m, out[:300]
    return out[m.end():]


def sha256sum(paths):
    out = subprocess.run(["sha256sum", "--", *paths], check=True, capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines()]


def test_sha256_listing_matches_sha256sum(cwcheck, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    (data / "small.bin").write_bytes(b"abc")
    (data / "empty.dat").write_bytes(b"")
    (data / "big.bin").write_bytes(os.urandom(3 * 1024 * 1024 + 17))  # crosses the 1 MiB blocks
    (data / "folder.bin").mkdir()  # a directory the wildcard matches: skipped
    (data / "other.txt").write_bytes(b"not matched")
    single = tmp_path / "single file.txt"
    single.write_bytes(b"hello\n")

    r = cwcheck("sha256", str(single), str(data / "*.bin"), str(data / "e?pty.dat"))
    assert r.code == 0, r.screen
    m = re.fullmatch(
        r"//\n// SHA256 Hashes\n// Generated \d{4}-\d\d-\d\d at \d\d:\d\d:\d\d\.\d{3} UTC\n//\n\n"
        r"(?P<body>.*)\n//\n// End of listing\n//\n",
        r.screen,
        re.S,
    )
    assert m, r.screen
    lines = m.group("body").splitlines()
    expected_files = [single, data / "big.bin", data / "small.bin", data / "empty.dat"]
    digests = sha256sum([str(p) for p in expected_files])
    wanted = [f"{d} // {p.name}" for d, p in zip(digests, expected_files)]
    # A wildcard lists in the order the directory gives (sorted on NTFS, not under Wine).
    assert [lines[0], sorted(lines[1:3]), lines[3]] == [wanted[0], sorted(wanted[1:3]), wanted[3]]
    assert len(lines) == 4


def test_sha256_listing_names_an_unreadable_file_and_fails(cwcheck, tmp_path):
    good = tmp_path / "good"
    good.write_bytes(b"x")
    r = cwcheck("SHA256", str(tmp_path / "missing"), str(good))
    assert r.code == 2
    assert f"// Unable to hash {tmp_path / 'missing'}: error 2: " in r.screen
    assert f"{sha256sum([str(good)])[0]} // good\n" in r.screen
    assert r.screen.endswith("\n//\n// End of listing\n//\n")


def listing_body(out):
    m = re.fullmatch(
        r"//\n// SHA256 Hashes\n// Generated \d{4}-\d\d-\d\d at \d\d:\d\d:\d\d\.\d{3} UTC\n//\n\n"
        r"(?P<body>.*)\n//\n// End of listing\n//\n",
        out,
        re.S,
    )
    assert m, out[-300:]
    return m.group("body").splitlines()


def test_sha256_listing_on_every_processor_equals_a_one_worker_run(cwcheck, cw_env, tmp_path):
    # Files of very different sizes, so the workers finish out of order; a failed file keeps its
    # place and its line, wherever it falls.
    tree = tmp_path / "tree"
    tree.mkdir()
    sizes = [0, 1, 2 * 1024 * 1024 + 3, 7, 1024 * 1024, 300_000, 5, 1024 * 1024 + 1] * 3
    for i, size in enumerate(sizes):
        (tree / f"f{i:02}.bin").write_bytes(os.urandom(size))
    (tree / "sub.bin").mkdir()  # a sub-folder the wildcard matches: skipped
    first = tmp_path / "first.dat"
    first.write_bytes(os.urandom(3 * 1024 * 1024 + 17))
    unreadable = tmp_path / "unreadable.dat"
    unreadable.mkdir()  # named as a file, it cannot be opened (access denied)
    missing = tmp_path / "missing.dat"
    args = ["SHA256", str(first), str(tree / "*.bin"), str(unreadable), str(tmp_path / "first.*"), str(missing)]

    r = cwcheck(*args)
    one = subprocess.run(["taskset", "-c", "0", *_emulator(), _binary(), *args], env=cw_env,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    one_out = one.stdout.decode("latin-1").replace("\r\n", "\n")
    assert (r.code, listing_body(r.screen)) == (one.returncode, listing_body(one_out))

    files = [first, *sorted(tree.glob("f*.bin"))]
    digests = sha256sum([str(p) for p in files])
    first_line = f"{digests[0]} // first.dat"
    expected = [first_line, *(f"{d} // {p.name}" for d, p in zip(digests[1:], files[1:]))]
    lines = listing_body(r.screen)
    assert lines[: len(files)] == expected
    assert lines[len(files)].startswith(f"// Unable to hash {unreadable}: error 5: ")
    assert lines[len(files) + 1] == first_line
    assert lines[len(files) + 2].startswith(f"// Unable to hash {missing}: error 2: ")
    assert len(lines) == len(files) + 3
    assert r.code == 5  # the first failure in listing order


def test_modfile_rewrites_byte_for_byte(cwcheck, tmp_path):
    long_line = "rem " + "x" * 5000  # far beyond any line buffer
    bat = tmp_path / "version.bat"
    bat.write_bytes(b"@echo off\n" + long_line.encode() + b"\r\n  set\tProductVer = 1.0\r\nset other=1\nlast")
    r = cwcheck("MODFILE", "productver", str(bat))
    assert r.code == 0, r.screen
    assert r.screen == ""
    assert bat.read_bytes() == (
        b"@echo off\r\n" + long_line.encode() + b"\r\nSet productver=5.2.b.20240101\r\nset other=1\r\nlast\r\n"
    )


def test_modfile_without_a_set_line_puts_it_first_and_creates_missing_files(cwcheck, tmp_path):
    bat = tmp_path / "b.cmd"
    bat.write_bytes(b"set VERSION=1\r\necho\n")
    assert cwcheck("modfile", "VER", str(bat)).code == 0
    assert bat.read_bytes() == b"Set VER=5.2.b.20240101\r\nset VERSION=1\r\necho\r\n"

    new = tmp_path / "new.cmd"
    assert cwcheck("modfile", "VER", str(new)).code == 0
    assert new.read_bytes() == b"Set VER=5.2.b.20240101\r\n"


def test_modfile_that_cannot_be_read_is_left_alone_and_reported(cwcheck, tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()
    r = cwcheck("modfile", "VER", str(folder))
    assert r.code == 5
    assert "Error 5: " in r.screen
    assert folder.is_dir() and list(tmp_path.iterdir()) == [folder]


@pytest.mark.linux_only
def test_banner_names_the_machine_and_the_system(cwcheck):
    r = cwcheck("-version")
    assert r.code == 0
    uname = os.uname()
    pretty = None
    with open("/etc/os-release") as f:
        for line in f:
            if line.startswith("PRETTY_NAME="):
                pretty = line.split("=", 1)[1].strip().strip('"')
    word = {"x86_64": "64-bit (x64) ", "i686": "32-bit (x86) "}.get(uname.machine, "Unknown ")
    assert r.screen == (
        "Chronwell Check 5.2.b.20240101\n\n"
        f"Hostname: {uname.nodename.split('.')[0][:79]}\n"
        f"Operating system: {word}{pretty}, kernel {uname.release}\n\n"
    )


@pytest.mark.parametrize("args", [["-help"], ["-?"], ["help"], ["host", "/HELP"]])
def test_help_is_verbatim(cwcheck, args):
    r = cwcheck(*args)
    assert r.code == 0
    with open(os.path.join(HERE, "data", "help.txt")) as f:
        assert after_banner(r.screen) == f.read()


@pytest.mark.parametrize(
    "args, printed",
    [
        (["-bogus"], 'Argument "bogus" not understood\n'),
        (["-stats", "-cmd:4"], 'Argument "cmd:4" not understood\n'),
        (["-cmd=Stats"], 'Unknown or unsupported command "Stats"\n'),
    ],
)
def test_parser_refusals_exit_87(cwcheck, args, printed):
    r = cwcheck(*args)
    assert r.code == 87
    assert after_banner(r.screen) == printed + "\nError 87: " + r.screen.split("\nError 87: ", 1)[1]
    assert re.search(r"\nError 87: [^\n]+\n$", r.screen)


@pytest.mark.linux_only
def test_administrator_command_as_an_ordinary_user_fails_with_1314(cw_env, tmp_path):
    cmd = _emulator() + [_binary(), "-reload"]
    if os.geteuid() == 0:
        if not shutil.which("setpriv"):
            pytest.skip("running as root without setpriv: no way to become an ordinary user")
        cmd = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + cmd
    env = dict(cw_env)
    env["CHRONWELL_REGISTRY"] = str(tmp_path / "absent" / "registry.reg")
    r = subprocess.run(cmd, capture_output=True, env=env, stdin=subprocess.DEVNULL, cwd="/", timeout=60)
    out = r.stdout.decode("latin-1")
    if r.returncode != 34 and "Permission denied" in r.stderr.decode("latin-1"):
        pytest.skip("the unprivileged user cannot reach the binary")
    assert r.returncode == 34, out  # status 1314 in 8 bits
    out += r.stderr.decode("latin-1")  # the final error line and its explanation
    assert re.search(
        r"\nError 1314: [^\n]+\n"
        r"Run cwcheck as root, for example with sudo.\n$",
        out,
    ), out


@pytest.mark.linux_only
@pytest.mark.skipif(os.geteuid() != 0, reason="the administrator side needs root")
def test_administrator_commands_run_for_root(cwcheck):
    # -hammer sits behind the administrator check and is not supported.
    r = cwcheck("-hammer")
    assert r.code == 50
    assert re.search(r"\nError 50: [^\n]+\n$", r.screen)


@pytest.mark.linux_only
def test_load_library_test_shows_where_the_library_came_from(cwcheck):
    r = cwcheck("libc.so.6", "-loadlibrary")
    assert r.code == 0, r.screen
    m = re.fullmatch(r"Load Library Test\n\nLibrary libc\.so\.6 loaded successfully\nPath: (/\S+)\n", after_banner(r.screen))
    assert m and os.path.isfile(m.group(1))

    # A leading '/' would make it a switch: the path is given relative.
    r = cwcheck("nonexistent/libnothing.so", "-loadlibrary")
    assert r.code == 126
    assert "Unable to load nonexistent/libnothing.so\n" in r.screen

    r = cwcheck("-loadlibrary")
    assert r.code == 87
    assert "Use CWCheck -loadlibrary [path]filename\n" in r.screen
