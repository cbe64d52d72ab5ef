#!/usr/bin/env python3
"""The host's side of the network test: with the three machines booted (see
scripts/test-network.sh), runs each workload on each shared file system
through the machines' job loops, checks the board's log after each one
against the runs that succeeded, and prints the figures.

  driver.py OUT_DIR quick|full

OUT_DIR is the machines' writable share. Exit status 0 when every check
held, 1 when any failed (each failure is printed with what was seen).

ZEB_NETWORK_ONLY, a comma-separated list of file systems (nfs3, nfs4.2,
smb3.1.1), plays only those, in that list's order.
"""
import json
import os
import re
import statistics
import struct
import sys
import time

RECORD = 41
NAME_SIZE = 22
TIMES_ACCESSED_AT = 26
BOARD = "/mnt/board"
ZEB = "/host/zeb"
WORKER = "/host/worker.py"
SETTINGS = "graph.ans\\n20\\nA\\n~\\n^\\n~\\n~\\n~\\n~\\n~\\n~\\n"
BUSY_LOW, BUSY_HIGH = 30.0, 32.0  # the bound a Board Busy must end within
# A waiter's run after the holder is killed: the lock is the server's to
# give back at the holder's death, and the host sees the run end after the
# emulated machines' file calls and job loop; 0.2-0.5 s here as a rule, 1-5 s
# now and then on a loaded host. A lock kept past its holder (a lease left to
# run out, a stuck lock at lockd) ends the waiter Board Busy 27 s after the
# kill, or later than this.
PROCEED_WITHIN = 15.0
OPENED_WITHIN = 10.0              # from exec to a run's first lock try
STARVED_FACTOR = 3.0              # most over fewest successful INs of the stress workers
# Over SMB, even with nolease, a stress run now and then sees the lock stall
# on both nodes for 30 s (README, "Nodes on several machines"), and a read of
# the graph now and then finds no file while the other node replaces it (the
# cifs client's rename). Up to these shares they are told as known; beyond
# them, or on NFS, they fail. Lost, doubled or torn visits and screens always fail.
SMB_STALLED_SHARE = 0.25          # of the stress runs that may end Board Busy
SMB_MISSING_SHARE = 0.01          # of the graph reads that may find no file

# SMB is mounted as README says a board's node should: with nolease, so that
# the cifs client sends every byte-range lock and unlock to the server.
FILE_SYSTEMS = {
    "nfs3": "mount -t nfs -o vers=3 10.77.0.1:/srv/board " + BOARD,
    "nfs4.2": "mount -t nfs -o vers=4.2 10.77.0.1:/srv/board " + BOARD,
    "smb3.1.1": ("mount -t cifs //10.77.0.1/board " + BOARD +
                 " -o vers=3.1.1,nolease,username=bbs,password=bbs,uid=1000,gid=1000,file_mode=0600,dir_mode=0700"),
}


class JobFailed(Exception):
    pass


class Machine:
    sequence = 0

    def __init__(self, out, name):
        self.name = name
        self.jobs = os.path.join(out, "jobs", name)
        os.makedirs(self.jobs, exist_ok=True)

    def submit(self, label, script):
        Machine.sequence += 1
        job = Job(self, "%04d-%s" % (Machine.sequence, label))
        with open(job.path + ".job.new", "w") as f:
            f.write(script + "\n")
        os.rename(job.path + ".job.new", job.path + ".job")
        job.submitted = time.monotonic()
        return job

    def run(self, label, script, timeout=120):
        return self.submit(label, script).wait(timeout)

    def as_board(self, label, arguments):
        """A worker.py run as the board's account in the board directory."""
        return self.submit(label, "cd %s && exec runuser -u bbs -- env ZEB=%s/ python3 %s %s" %
                           (BOARD, BOARD, WORKER, arguments))

    def as_board_traced(self, label, worker, trace, arguments):
        """One zeb run of WORKER (worker.py traced) as the board's account, its lock calls timed into
        /out/logs/TRACE."""
        return self.submit(label, "mkdir -p /out/logs; cd %s && runuser -u bbs -- env ZEB=%s/ python3 %s"
                           " traced %s %s /tmp/%s %s; status=$?; cp /tmp/%s /out/logs/%s; exit $status" %
                           (BOARD, BOARD, WORKER, ZEB, worker, trace, arguments, trace, trace))


