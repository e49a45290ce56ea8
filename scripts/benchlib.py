"""What scripts/bench and scripts/bench-gateway share; imported by both, not run by itself.

  ROOT, ANSWER, FRAME_START, FRAME_END
                          the repository's root; the transmitter's answer 0x19 'O' 'K' and the
                          bytes that start and end a frame.
  build(*targets)         scripts/build for the targets (all when none), its output hidden.
  program(build, path)    the program at `path` in the build folder `build`; stops the bench,
                          naming it, when it is not there.
  Port                    a pseudo-terminal pair: the slave, raw, is the device the program under
                          measure writes to; the bench holds the master.
  peak_resident_kib(pid)  the peak resident memory (VmHWM) of a running process.
  interleaved(runs, rounds)
                          the runs of each round, every round starting one run further on, so
                          that a slow moment of the machine hits them all alike.
  SnppClient              one SNPP session, each command answered before the next.
  print_table(header, rows)
                          rows of text cells in columns as wide as their widest cell.
"""
import fcntl
import os
import select
import socket
import subprocess
import sys
import termios
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ANSWER = b"\x19OK"
FRAME_START = 0x19
FRAME_END = 0x18


def build(*targets):
    subprocess.run([os.path.join(ROOT, "scripts", "build"), *targets], check=True,
                   stdout=subprocess.DEVNULL)


def program(build_dir, path):
    found = os.path.join(build_dir, path)
    if not os.access(found, os.X_OK):
        sys.exit(f"{os.path.basename(sys.argv[0])}: no program {found} (is {build_dir} a build?)")
    return found


class Port:
    """A pseudo-terminal pair; the slave, raw, is the device."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.device = os.ttyname(self.slave)
        self.settings = termios.tcgetattr(self.slave)

    def reset(self):
        """Settings as at the start, nothing waiting, no exclusive mode left behind."""
        termios.tcsetattr(self.slave, termios.TCSANOW, self.settings)
        termios.tcflush(self.slave, termios.TCIOFLUSH)
        try:
            fcntl.ioctl(self.slave, termios.TIOCNXCL)
        except OSError:
            pass
        while select.select([self.master], [], [], 0)[0]:
            if not os.read(self.master, 4096):
                break

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def peak_resident_kib(pid):
    """VmHWM of the running process (ru_maxrss would count the parent's memory before exec)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return float("nan")


def interleaved(runs, rounds):
    """(round, run) for every run of every round, round r starting at run r mod len(runs)."""
    for r in range(rounds):
        shift = r % len(runs)
        for run in runs[shift:] + runs[:shift]:
            yield r, run


class SnppClient:
    """One SNPP session, each command answered before the next is sent."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=120)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.lines = self.sock.makefile("rb")
        self.expect(b"220")

    def reply(self):
        while True:
            line = self.lines.readline()
            if not line:
                raise ConnectionError("the server closed the connection")
            if line[3:4] != b"-":
                return line

    def expect(self, code, command=None):
        if command is not None:
            self.sock.sendall(command + b"\r\n")
        line = self.reply()
        if not line.startswith(code):
            raise ConnectionError(f"{command!r}: {line!r}")
        return line

    def page(self, pagers, message):
        for pager in pagers:
            self.expect(b"250", b"PAGE %d" % pager)
        self.expect(b"250", b"MESS " + message)
        return self.expect(b"250", b"SEND")

    def close(self):
        try:
            self.expect(b"221", b"QUIT")
        finally:
            self.lines.close()
            self.sock.close()


def print_table(header, rows):
    widths = [max(len(row[i]) for row in [header] + rows) for i in range(len(header))]
    for row in [header] + rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
