"""For the feed tests: the simulator of this build and the servers a lab runs
(InfluxDB, a Mosquitto broker, the Prometheus node exporter), each a child
process on the suite's loopback address, with its data in a folder of the
test's own; and the recipes of docs/cli.md, run as they stand there.

SORVIN_DEVICE_SIM, SORVIN_CLI, SORVIN_CLI_GUIDE and SORVIN_TEST_ADDRESS come
from ctest. Every wait is bounded and waits for a state (a server that
answers, a count reached), never for a time alone."""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import time
import urllib.parse
import urllib.request

START_LIMIT = 20.0   # seconds for a server to answer
STOP_LIMIT = 10.0
DEVICE_PORT = 55000
INFLUX_PORT = 8086
INFLUX_RPC_PORT = 8088
BROKER_PORT = 1883
EXPORTER_PORT = 9100


def address(n=0):
    """127.0.0.x for case n of this suite's addresses (tests/support/TestAddresses.h)."""
    return "127.0.0.%d" % (int(os.environ["SORVIN_TEST_ADDRESS"]) + n)


def program(name, package):
    """The path of a server or client that scripts/setup.sh installs; a missing
    one fails the test and says where it comes from."""
    path = shutil.which(name) or shutil.which(name, path="/usr/sbin:/usr/bin")
    if not path:
        raise AssertionError("%s is missing: scripts/setup.sh installs it (Debian package %s)"
                             % (name, package))
    return path


def wait_for(condition, what, limit=START_LIMIT, process=None):
    deadline = time.monotonic() + limit
    while not condition():
        if process is not None and process.poll() is not None:
            raise AssertionError("%s: the process ended with status %d" % (what, process.returncode))
        if time.monotonic() > deadline:
            raise AssertionError("%s: not within %.0f s" % (what, limit))
        time.sleep(0.02)


def accepts(host, port):
    try:
        socket.create_connection((host, port), timeout=1.0).close()
        return True
    except OSError:
        return False


class Child:
    """A child process for the length of a with block (or start/stop)."""

    def __init__(self, arguments, log):
        self.arguments = arguments
        self.log = log
        self.process = None

    def start(self):
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen(self.arguments, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=subprocess.STDOUT)
        try:
            self.ready()
        except BaseException:
            self.stop()
            raise
        return self

    def ready(self):
        pass

    def stop(self):
        if self.process is None or self.process.poll() is not None:
            return
        self.process.terminate()
        try:
            self.process.wait(STOP_LIMIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        self.stop()


class Simulator(Child):
    def __init__(self, host, folder, *options):
        super().__init__([os.environ["SORVIN_DEVICE_SIM"], "--address", host,
                          "--port", str(DEVICE_PORT), "--max-seconds", "300", *options],
                         os.path.join(folder, "device_sim.log"))
        self.host = host

    def ready(self):
        wait_for(lambda: accepts(self.host, DEVICE_PORT), "the simulator on " + self.host,
                 process=self.process)


class Influx(Child):
    """influxd with every service off but its HTTP API, and a database "lab"."""

    def __init__(self, host, folder):
        self.host = host
        data = os.path.join(folder, "influxdb")
        config = os.path.join(folder, "influxdb.conf")
        with open(config, "w", encoding="utf-8") as file:
            file.write("""reporting-disabled = true
bind-address = "%(host)s:%(rpc)d"
[meta]
  dir = "%(data)s/meta"
[data]
  dir = "%(data)s/data"
  wal-dir = "%(data)s/wal"
  query-log-enabled = false
[monitor]
  store-enabled = false
[http]
  bind-address = "%(host)s:%(port)d"
  log-enabled = false
[continuous_queries]
  enabled = false
[subscriber]
  enabled = false
[retention]
  enabled = false
[shard-precreation]
  enabled = false
""" % {"host": host, "port": INFLUX_PORT, "rpc": INFLUX_RPC_PORT, "data": data})
        super().__init__([program("influxd", "influxdb"), "-config", config],
                         os.path.join(folder, "influxd.log"))

    def url(self, path, **query):
        return "http://%s:%d/%s?%s" % (self.host, INFLUX_PORT, path, urllib.parse.urlencode(query))

    def ready(self):
        def pings():
            try:
                with urllib.request.urlopen(self.url("ping"), timeout=2) as answer:
                    return answer.status == 204
            except OSError:
                return False
        wait_for(pings, "influxd on " + self.host, process=self.process)
        self.query("CREATE DATABASE lab", post=True)

    def query(self, text, post=False):
        """The statement's first result, as InfluxDB's JSON gives it."""
        url = self.url("query", db="lab", epoch="ns", q=text)
        request = urllib.request.Request(url, data=b"" if post else None)
        with urllib.request.urlopen(request, timeout=10) as answer:
            result = json.load(answer)["results"][0]
        if "error" in result:
            raise AssertionError("InfluxDB: " + result["error"])
        return result

    def points(self):
        """Every point of the measurement sorvin, a dict per point, by time."""
        series = self.query("SELECT * FROM sorvin").get("series", [])
        if not series:
            return []
        columns = series[0]["columns"]
        return [dict(zip(columns, values)) for values in series[0]["values"]]


class Broker(Child):
    """mosquitto on the suite's address, anonymous, keeping its messages on
    disk (persistence) across a restart."""

    def __init__(self, host, folder):
        self.host = host
        config = os.path.join(folder, "mosquitto.conf")
        with open(config, "w", encoding="utf-8") as file:
            file.write("listener %d %s\nallow_anonymous true\nuser root\npersistence true\n"
                       "persistence_location %s/\nlog_dest stderr\nlog_type all\n" % (BROKER_PORT, host, folder))
        super().__init__([program("mosquitto", "mosquitto"), "-c", config],
                         os.path.join(folder, "mosquitto.log"))

    def ready(self):
        wait_for(lambda: accepts(self.host, BROKER_PORT), "mosquitto on " + self.host,
                 process=self.process)


class Subscriber(Child):
    """mosquitto_sub on a topic with a session the broker keeps (QoS 1), each
    message a line in a file."""

    def __init__(self, host, topic, folder):
        self.output = os.path.join(folder, "received.jsonl")
        super().__init__([program("mosquitto_sub", "mosquitto-clients"), "-h", host,
                          "-p", str(BROKER_PORT), "-t", topic, "-q", "1", "-c",
                          "-i", "lab-recorder"], self.output)
        self.host = host

    def start(self):
        super().start()
        return self

    def lines(self):
        with open(self.output, encoding="utf-8") as file:
            return [line for line in file.read().splitlines() if line.startswith("{")]


class Exporter(Child):
    """prometheus-node-exporter serving the textfile collector's folder only."""

    def __init__(self, host, textfiles, folder):
        self.host = host
        super().__init__([program("prometheus-node-exporter", "prometheus-node-exporter"),
                          "--web.listen-address=%s:%d" % (host, EXPORTER_PORT),
                          "--collector.disable-defaults", "--collector.textfile",
                          "--collector.textfile.directory=" + textfiles],
                         os.path.join(folder, "node-exporter.log"))

    def scrape(self):
        url = "http://%s:%d/metrics" % (self.host, EXPORTER_PORT)
        with urllib.request.urlopen(url, timeout=10) as answer:
            return answer.read().decode("utf-8")

    def ready(self):
        def answers():
            try:
                self.scrape()
                return True
            except OSError:
                return False
        wait_for(answers, "the node exporter on " + self.host, process=self.process)


def recipe(marker):
    """The sh block that follows <!-- marker --> in docs/cli.md."""
    with open(os.environ["SORVIN_CLI_GUIDE"], encoding="utf-8") as guide:
        text = guide.read()
    found = re.search(r"<!-- recipe: " + re.escape(marker) + r" -->\n```sh\n(.*?)\n```\n", text, re.S)
    if not found:
        raise LookupError("no sh block after <!-- %s --> in docs/cli.md" % marker)
    return found.group(1) + "\n"


def run_recipe(marker, host, folder, replacements=(), **popen):
    """The recipe started by bash in folder, with this build's sorvin-cli first
    in the path, the suite's address for 127.0.0.1 (the device's and the
    servers' alike) and each (old, new) of replacements."""
    environment = dict(os.environ)
    environment["PATH"] = os.path.dirname(os.environ["SORVIN_CLI"]) + ":" + environment["PATH"]
    text = recipe(marker).replace("127.0.0.1", host)
    for old, new in replacements:
        text = text.replace(old, new)
    return subprocess.Popen(["bash", "-c", text], start_new_session=True,
                            cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen)


def end_recipe(process):
    """Whatever is left of a recipe's pipeline ends (a publisher still trying
    to reach a broker that is gone outlives the shell that started it)."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()
