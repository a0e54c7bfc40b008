"""Phase and interphase locks, their unlocks and training, on a registry store in the test's
directory. On Linux these find the service by its registry service key and need no service
manager (none is reachable in these runs)."""
import pytest

from conftest import after_banner

pytestmark = pytest.mark.linux_only

SERVICE = r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Chronwell Client"
PARAMS = r"HKEY_LOCAL_MACHINE\Software\Ashgrove\Chronwell Client\Parameters"


def store_text(values, service=True):
    text = "Windows Registry Editor Version 5.00\n\n"
    if service:
        text += f"[{SERVICE}]\n\n"
    return text + f"[{PARAMS}]\n" + "".join(f'"{n}"={v}\n' for n, v in values.items()) + "\n"


def parameters(text):
    """The values of the Parameters key as written in the store (start-up adds keys elsewhere)."""
    lines = text.split(f"[{PARAMS}]\n", 1)[1].splitlines()
    section = lines[:next((i for i, line in enumerate(lines) if line.startswith("[")), len(lines))]
    return sorted(line for line in section if line)


LEARNED = {"Clock Adjustment (100-ns intervals)": "dword:00000064"}


@pytest.mark.parametrize("switches,values,code,shown,changed", [
    (["-lockphase"], {**LEARNED, "Clock Adjustment Locked Rate": "dword:00000063"}, 0, "", {}),
    (["-lockphase"], {}, 2, "No learned clock adjustment to lock\n", {}),
    (["-lockphase"], {**LEARNED, "Clock Adjustment Locked Rate": "dword:00000000"}, 0,
     "localhost phase locked to 100\n", {"Clock Adjustment Locked Rate": "dword:00000064"}),
    (["-lockinterphase"], {"Clock Adjustment (ms/sec interphase)": '"0.25"',
                           "Clock Adjustment Interphase Lock": '"False"'}, 0,
     "localhost interphase locked to 0.25\n", {"Clock Adjustment Interphase Lock": '"True"'}),
    (["-lockinterphase"], {"Clock Adjustment Interphase Lock": "dword:00000001"}, 0, "", {}),
    (["-unlockphase"], {"Clock Adjustment Locked Rate": "dword:00000064"}, 0,
     "localhost phase unlocked\n", {"Clock Adjustment Locked Rate": "dword:00000000"}),
    (["-unlockinterphase"], {"Clock Adjustment Interphase Lock": '"true"'}, 0,
     "localhost interphase unlocked\n", {"Clock Adjustment Interphase Lock": '"False"'}),
    (["-training:start"], {"Clock Adjustment Training Iterations": "dword:0000000a"}, 0,
     "Training started on localhost\n", {"Clock Adjustment Training Count": "dword:0000000a"}),
    (["-training:start"], {"Clock Adjustment Training Count": "dword:00000003"}, 400,
     "Machine is already training\n", {}),
    (["-training:stop"], {"Clock Adjustment Training Count": "dword:00000003"}, 0,
     "Training stopped on localhost\n", {"Clock Adjustment Training Count": "dword:00000000"}),
    (["-training:stop"], {}, 401, "Machine is not training\n", {}),
], ids=["already locked", "nothing learned", "phase", "interphase", "interphase already",
        "unlock phase", "unlock interphase", "training start", "start twice", "training stop",
        "stop when idle"])
def test_locks_and_training(cwcheck, tmp_path, switches, values, code, shown, changed):
    store = tmp_path / "registry.reg"
    store.write_text(store_text(values))
    r = cwcheck("localhost", *switches)
    assert r.code == code % 256, r.out
    title = {"-lockphase": "Locking timings", "-lockinterphase": "Locking timings",
             "-unlockphase": "Unlocking timings", "-unlockinterphase": "Unlocking timings"}.get(
        switches[0], "Checking training status")
    out = after_banner(r.out)
    assert out.startswith(f"{title} on localhost...\n\n{shown}"), out
    if code == 0:
        assert out == f"{title} on localhost...\n\n{shown}", out
    expected = {**values, **changed}
    assert parameters(store.read_text()) == sorted(f'"{n}"={v}' for n, v in expected.items())


def test_training_twice(cwcheck, tmp_path):
    (tmp_path / "registry.reg").write_text(store_text({}))
    assert cwcheck("localhost", "-training:start").code == 0
    r = cwcheck("localhost", "-training:start")
    assert r.code == 400 % 256 and "Machine is already training\n" in r.out, r.out
    assert '"Clock Adjustment Training Count"=dword:0000002d' in (tmp_path / "registry.reg").read_text()


def test_no_service_on_the_machine(cwcheck, tmp_path):
    (tmp_path / "registry.reg").write_text(store_text(LEARNED, service=False))
    r = cwcheck("localhost", "-lockphase")
    assert r.code == 1060 % 256, r.out
    assert "Could not find either CWClient or CWServer on localhost\n" in r.out
