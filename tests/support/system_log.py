#!/usr/bin/env python3
"""A system log of the tests' own: a /dev/log that writes down every message.

    system_log.py run -- COMMAND [ARGS...]

runs COMMAND in a mount namespace of its own whose /dev is a fresh one: the
host's null, zero, full, random, urandom, tty and shm, pseudo-terminals of
its own (ptmx and pts), the fd, stdin, stdout and stderr links, and at
/dev/log a datagram socket that this program reads. The host's /dev is not
touched. Each message becomes one line of the file named by
ZEB_TEST_SYSTEM_LOG in COMMAND's environment, written the way
`logger -t TAG -p FACILITY.PRIORITY -- MESSAGE` would be called:

    -t|TAG|-p|user.warning|--|MESSAGE|

(the priority from the message's <PRI>, the tag from its header). The exit
status is COMMAND's (128 + n for one ended by signal n); 77, after a line
"SKIP: reason", where no mount namespace can be had.

From inside (the ZEB_TEST_SYSTEM_LOG_CONTROL socket):

    system_log.py take       prints what was logged since the last take, and
                             forgets it. Every message sent before the take
                             is in it, so an empty take is a log that got
                             nothing.
    system_log.py listener absent|refusing|listening
                             /dev/log gone, there with nobody reading it, or
                             back (as at the start)

Python tests import this file: enter() runs the test itself under `run`
where it is not yet, take() and listener() are the two requests.
"""
import ctypes
import os
import re
import select
import shutil
import signal
import socket
import sys
import tempfile

LOG_VARIABLE = "ZEB_TEST_SYSTEM_LOG"
CONTROL_VARIABLE = "ZEB_TEST_SYSTEM_LOG_CONTROL"
DEV_LOG = "/dev/log"
# A reply to a request comes within this; the catcher answers at once.
CONTROL_TIMEOUT = 30.0

FACILITIES = ["kern", "user", "mail", "daemon", "auth", "syslog", "lpr", "news", "uucp", "cron", "authpriv",
              "ftp", "ntp", "security", "console", "cron2"] + ["local%d" % n for n in range(8)]
PRIORITIES = ["emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"]


def line_of(datagram):
    """The logger-style line of one message, as syslog(3) sends it:
    "<PRI>Mmm dd hh:mm:ss TAG[PID]: MESSAGE" (the time and [PID] optional)."""
    rest = datagram.rstrip(b"\0")
    priority = b"?"
    match = re.match(rb"<(\d{1,3})>", rest)
    if match:
        value = int(match.group(1))
        facility = FACILITIES[value >> 3] if value >> 3 < len(FACILITIES) else "facility%d" % (value >> 3)
        priority = ("%s.%s" % (facility, PRIORITIES[value & 7])).encode()
        rest = rest[match.end():]
        stamp = (re.match(rb"[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d ", rest)
                 or re.match(rb"\d{4}-\d\d-\d\dT[\d:.]+(Z|[+-]\d\d:?\d\d)? ", rest))
        if stamp:
            rest = rest[stamp.end():]
    tag = b""
    match = re.match(rb"([^\s\[:]*)(\[\d+\])?: ", rest)
    if match:
        tag, rest = match.group(1), rest[match.end():]
    if rest.endswith(b"\n"):
        rest = rest[:-1]
    return b"-t|" + tag + b"|-p|" + priority + b"|--|" + rest + b"|\n"


# --- the namespace -------------------------------------------------------

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_NOSUID, MS_NODEV, MS_NOEXEC = 2, 4, 8
MS_BIND, MS_REC, MS_PRIVATE = 4096, 16384, 1 << 18
MNT_DETACH = 2

libc = ctypes.CDLL(None, use_errno=True)


def _call(what, result):
    if result != 0:
        number = ctypes.get_errno()
        raise OSError(number, "%s: %s" % (what, os.strerror(number)))


def _mount(source, target, kind, flags, data=None):
    encode = lambda text: None if text is None else text.encode()
    _call("mount %s on %s" % (source or kind, target),
          libc.mount(encode(source), encode(target), encode(kind), ctypes.c_ulong(flags), encode(data)))


def _write(path, text):
    with open(path, "w") as f:
        f.write(text)


def private_mounts():
    """Makes this process's mounts its own: as root a mount namespace, else
    one inside a user namespace where this account stays itself (not root,
    so what it runs sees the same owners and rights as outside). Returns
    None, or why neither can be had."""
    reasons = []
    if os.geteuid() == 0:
        if libc.unshare(CLONE_NEWNS) == 0:
            return None
        reasons.append("a mount namespace: " + os.strerror(ctypes.get_errno()))
    uid, gid = os.geteuid(), os.getegid()
    if libc.unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0:
        reasons.append("a user namespace: " + os.strerror(ctypes.get_errno()))
        return "cannot have " + ", nor ".join(reasons)
    try:
        _write("/proc/self/setgroups", "deny")
        _write("/proc/self/uid_map", "%d %d 1\n" % (uid, uid))
        _write("/proc/self/gid_map", "%d %d 1\n" % (gid, gid))
    except OSError as e:
        return "cannot map this account into a user namespace: %s" % e.strerror
    return None


def fresh_dev():
    """A /dev of its own over the host's, which stays as it was outside."""
    _mount(None, "/", None, MS_REC | MS_PRIVATE)
    host = tempfile.mkdtemp(prefix="zeb-host-dev-")
    try:
        _mount("/dev", host, None, MS_BIND | MS_REC)
        _mount("tmpfs", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=755")
        for name in ("null", "zero", "full", "random", "urandom", "tty"):
            if os.path.exists(os.path.join(host, name)):
                open(os.path.join("/dev", name), "w").close()
                _mount(os.path.join(host, name), os.path.join("/dev", name), None, MS_BIND)
        if os.path.isdir(os.path.join(host, "shm")):
            os.mkdir("/dev/shm")
            _mount(os.path.join(host, "shm"), "/dev/shm", None, MS_BIND | MS_REC)
        # Pseudo-terminals of its own: a terminal opened here is one of
        # these whoever opens it (the host's ptmx finds the host's pts).
        os.mkdir("/dev/pts")
        _mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620")
        for name, target in (("ptmx", "pts/ptmx"), ("fd", "/proc/self/fd"), ("stdin", "/proc/self/fd/0"),
                             ("stdout", "/proc/self/fd/1"), ("stderr", "/proc/self/fd/2")):
            os.symlink(target, os.path.join("/dev", name))
    finally:
        libc.umount2(host.encode(), MNT_DETACH)
        os.rmdir(host)


# --- the catcher ---------------------------------------------------------

class Catcher:
    def __init__(self, directory):
        self.log_path = os.path.join(directory, "messages")
        self.control_path = os.path.join(directory, "control")
        open(self.log_path, "wb").close()
        self.log = None
        self.listen()
        self.control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.control.bind(self.control_path)
        os.chmod(self.control_path, 0o666)
        self.control.listen(16)

    def listen(self):
        self.stop()
        try:
            os.unlink(DEV_LOG)
        except FileNotFoundError:
            pass
        self.log = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.log.bind(DEV_LOG)
        os.chmod(DEV_LOG, 0o666)
        self.log.setblocking(False)

    def stop(self):
        if self.log is not None:
            self.drain()
            self.log.close()
            self.log = None

    def drain(self):
        """Writes down every message waiting on the socket."""
        if self.log is None:
            return
        lines = []
        while True:
            try:
                lines.append(line_of(self.log.recv(1 << 17)))
            except (BlockingIOError, InterruptedError):
                break
        if lines:
            with open(self.log_path, "ab") as f:
                f.write(b"".join(lines))

    def serve(self, connection):
        with connection:
            connection.settimeout(CONTROL_TIMEOUT)
            request = b""
            while not request.endswith(b"\n"):
                data = connection.recv(256)
                if not data:
                    return
                request += data
            words = request.decode().split()
            # Every message sent before the request is on the socket by now.
            self.drain()
            reply = b"ok\n"
            if words == ["take"]:
                with open(self.log_path, "r+b") as f:
                    reply = f.read()
                    f.truncate(0)
            elif words == ["listener", "absent"]:
                self.stop()
                os.unlink(DEV_LOG)
            elif words == ["listener", "refusing"]:
                # The socket file stays, with nobody bound to it.
                self.stop()
            elif words == ["listener", "listening"]:
                self.listen()
            else:
                reply = b"error: unknown request %r\n" % request
            connection.sendall(reply)

    def run(self, child):
        pidfd = os.pidfd_open(child)
        while True:
            readable = [self.control, pidfd] + ([self.log] if self.log is not None else [])
            ready, _, _ = select.select(readable, [], [])
            if self.log in ready:
                self.drain()
            if self.control in ready:
                connection, _ = self.control.accept()
                try:
                    self.serve(connection)
                except OSError as e:
                    print("system_log.py: a request failed: %s" % e, file=sys.stderr)
            if pidfd in ready:
                _, status = os.waitpid(child, 0)
                self.drain()
                os.close(pidfd)
                return status


def run(command):
    reason = private_mounts()
    if reason is None:
        try:
            fresh_dev()
        except OSError as e:
            reason = "cannot make a /dev of its own: %s" % e.strerror
    if reason is not None:
        print("SKIP: no system log of the tests' own (%s)" % reason)
        return 77
    directory = tempfile.mkdtemp(prefix="zeb-system-log-")
    try:
        os.chmod(directory, 0o755)
        catcher = Catcher(directory)
        environment = dict(os.environ, **{LOG_VARIABLE: catcher.log_path, CONTROL_VARIABLE: catcher.control_path})
        child = os.fork()
        if child == 0:
            # The signals Python itself ignores, as the command would have had them.
            for number in (signal.SIGPIPE, signal.SIGXFSZ):
                signal.signal(number, signal.SIG_DFL)
            try:
                os.execvpe(command[0], command, environment)
            except OSError as e:
                print("system_log.py: cannot run %s: %s" % (command[0], e.strerror), file=sys.stderr)
            os._exit(127)
        # A signal that would end this program ends the command instead,
        # and the command's end is this program's.
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
            signal.signal(number, lambda number, _: os.kill(child, number))
        status = catcher.run(child)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    code = os.waitstatus_to_exitcode(status)
    return 128 - code if code < 0 else code


# --- the requests --------------------------------------------------------

def request(text):
    path = os.environ.get(CONTROL_VARIABLE)
    if not path:
        raise RuntimeError("not under system_log.py run (no %s)" % CONTROL_VARIABLE)
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.settimeout(CONTROL_TIMEOUT)
        connection.connect(path)
        connection.sendall(text.encode() + b"\n")
        reply = b""
        while True:
            data = connection.recv(1 << 16)
            if not data:
                return reply
            reply += data


def take():
    """What was logged since the last take (lines as above), then forgotten."""
    return request("take").decode(errors="replace")


def listener(state):
    """absent, refusing or listening: what a program finds at /dev/log."""
    reply = request("listener " + state)
    if reply != b"ok\n":
        raise RuntimeError(reply.decode(errors="replace").strip())


def enter(argv=None):
    """Runs this test (sys.argv) again under `run` unless it already is."""
    if os.environ.get(LOG_VARIABLE):
        return
    argv = argv or [sys.executable] + sys.argv
    sys.stdout.flush()
    os.execv(sys.executable, [sys.executable, os.path.abspath(__file__), "run", "--"] + argv)


def main(arguments):
    usage = ("usage: system_log.py run -- COMMAND [ARGS...] | take | "
             "listener absent|refusing|listening")
    if len(arguments) >= 3 and arguments[:2] == ["run", "--"]:
        return run(arguments[2:])
    if arguments == ["take"]:
        sys.stdout.write(take())
        return 0
    if len(arguments) == 2 and arguments[0] == "listener" and arguments[1] in ("absent", "refusing", "listening"):
        listener(arguments[1])
        return 0
    print(usage, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