class Job:
    def __init__(self, machine, name):
        self.machine, self.name = machine, name
        self.path = os.path.join(machine.jobs, name)
        self.ended = None

    def done(self):
        if self.ended is None and os.path.exists(self.path + ".rc"):
            self.ended = time.monotonic()
        return self.ended is not None

    def wait(self, timeout):
        deadline = time.monotonic() + timeout
        while not self.done():
            if time.monotonic() > deadline:
                raise JobFailed("%s on %s: no end within %d s; it printed: %s" %
                                (self.name, self.machine.name, timeout, tail(self.output())))
            time.sleep(0.05)
        with open(self.path + ".rc") as f:
            self.rc = int(f.read().strip() or "-1")
        return self

    def output(self):
        try:
            with open(self.path + ".out", "rb") as f:
                return f.read().decode("latin-1")
        except OSError:
            return ""

    def checked(self):
        if self.rc != 0:
            raise JobFailed("%s on %s: exit status %d: %s" % (self.name, self.machine.name, self.rc,
                                                              tail(self.output())))
        return self.output()

    def records(self):
        """The JSON lines the job printed; any other line is a failure of the workload itself."""
        found = []
        for line in self.output().splitlines():
            try:
                found.append(json.loads(line))
            except ValueError:
                raise JobFailed("%s on %s printed: %s" % (self.name, self.machine.name, tail(self.output())))
        return found


def tail(text, size=600):
    text = " | ".join(line for line in text.strip().splitlines() if line.strip())
    return text if len(text) <= size else "..." + text[-size:]


def percentile(values, share):
    if not values:
        return None
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def trace_summary(path):
    """What strace -ttt -T saw of a run's lock calls: how many, the longest, and the time before the first.
    The second value is the seconds from zeb's first lock try to its exit, the third the longest single lock
    call, the fourth the seconds from exec to the first try; all None without a trace."""
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError:
        return "no trace", None, None, None
    stamps = [float(line.split()[1]) for line in lines if len(line.split()) > 1 and
              re.match(r"^\d+\.\d+$", line.split()[1])]
    calls = [line for line in lines if " fcntl(" in line]
    durations = [float(m.group(1)) for m in (re.search(r"<(\d+\.\d+)>$", line) for line in calls) if m]
    if not stamps or not calls:
        return "no lock calls traced", None, None, None
    first = float(calls[0].split()[1]) - stamps[0]
    last = stamps[-1] - float(calls[-1].split()[1])
    span = stamps[-1] - stamps[0]
    return ("zeb ran %.2f s of it: %d lock tries, the longest %.3f s, the first %.3f s after exec, exit %.3f s"
            " after the last" % (span, len(calls), max(durations, default=0.0), first, last)), span - first, \
        max(durations, default=0.0), first


def decode_log(data):
    records = []
    for at in range(0, len(data) - len(data) % RECORD, RECORD):
        raw = data[at:at + NAME_SIZE]
        name = raw.split(b"\0", 1)[0].decode("latin-1")
        count, = struct.unpack_from("<H", data, at + TIMES_ACCESSED_AT)
        records.append((name, count))
    return records


