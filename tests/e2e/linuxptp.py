"""ptp4l started the one way the tests may start it: inside the given namespace and under the clock
wrapper (setpriv without CAP_SYS_TIME), so even a misconfigured ptp4l cannot write the clock that
every namespace shares. Callers also give it `free_running 1` so it never tries."""
import os
import signal
import subprocess

from clock_safety import wrapper_prefix


class Ptp4l:
    def __init__(self, exec_prefix, ifname, cfg, log):
        self.log = open(log, "w")
        self.proc = subprocess.Popen(list(exec_prefix) + wrapper_prefix() +
                                     ["ptp4l", "-i", ifname, "-f", str(cfg), "-m"],
                                     stdout=self.log, stderr=subprocess.STDOUT)

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()
