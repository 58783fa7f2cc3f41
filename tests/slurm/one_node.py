"""A Slurm cluster of one node on this machine, for the tests and the throughput measurement.

munged, slurmctld and slurmd run in the foreground as children of this process, from a folder of their
own under TMPDIR (configuration, key, state, spool, logs) and on ports that were free a moment before,
so that nothing of the machine's own configuration is read or changed. Every daemon and slurmstepd of
the cluster works in that folder, and the jobs run below them: stop() ends exactly those processes, by
id, and a later start ends those of a run whose owner died (its folder's lock free) before it removes
that folder. The daemons also die with the process that started them.

  with OneNode() as c:                      # raises Unavailable when Slurm cannot run here, and why
      subprocess.run(["sbatch", ...], env=c.env)
"""
import ctypes
import fcntl
import glob
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

PREFIX = "qir-slurm-"
DAEMONS = ("munged", "slurmctld", "slurmd")
CLIENTS = ("sbatch", "squeue", "scontrol", "scancel", "sinfo")


class Unavailable(Exception):
    """Slurm cannot run on this machine; the text says why."""


def _die_with_parent():
    # the daemons end with this process even when it is killed, so that none outlives a crashed test
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def processes_of(folder):
    """Ids of the processes of the run: those working in its folder (the daemons, and each slurmstepd,
    which keeps slurmd's folder), and every process below them (the jobs)."""
    parent, roots = {}, set()
    for p in glob.glob("/proc/[0-9]*"):
        pid = int(os.path.basename(p))
        try:
            with open(p + "/stat") as f:
                parent[pid] = int(f.read().rsplit(")", 1)[1].split()[1])
            cwd = os.readlink(p + "/cwd")
        except (OSError, ValueError, IndexError):
            continue
        cwd = cwd[:-len(" (deleted)")] if cwd.endswith(" (deleted)") else cwd
        if cwd == folder or cwd.startswith(folder + "/"):
            roots.add(pid)
    found = set(roots)
    grew = True
    while grew:
        below = {pid for pid, pp in parent.items() if pp in found and pid not in found}
        found |= below
        grew = bool(below)
    found.discard(os.getpid())
    return sorted(found)


def kill_processes_of(folder, timeout=10.0):
    """SIGKILL to every process of the run, until none is left or the time is out; the ids left."""
    end = time.monotonic() + timeout
    while True:
        left = processes_of(folder)
        if not left or time.monotonic() > end:
            return left
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)


def sweep_dead_runs():
    """Ends the processes and removes the folder of each earlier run whose owner is gone."""
    for folder in glob.glob(os.path.join(tempfile.gettempdir(), PREFIX + "*")):
        # a run writes "owner" only once it holds its lock: a folder without it is still being made
        if not os.path.exists(os.path.join(folder, "owner")):
            continue
        try:
            fd = os.open(os.path.join(folder, "lock"), os.O_RDWR)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue  # its owner is alive
        kill_processes_of(folder)
        shutil.rmtree(folder, ignore_errors=True)
        os.close(fd)


def free_ports(n):
    socks = []
    try:
        for _ in range(n):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            socks.append(s)
        return [s.getsockname()[1] for s in socks]
    finally:
        for s in socks:
            s.close()


class OneNode:
    def __init__(self, cpus=None, log=None):
        self.cpus = cpus
        self.log = log or (lambda text: None)
        self.folder = None
        self.procs = {}
        self.env = None
        self._lock = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def tail(self, name, lines=8):
        try:
            with open(self.path(name), errors="replace") as f:
                return "".join(f.readlines()[-lines:]).strip()
        except OSError:
            return "(no %s)" % name

    def start(self, tries=3):
        if os.geteuid() != 0:
            raise Unavailable("the daemons run as root (SlurmUser=root) and this process is not root")
        missing = [p for p in DAEMONS + CLIENTS if not shutil.which(p, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")]
        if missing:
            raise Unavailable("%s not installed (Debian's slurm-wlm and munge)" % ", ".join(missing))
        sweep_dead_runs()
        self.folder = tempfile.mkdtemp(prefix=PREFIX)
        os.chmod(self.folder, 0o755)  # munged wants its socket's folders searchable by all
        self._lock = os.open(self.path("lock"), os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(self._lock, fcntl.LOCK_EX)
        with open(self.path("owner"), "w") as f:
            f.write("%d\n" % os.getpid())
        for sub, mode in (("munge", 0o755), ("key", 0o700), ("state", 0o700), ("spool", 0o755), ("log", 0o755)):
            os.mkdir(self.path(sub), mode)
        env = dict(os.environ)
        env["PATH"] = env.get("PATH", "/usr/bin:/bin") + ":/usr/sbin:/sbin"
        env["SLURM_CONF"] = self.path("slurm.conf")
        for k in [k for k in env if k.startswith(("SBATCH_", "SLURM_")) and k != "SLURM_CONF"]:
            del env[k]
        self.env = env
        self._munge()
        # a port taken between the look and the bind is tried again on others
        for attempt in range(tries):
            ctld, slurmd = free_ports(2)
            self._config(ctld, slurmd)
            try:
                self._slurm()
                return
            except Unavailable:
                if attempt == tries - 1:
                    raise
                self._stop_slurm()

    def _spawn(self, name, args):
        out = open(self.path("log", name + ".out"), "wb")
        self.procs[name] = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                            env=self.env, cwd=self.folder, preexec_fn=_die_with_parent)
        out.close()

    def _wait(self, what, name, ready, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.procs[name].poll() is not None:
                raise Unavailable("%s ended at its start (status %s): %s" %
                                  (name, self.procs[name].returncode, self.tail("log/%s.out" % name)))
            if ready():
                return
            time.sleep(0.2)
        raise Unavailable("%s not %s within %d s: %s" % (name, what, timeout, self.tail("log/%s.out" % name)))

    def _munge(self):
        with open(self.path("key", "munge.key"), "wb") as f:
            os.fchmod(f.fileno(), 0o600)
            f.write(os.urandom(1024))
        sock = self.path("munge", "munge.socket")
        self._spawn("munged", ["munged", "--foreground", "--socket=" + sock,
                               "--key-file=" + self.path("key", "munge.key"),
                               "--pid-file=" + self.path("munge", "munged.pid"),
                               "--log-file=" + self.path("log", "munged.log"),
                               "--seed-file=" + self.path("munge", "munged.seed")])
        self._wait("listening", "munged", lambda: os.path.exists(sock), 20)

    def _node_line(self):
        # the node as slurmd sees it (CPUs and their layout), so that it is not drained for a mismatch
        out = subprocess.run(["slurmd", "-C"], capture_output=True, text=True, env=self.env, timeout=60).stdout
        line = next((l for l in out.splitlines() if l.startswith("NodeName=")), "")
        keep = [f for f in line.split()[1:] if f.split("=")[0] in
                ("CPUs", "Boards", "SocketsPerBoard", "CoresPerSocket", "ThreadsPerCore")]
        if self.cpus:
            keep = ["CPUs=%d" % self.cpus]
        return " ".join(keep or ["CPUs=%d" % (os.cpu_count() or 1)])

    def _config(self, ctld_port, slurmd_port):
        host = socket.gethostname().split(".")[0]
        text = f"""# a one-node cluster for qir's tests: no accounting, no cgroups, everything in this folder
ClusterName=qirtest
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={slurmd_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket={self.path("munge", "munge.socket")}
CredType=cred/munge
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MailProg=/bin/true
ReturnToService=2
MinJobAge=3600
KillWait=5
StateSaveLocation={self.path("state")}
SlurmdSpoolDir={self.path("spool")}
SlurmctldPidFile={self.path("slurmctld.pid")}
SlurmdPidFile={self.path("slurmd.pid")}
SlurmctldLogFile={self.path("log", "slurmctld.log")}
SlurmdLogFile={self.path("log", "slurmd.log")}
NodeName=qirnode NodeHostname={host} NodeAddr=127.0.0.1 {self._node_line()} State=UNKNOWN
PartitionName=qir Nodes=qirnode Default=YES MaxTime=INFINITE State=UP
"""
        with open(self.path("slurm.conf"), "w") as f:
            f.write(text)

    def run(self, *args, timeout=60, check=True):
        r = subprocess.run(list(args), capture_output=True, text=True, env=self.env, timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError("%s failed (status %d): %s" % (" ".join(args), r.returncode, r.stderr.strip()))
        return r.stdout

    def _ok(self, *args):
        try:
            return subprocess.run(list(args), capture_output=True, text=True, env=self.env, timeout=20).stdout
        except subprocess.SubprocessError:
            return ""

    def _slurm(self):
        self._spawn("slurmctld", ["slurmctld", "-D", "-i"])
        self._wait("answering", "slurmctld", lambda: "is UP" in self._ok("scontrol", "ping"), 60)
        self._spawn("slurmd", ["slurmd", "-D", "-N", "qirnode"])
        self._wait("idle", "slurmd",
                   lambda: self._ok("sinfo", "-h", "-n", "qirnode", "-o", "%T").strip() == "idle", 60)
        self.log("one-node Slurm up in %s" % self.folder)

    def _end(self, name, timeout=10.0):
        p = self.procs.pop(name, None)
        if p is None or p.poll() is not None:
            return
        p.terminate()
        try:
            p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()

    def _stop_slurm(self):
        self._end("slurmd")
        self._end("slurmctld")

    def stop(self):
        """Cancels the jobs, ends the daemons and every process of the run, removes its folder."""
        if self.folder is None:
            return []
        if "slurmctld" in self.procs and self.procs["slurmctld"].poll() is None:
            self._ok("scancel", "--full", "--user=root")
            end = time.monotonic() + 15
            while time.monotonic() < end and self._ok("squeue", "-h", "-o", "%i").strip():
                time.sleep(0.2)
        self._stop_slurm()
        self._end("munged")
        left = kill_processes_of(self.folder)
        shutil.rmtree(self.folder, ignore_errors=True)
        if self._lock is not None:
            os.close(self._lock)
            self._lock = None
        self.folder = None
        return left
