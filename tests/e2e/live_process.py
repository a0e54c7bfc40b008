"""A long-running program driven line by line: started with pipes, its output read as it comes,
so tests wait for what they expect instead of sleeping."""
import os
import select
import subprocess
import time


class LiveProcess:
    # A terminal ends lines with "\r\n"; those are read as "\n".
    crlf = False

    def __init__(self, argv, env=None, stdin=subprocess.PIPE, stdout=subprocess.PIPE):
        self.proc = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, env=env)
        self.out_fd = self.proc.stdout.fileno() if stdout == subprocess.PIPE else None
        self.text = ""

    def read_until(self, wanted, timeout=10, fd=None):
        """Reads until `wanted` appears after what was read before; returns all text so far."""
        fd = self.out_fd if fd is None else fd
        start = len(self.text)
        deadline = time.monotonic() + timeout
        while wanted not in self.text[start:]:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{wanted!r} not seen in {timeout}s; got {self.text[start:]!r}")
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError(f"output ended before {wanted!r}; got {self.text[start:]!r}")
            self.text += chunk.decode("latin-1")
            if self.crlf:
                self.text = self.text.replace("\r\n", "\n")
        return self.text

    def send(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def finish(self, timeout=10):
        """Closes standard input and waits; the exit code."""
        if self.proc.stdin and not self.proc.stdin.closed:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise
