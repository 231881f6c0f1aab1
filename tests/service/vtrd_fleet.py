"""A fleet for vtrd's Python tests: simulated bars (vtrsim) recorded in a device list by vtrctl,
and vtrd serving them, all on loopback in a temporary folder, with tokens of every role."""
import json
import os
import socket
import subprocess
import tempfile
import time

BOUND_S = 30


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class VtrdFleet:
    def __init__(self, vtrsim, vtrctl, vtrd, tokens, vtrd_keys=""):
        """`tokens`: {NAME: (ROLE, SECRET)}; `vtrd_keys`: more lines of the [vtrd] section."""
        self.vtrsim, self.vtrctl_path, self.vtrd_path = vtrsim, vtrctl, vtrd
        self.dir = tempfile.TemporaryDirectory()
        self.processes = []
        d = self.dir.name
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.ini = os.path.join(d, "vtrtool.ini")
        with open(self.ini, "w") as f:
            f.write("[vtrtool]\ndevicePort = %d\ndiscoveryAddress = 127.255.255.255\n"
                    "discoveryPort = %d\ndeviceListPath = devices.vtrData\n"
                    "exchangeTimeoutMs = 3000\n"
                    "[vtrd]\nlisten = 127.0.0.1:%d\ntokensFile = tokens\nauditLog = audit.log\n"
                    "pollIntervalS = 1\n%s" % (free_port(), free_port(), self.port, vtrd_keys))
        with open(os.open(os.path.join(d, "tokens"), os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            for name, (role, secret) in tokens.items():
                f.write("%s %s %s\n" % (name, role, secret))
        self.env = dict(os.environ, HOME=d, XDG_CONFIG_HOME=d + "/config",
                        XDG_DATA_HOME=d + "/data", XDG_RUNTIME_DIR=d)
        self.env.pop("VTRTOOL_SETTINGS", None)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def start_sim(self, *devices):
        """vtrsim playing `devices` (as its --device options give them), once they all listen."""
        command = [self.vtrsim, "--settings", self.ini, "--no-discovery"]
        for device in devices:
            command += ["--device", device]
        sim = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               env=self.env, cwd=self.dir.name, text=True)
        self.processes.append(sim)
        said = ""
        while not said.startswith("vtrsim ready:"):
            line = sim.stdout.readline()
            assert line, "vtrsim ended: " + said
            said = line
        return sim

    def stop(self, process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(BOUND_S)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if process.stdout:
            process.stdout.close()
        if process in self.processes:
            self.processes.remove(process)

    def add_bars(self, *bars):
        """Records (NAME, ADDRESS) pairs with the login of a new configuration."""
        for name, address in bars:
            self.vtrctl("devices", "add", name, address, "-u", "admin", "--save-password",
                        password="setup")

    def start_vtrd(self):
        """vtrd on the settings, once it listens; its standard error goes to vtrd.err."""
        said = self.path("vtrd.err")
        with open(said, "w") as err:
            self.vtrd = subprocess.Popen([self.vtrd_path, "--settings", self.ini], stderr=err,
                                         env=self.env, cwd=self.dir.name)
        self.processes.append(self.vtrd)
        end = time.monotonic() + BOUND_S
        while "listening" not in self.read("vtrd.err"):
            assert self.vtrd.poll() is None, "vtrd ended: " + self.read("vtrd.err")
            assert time.monotonic() < end, "vtrd did not start: " + self.read("vtrd.err")
            time.sleep(0.05)

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def vtrctl(self, *args, password=None):
        env = dict(self.env)
        if password is not None:
            env["VTR_PASSWORD"] = password
        done = subprocess.run([self.vtrctl_path, "--settings", self.ini, *args], env=env,
                              cwd=self.dir.name, capture_output=True, timeout=BOUND_S)
        assert done.returncode == 0, done.stderr.decode()
        return done.stdout

    def outlet_on(self, bar, k):
        status = json.loads(self.vtrctl("status", bar, "--json"))[0]
        return status["outlets"][k - 1]["on"]

    def close(self):
        for process in reversed(list(self.processes)):
            self.stop(process)
        self.dir.cleanup()
