"""Installing and packaging the native build: `cmake --install` and the Debian package from
`cpack -G DEB` both put the program, the man page and the bash completion where the system
looks for them, and the package declares the libraries the program links."""
import glob
import os
import subprocess
import zipfile

import pytest

from conftest import under_emulator

INSTALLED = ("bin/cwcheck", "share/man/man1/cwcheck.1.gz",
             "share/bash-completion/completions/cwcheck")


@pytest.fixture(scope="module")
def build_dir():
    d = os.path.abspath(os.environ.get("CWCHECK_BUILD_DIR", "build/default"))
    if under_emulator() or not os.path.exists(os.path.join(d, "man", "cwcheck.1.gz")):
        pytest.skip("packaging is tested on the native build")
    return d


def _check_tree(root):
    for relative in INSTALLED:
        assert os.path.isfile(os.path.join(root, relative)), relative
    r = subprocess.run([os.path.join(root, "bin/cwcheck"), "-version"], capture_output=True,
                       text=True, timeout=30, env=dict(os.environ, CHRONWELL_REGISTRY=os.devnull))
    assert r.returncode == 0 and r.stdout.startswith("Chronwell Check "), r.stdout + r.stderr
    man = subprocess.run(["gzip", "-dc", os.path.join(root, INSTALLED[1])], capture_output=True,
                         check=True).stdout
    assert man.startswith(b".\\\"") and b".TH CWCHECK 1" in man


@pytest.mark.linux_only
def test_cmake_install_puts_the_three_files_in_place(build_dir, tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build_dir, "--prefix", str(prefix)], check=True,
                   capture_output=True)
    _check_tree(str(prefix))
    installed = sorted(os.path.relpath(p, prefix) for p in glob.glob(f"{prefix}/**", recursive=True)
                       if os.path.isfile(p))
    assert installed == sorted(INSTALLED)


@pytest.mark.linux_only
def test_debian_package_declares_its_libraries_and_unpacks_in_place(build_dir, tmp_path):
    subprocess.run(["cpack", "-G", "DEB", "-B", str(tmp_path / "out"),
                    "--config", os.path.join(build_dir, "CPackConfig.cmake")],
                   check=True, capture_output=True, cwd=tmp_path)
    debs = glob.glob(str(tmp_path / "out" / "*.deb"))
    assert len(debs) == 1, debs
    fields = subprocess.run(["dpkg-deb", "-f", debs[0], "Package", "Depends", "Architecture"],
                            capture_output=True, text=True, check=True).stdout
    assert "Package: cwcheck" in fields
    for library in ("libc6", "libssl3", "libstdc++6", "libsystemd0"):
        assert library in fields
    root = tmp_path / "root"
    subprocess.run(["dpkg", "-x", debs[0], str(root)], check=True)
    _check_tree(str(root / "usr"))


@pytest.mark.windows_only
def test_windows_release_is_stripped_and_zipped_with_the_readme(tmp_path):
    build = os.path.abspath(os.environ["CWCHECK_BUILD_DIR"])
    exe = os.path.join(build, "cwcheck.exe")
    assert os.path.getsize(exe) < 2 * 1024 * 1024
    sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", exe], capture_output=True,
                              text=True, check=True).stdout
    assert ".debug_info" not in sections and ".gnu_debuglink" in sections
    debug = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", exe + ".debug"],
                           capture_output=True, text=True, check=True).stdout
    assert ".debug_info" in debug
    subprocess.run(["cpack", "-G", "ZIP", "-B", str(tmp_path),
                    "--config", os.path.join(build, "CPackConfig.cmake")],
                   check=True, capture_output=True, cwd=tmp_path)
    zips = glob.glob(str(tmp_path / "*.zip"))
    assert len(zips) == 1, zips
    with zipfile.ZipFile(zips[0]) as archive:
        assert sorted(archive.namelist()) == ["README.md", "cwcheck.exe"]
        assert archive.getinfo("cwcheck.exe").file_size == os.path.getsize(exe)