class FileSystemRun:
    """The workloads on one shared file system, and what they showed."""

    def __init__(self, name, machines, out, length):
        self.name, self.out, self.length = name, out, length
        self.server, self.client1, self.client2 = machines
        self.expected = {}   # door (lower case) -> the count the log must hold
        self.unknown = set() # doors of runs that never ended: any count goes
        self.runs = []       # every zeb run's record
        self.failures = []   # what failed, as said to the reader
        self.lost = self.duplicated = self.torn = self.reads = 0
        self.locks_left = 0
        self.spread = None
        self.busy_wait = self.proceed = self.fresh_after = self.screens = None
        self.mounts = {}
        self.console_seen = {}  # console -> the bytes of it read before this file system's workloads
        self.stalled = []       # the SMB stress runs that ended Board Busy

    def fail(self, what):
        self.failures.append(what)
        print("  FAIL: " + what, flush=True)

    def note(self, what):
        print("  " + what, flush=True)

    # The runs a workload's jobs made, with each successful update counted in
    # the expected log.
    def take_runs(self, jobs, workload, busy_expected=False):
        taken = []
        for job in jobs:
            for record in job.records():
                if "rc" not in record:
                    continue
                record["workload"] = workload
                taken.append(record)
                door = record["door"].lower()
                if record["rc"] == 0:
                    if record["op"] == "IN":
                        self.expected[door] = self.expected.get(door, 0) + 1
                    elif record["op"] == "RESET":
                        self.expected[door] = 0
                elif "Board Busy" in record.get("msg", ""):
                    if workload == "stress" and self.name.startswith("smb"):
                        self.stalled.append("%s %s %s after %.1f s" %
                                            (record["w"], record["door"], record["op"], record["t"]))
                    elif not busy_expected:
                        self.fail("%s: %s %s %s ended Board Busy after %.1f s: %s" %
                                  (workload, record["w"], record["door"], record["op"], record["t"], record["msg"]))
                else:
                    self.fail("%s: %s %s %s exit status %d after %.2f s: %s" %
                              (workload, record["w"], record["door"], record["op"], record["rc"], record["t"],
                               record.get("msg", "")))
        self.runs.extend(taken)
        return taken

    def read_log(self, label, via_client=True):
        name = "%s-%s.cfl" % (self.name, label)
        target = "/out/logs/" + name
        if via_client:
            # Through a node's mount, as the next run on any node would see it.
            job = self.client1.run("log", "mkdir -p /out/logs && runuser -u bbs -- cat %s/ZEB.CFL >%s" %
                                   (BOARD, target))
        else:
            job = self.server.run("log", "mkdir -p /out/logs && cat /srv/board/ZEB.CFL >%s" % target)
        job.checked()
        with open(os.path.join(self.out, "logs", name), "rb") as f:
            return f.read()

    def check_log(self, label, data):
        """Every door's count against the successful runs; one record a door; whole records."""
        problems = []
        if len(data) % RECORD:
            problems.append("the log is %d bytes, not a multiple of %d" % (len(data), RECORD))
        found = {}
        for name, count in decode_log(data):
            key = name.lower()
            if key in found:
                self.duplicated += 1
                problems.append("two records of door %s" % name)
            found[key] = found.get(key, 0) + count
        for door, want in sorted(self.expected.items()):
            if door in self.unknown:
                continue
            got = found.get(door, 0)
            if got < want:
                self.lost += want - got
                problems.append("%s: %d counted, %d INs succeeded" % (door, got, want))
            elif got > want:
                self.duplicated += got - want
                problems.append("%s: %d counted, only %d INs succeeded" % (door, got, want))
        for door in sorted(set(found) - set(self.expected) - self.unknown):
            problems.append("a record of door %s (count %d) that no run made" % (door, found[door]))
            self.duplicated += 1
        if problems:
            self.fail("%s: log check: %s" % (label, "; ".join(problems)))
        else:
            self.note("%s: log holds %d records, every count exact" % (label, len(data) // RECORD))

    def server_locks(self, delegations=True):
        """The locks the server holds on the board's files (and Samba's locked files); without
        `delegations`, an NFS v4 client's read delegations are left out: a grant to cache the file
        that the server recalls when another node opens it for writing, and that the client hands
        back when it has no more use for it (at the latest, at its unmount), not a lock."""
        job = self.server.run("locks", "find /srv/board -xdev -printf 'FILE %i %p\\n'; echo LOCKS; cat /proc/locks;"
                              " echo SAMBA; smbstatus -L 2>&1 || true")
        text = job.checked()
        inodes = set(re.findall(r"^FILE (\d+) ", text, re.M))
        held = []
        section = None
        for line in text.splitlines():
            if line in ("LOCKS", "SAMBA"):
                section = line
                continue
            if section == "LOCKS":
                match = re.search(r"\s[0-9a-f]+:[0-9a-f]+:(\d+)\s", line + " ")
                if match and match.group(1) in inodes and (delegations or " DELEG " not in line):
                    held.append(line.strip())
            elif section == "SAMBA" and re.match(r"^\d+\s", line.strip()):
                held.append("smbd: " + " ".join(line.split()))
        return held

    def check_locks(self, when, delegations=True):
        held = self.server_locks(delegations)
        for _ in range(10):
            if not held:
                break
            time.sleep(2)
            held = self.server_locks(delegations)
        if held:
            self.locks_left = max(self.locks_left, len(held))
            self.fail("%s: the server still holds %d lock(s) on the board 20 s later: %s" %
                      (when, len(held), "; ".join(held[:6])))
        else:
            self.note("%s: no lock left at the server%s" % (when, "" if delegations else " (read delegations aside)"))

    def mount(self):
        self.server.run("board", "set -e; find /srv/board -mindepth 1 -delete; printf '%s' >/srv/board/ZEB.CF;"
                        " chown -R bbs:bbs /srv/board; chmod 0644 /srv/board/ZEB.CF" % SETTINGS).checked()
        for client in (self.client1, self.client2):
            job = client.run("mount", "timeout 90 %s && grep ' %s ' /proc/mounts" % (FILE_SYSTEMS[self.name], BOARD),
                             timeout=120)
            self.mounts[client.name] = job.checked().strip()
        self.note("mounted: " + self.mounts[self.client1.name])
        for client in (self.client1, self.client2):
            self.console_seen[client.name] = len(self.console(client.name))

    def console(self, machine):
        try:
            with open(os.path.join(os.path.dirname(self.out), machine + ".console"), "rb") as f:
                return f.read()
        except OSError:
            return b""

    def kernel_notes(self, workload):
        """What the nodes' kernels said of their network file system during a workload, to read beside its
        figures: the cifs client's errors, lockd's and the NFS client's complaints."""
        for client in (self.client1, self.client2):
            text = self.console(client.name)
            new, self.console_seen[client.name] = text[self.console_seen.get(client.name, 0):], len(text)
            said = {}
            for line in new.decode("latin-1").splitlines():
                match = re.search(r"(CIFS: VFS: .*|lockd: .*|nfs: server .*)", line)
                if match:
                    said[match.group(1).strip()] = said.get(match.group(1).strip(), 0) + 1
            if said:
                self.note("%s: %s's kernel logged: %s" % (workload, client.name, "; ".join(
                    "%s (%dx)" % (what, n) for what, n in sorted(said.items(), key=lambda item: -item[1])[:6])))

    def unmount(self):
        for client in (self.client1, self.client2):
            # A mount still busy (a run that never ended) is let go lazily so
            # that the next file system mounts clean, and counts as a failure.
            client.run("umount", "timeout 60 umount {0} && exit 0; echo \"in use by: $(ls -l /proc/[0-9]*/cwd"
                       " /proc/[0-9]*/fd 2>/dev/null | grep -c {0}) open files or directories\";"
                       " umount -l {0}; exit 3".format(BOARD)).checked()

    def stress(self):
        seconds = self.length["stress"]
        jobs = []
        for client in (self.client1, self.client2):
            for n in range(1, 5):
                worker = "%sw%d" % (client.name[-1], n)
                jobs.append(client.as_board("stress-" + worker, "stress %s %d %s Shared1 Shared2 Shared3 Own%s" %
                                            (ZEB, seconds, worker, worker)))
        for job in jobs:
            job.wait(seconds + 150)
        runs = self.take_runs(jobs, "stress")
        per_worker = {}
        for record in runs:
            per_worker.setdefault(record["w"], 0)
            if record["op"] == "IN" and record["rc"] == 0:
                per_worker[record["w"]] += 1
        fewest, most = min(per_worker.values()), max(per_worker.values())
        self.spread = (fewest, most)
        self.note("stress: %d runs in %d s, successful INs per worker %s" %
                  (len(runs), seconds, " ".join("%s=%d" % item for item in sorted(per_worker.items()))))
        stalled = len(self.stalled) / max(1, len(runs))
        if self.stalled and (stalled > SMB_STALLED_SHARE or fewest == 0):
            for what in self.stalled:
                self.fail("stress: %s ended Board Busy" % what)
        elif self.stalled:
            self.note("stress: KNOWN (the SMB lock stall) %d of %d runs ended Board Busy: %s" %
                      (len(self.stalled), len(runs), "; ".join(self.stalled[:4])))
        if fewest == 0 or (most > STARVED_FACTOR * fewest and not self.stalled):
            self.fail("stress: a worker was starved: successful INs per worker from %d to %d" % (fewest, most))
        self.kernel_notes("stress")
        self.check_log("stress", self.read_log("stress"))

    def lock_bound(self):
        # The hold outlasts the waiter's 30 s with room to spare on a loaded
        # host; it is cut short by the kill below.
        holder = self.client1.as_board("hold", "hold 90 %s/ZEB.CFK" % BOARD)
        deadline = time.monotonic() + 60
        while '"held"' not in holder.output():
            if holder.done() or time.monotonic() > deadline:
                self.fail("lock bound: the holder never held the lock in %.0f s: %s" %
                          (time.monotonic() - deadline + 60, tail(holder.output())))
                waiting = [record["waiting"] for record in holder.records() if "waiting" in record]
                if waiting and not holder.done():
                    self.client1.run("kill", "kill -KILL %d" % waiting[0]).checked()
                    holder.wait(30)
                return
            time.sleep(0.05)
        holder_pid, = [record["held"] for record in holder.records() if "held" in record]
        held_at = time.monotonic()
        # The waiter's lock calls are timed (strace), to tell where any time
        # beyond the bound went.
        trace = "%s-busy.trace" % self.name
        waiter = self.client2.as_board_traced("busy", "c2", trace, "Tbusy IN NOGRAPH").wait(90)
        run, = self.take_runs([waiter], "lock bound", busy_expected=True)
        calls, waited, longest_call, opened = trace_summary(os.path.join(self.out, "logs", trace))
        # The bound is judged on zeb's own wait, from its first lock try to its
        # exit, where the trace has it: starting a process on an emulated CPU,
        # and a first open over NFS v4 (the client's state at the server), can
        # take a second or two of their own before the wait begins.
        self.busy_wait = run["t"] if waited is None else waited
        if opened is not None and opened > OPENED_WITHIN:
            self.fail("lock bound: zeb's first lock try came %.2f s after its exec, not within %.0f s (%s)" %
                      (opened, OPENED_WITHIN, calls))
        if run["rc"] != 1 or "Board Busy" not in run.get("msg", ""):
            self.fail("lock bound: with the lock held elsewhere, zeb ended with status %d after %.2f s: %s (%s)" %
                      (run["rc"], run["t"], run.get("msg", ""), calls))
        # A try is one call to the server, which zeb cannot cut short: a slow
        # server's answer to the last try before the deadline may come late.
        elif not BUSY_LOW <= self.busy_wait <= BUSY_HIGH + (longest_call or 0.0):
            self.fail("lock bound: Board Busy %.2f s after the first lock try, not within %.0f-%.0f s (%s)" %
                      (self.busy_wait, BUSY_LOW, BUSY_HIGH, calls))
        else:
            self.note("lock bound: Board Busy after %.2f s: %s (%s)" % (run["t"], run["msg"], calls))
        # The holder is killed mid-hold while another run waits.
        trace = "%s-waiter.trace" % self.name
        second = self.client2.as_board_traced("waiter", "c2", trace, "Twaiter IN NOGRAPH")
        time.sleep(3)
        if holder.done():
            self.fail("lock bound: the holder's hold was over before it could be killed (%.0f s)" %
                      (time.monotonic() - held_at))
        else:
            self.client1.run("kill", "kill -KILL %d" % holder_pid)
        killed = time.monotonic()
        try:
            second.wait(150)
        except JobFailed as failure:
            self.fail("lock bound: after the holder was killed: %s" % failure)
            self.unknown.add("twaiter")
            return
        holder.wait(30)
        run, = self.take_runs([second], "lock bound")
        self.proceed = second.ended - killed
        calls = trace_summary(os.path.join(self.out, "logs", trace))[0]
        if run["rc"] == 0 and self.proceed <= PROCEED_WITHIN:
            self.note("lock bound: the holder killed %.0f s into its hold, the waiter's IN ended %.2f s later (%s)" %
                      (killed - held_at, self.proceed, calls))
        elif run["rc"] == 0:
            self.fail("lock bound: the waiter's IN ended only %.2f s after the holder was killed (%s)" %
                      (self.proceed, calls))

    def resets(self):
        seconds = self.length["resets"]
        ins = self.client1.as_board("ins", "ins %s %d c1 ResetA ResetB" % (ZEB, seconds))
        resets = self.client2.as_board("resets", "resets %s %d c2 Cleared" % (ZEB, seconds))
        for job in (ins, resets):
            job.wait(seconds + 150)
        runs = self.take_runs([ins, resets], "reset")
        count = sum(1 for record in runs if record["op"] == "RESET" and record["rc"] == 0)
        self.note("reset: %d INs of ResetA/ResetB beside %d RESETs of Cleared" %
                  (sum(1 for record in runs if record["w"] == "c1" and record["rc"] == 0), count))
        if count == 0:
            self.fail("reset: no RESET succeeded")
        self.check_log("reset", self.read_log("reset"))

    def readers(self):
        seconds = self.length["readers"]
        graph = BOARD + "/graph.ans"
        for door in ("IN", "OUT"):
            self.take_runs([self.client1.as_board("graph", "once %s c1 Graph0 %s" % (ZEB, door)).wait(60)], "readers")
        writer = self.client1.as_board("graphwrite", "graphwrite %s %d c1 %s Graph0 Graph1 Graph2 Graph3" %
                                       (ZEB, seconds, graph))
        done = os.path.join(self.out, "flags", self.name + "-graph")
        os.makedirs(os.path.dirname(done), exist_ok=True)
        reader = self.client2.as_board("graphread", "graphread %d c2 %s /out/flags/%s" %
                                       (seconds, graph, os.path.basename(done)))
        writer.wait(seconds + 150)
        self.take_runs([writer], "readers")
        screens = [record for record in writer.records() if "graph" in record]
        written = {record["graph"]: record for record in screens}
        with open(done + ".new", "w") as f:
            f.write(screens[-1]["graph"])
        os.rename(done + ".new", done)
        reader.wait(150)
        last_lines = {record["tail"] for record in written.values()}
        result, = [record for record in reader.records() if "reads" in record]
        seen = result["reads"]
        self.fresh_after = result["fresh_after"]
        if self.fresh_after is None:
            self.note("readers: NOTE the reading node still read an older screen 10 s after the last one was"
                      " written")
        elif self.fresh_after > 2:
            self.note("readers: NOTE the reading node read an older screen for %.1f s after the last one was"
                      " written" % self.fresh_after)
        reads = sum(entry["n"] for entry in seen.values())
        missing = sum(entry["n"] for digest, entry in seen.items()
                      if digest == "unreadable: No such file or directory")
        if missing and self.name.startswith("smb") and missing <= SMB_MISSING_SHARE * reads:
            self.note("readers: KNOWN (the cifs client's rename) %d of %d reads found no graph" % (missing, reads))
            seen = {digest: entry for digest, entry in seen.items()
                    if digest != "unreadable: No such file or directory"}
        torn = {digest: entry for digest, entry in seen.items() if digest not in written}
        self.reads += reads
        self.torn += sum(entry["n"] for entry in torn.values())
        if torn:
            self.fail("readers: %d of %d reads were no screen that was written (%s)" %
                      (sum(entry["n"] for entry in torn.values()), reads,
                       "; ".join("%d bytes, ending %s the written screens' ending" %
                                 (entry["len"], "with" if entry["tail"] in last_lines else "unlike")
                                 for entry in list(torn.values())[:4])))
        else:
            self.note("readers: %d reads of the graph, each a whole screen written; %d of the %d screens"
                      " written were seen" % (reads, len(seen), len(written)))
        self.screens = (len(seen), len(written))
        self.check_log("readers", self.read_log("readers"))

    def play(self):
        print("== %s" % self.name, flush=True)
        try:
            self.mount()
        except JobFailed as failure:
            self.fail("mount: %s" % failure)
            return
        for workload in (self.stress, self.lock_bound, self.resets, self.readers):
            try:
                workload()
            except JobFailed as failure:
                self.fail("%s: %s" % (workload.__name__, failure))
        try:
            self.check_locks("after the runs", delegations=False)
            self.unmount()
            self.check_locks("after unmounting")
            self.check_log("on the server", self.read_log("final", via_client=False))
        except JobFailed as failure:
            self.fail("end: %s" % failure)

    def row(self):
        succeeded = [record for record in self.runs if record["rc"] == 0]
        busy = sum(1 for record in self.runs if "Board Busy" in record.get("msg", ""))

        def figures(op):
            times = [record["t"] * 1000 for record in succeeded if record["op"] == op and record["workload"] == "stress"]
            if not times:
                return "-"
            return "%.0f/%.0f" % (statistics.median(times), percentile(times, 0.99))

        longest = max((record["t"] for record in succeeded), default=0.0)
        spread = "-" if not self.spread else "%d-%d" % self.spread
        return [self.name, "%d/%d" % (len(succeeded), len(self.runs)),
                "%d/%d/%d" % (self.lost, self.duplicated, self.torn), str(busy),
                "-" if self.busy_wait is None else "%.2f" % self.busy_wait,
                "-" if self.proceed is None else "%.2f" % self.proceed,
                figures("IN"), figures("OUT"), "%.2f" % longest, spread,
                "-" if not self.screens else "%d/%d" % self.screens,
                "-" if not self.screens else ("never" if self.fresh_after is None else "%.1f" % self.fresh_after),
                str(self.locks_left),
                "FAIL" if self.failures else "ok"]


def main():
    out, form = sys.argv[1], sys.argv[2]
    chosen = [name for name in os.environ.get("ZEB_NETWORK_ONLY", "").split(",") if name] or list(FILE_SYSTEMS)
    unknown = [name for name in chosen if name not in FILE_SYSTEMS]
    if unknown:
        sys.exit("driver.py: ZEB_NETWORK_ONLY names no file system %s (there are %s)" %
                 (", ".join(unknown), ", ".join(FILE_SYSTEMS)))
    length = {"quick": {"stress": 60, "resets": 20, "readers": 20},
              "full": {"stress": 120, "resets": 60, "readers": 60}}[form]
    machines = [Machine(out, name) for name in ("server", "client1", "client2")]
    for machine in machines:
        with open(os.path.join(out, "ready." + machine.name)) as f:
            print("%s: kernel %s, ready %s s after boot" % ((machine.name,) + tuple(f.read().split())))
    version = machines[1].run("version", "%s --version 2>&1 | head -1" % ZEB).output().strip()
    print("zeb in the guests: %s" % version)
    results = []
    for name in chosen:
        run = FileSystemRun(name, machines, out, length)
        run.play()
        results.append(run)

    header = ["file system", "runs ok/all", "lost/dup/torn", "Busy", "Busy after s", "proceed s",
              "IN ms med/p99", "OUT ms med/p99", "longest s", "INs/worker", "screens seen",
              "stale s", "locks left", "result"]
    rows = [header] + [run.row() for run in results]
    widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
    print("\n== summary (%s: stress %d s, 8 workers on 2 clients; reset %d s; readers %d s)" %
          (form, length["stress"], length["resets"], length["readers"]))
    for row in rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
    failed = [run for run in results if run.failures]
    for run in failed:
        print("\n%s failed:" % run.name)
        for failure in run.failures:
            print("  " + failure)
    with open(os.path.join(out, "summary.json"), "w") as f:
        json.dump({run.name: {"row": dict(zip(header, run.row())), "failures": run.failures,
                              "mount": run.mounts} for run in results}, f, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
