#!/usr/bin/python3
"""vek-triage's metrics through a real node_exporter and a real Prometheus, end to end.

    prometheus_end_to_end.py --triage BIN --sim BIN --examples DIR --unit FILE --rules FILE

Starts Debian's prometheus-node-exporter with its textfile collector on a temporary directory and
Debian's prometheus scraping it, each on a loopback port picked here, with a configuration written
here (scrape and rule evaluation every second, the shipped alerting rules). Runs vek-triage on
simulated cards as the shipped vek-triage@.service runs it (its ExecStart line, with the test's
binary, node directory and textfile directory): a healthy card, a hung one, and a node with no
card. Then asks Prometheus' HTTP API for the cards' series, the flagged tiles with their rows and
columns, the success series, and the shipped rules' alerts on the hung and the missing card.

Every wait is bounded, and both servers are stopped on every path (and die with this process,
whatever ends it). Exit status 77: prometheus or prometheus-node-exporter is not installed.
"""
import argparse
import ctypes
import json
import os
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

PROMETHEUS = "/usr/bin/prometheus"
NODE_EXPORTER = "/usr/bin/prometheus-node-exporter"
SKIPPED = 77
DEADLINE = time.monotonic() + 150  # the whole test
PR_SET_PDEATHSIG = 1

HEALTHY_CARD = "default supervisor state 1\ndefault worker state 1\n"


def fail(message):
    print(f"FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def die_with_parent():
    """In the child: SIGKILL when the test process ends, however it ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def free_port():
    """A loopback port nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def get(url, timeout=2.0):
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return answer.read().decode()


def wait_for(what, check, limit, seen=lambda: None):
    """Calls check() until it gives a true value, for at most `limit` seconds; `seen` tells what
    the last call saw, for the failure's message."""
    until = min(time.monotonic() + limit, DEADLINE)
    last = None
    while time.monotonic() < until:
        try:
            value = check()
            if value:
                return value
        except OSError as error:  # connection refused while starting, and the like
            last = error
        time.sleep(0.2)
    fail(f"timed out waiting for {what} (last error: {last}; seen: {seen()})")


class Servers:
    """The started processes, stopped on exit from the with block whatever happens."""

    def __init__(self, log_directory):
        self.log_directory = log_directory
        self.processes = []

    def start(self, name, argv):
        log = open(os.path.join(self.log_directory, name + ".log"), "wb")
        process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        self.processes.append((name, process, log))
        return process

    def log(self, name):
        with open(os.path.join(self.log_directory, name + ".log"), "rb") as log:
            return log.read().decode(errors="replace")[-3000:]

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        for _, process, _ in self.processes:
            if process.poll() is None:
                process.terminate()
        for _, process, log in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            log.close()
        return False


def unit_command(unit_file, card, binary, node_directory, textfile_directory):
    """The unit's ExecStart for instance `card`, pointed at the test's binary and directories."""
    with open(unit_file, encoding="utf-8") as unit:
        lines = [line.strip() for line in unit if line.startswith("ExecStart=")]
    if len(lines) != 1:
        fail(f"{unit_file} has {len(lines)} ExecStart lines")
    command = lines[0][len("ExecStart="):].replace("%I", card).replace("%i", card)
    argv = shlex.split(command)
    if argv[0] != "/usr/bin/vek-triage":
        fail(f"the unit runs {argv[0]}")
    argv[0] = binary
    argv = [a.replace("/dev/", node_directory + "/", 1) if a.startswith("/dev/") else a
            for a in argv]
    return [a.replace("/var/lib/prometheus/node-exporter", textfile_directory) for a in argv]


def unit_success_statuses(unit_file):
    with open(unit_file, encoding="utf-8") as unit:
        for line in unit:
            if line.startswith("SuccessExitStatus="):
                return {0} | {int(s) for s in line.split("=", 1)[1].split()}
    return {0}


def query(base, promql):
    answer = json.loads(get(f"{base}/api/v1/query?" + urllib.parse.urlencode({"query": promql})))
    if answer["status"] != "success":
        fail(f"query {promql}: {answer}")
    return answer["data"]["result"]


def main():
    parser = argparse.ArgumentParser()
    for option in ("--triage", "--sim", "--examples", "--unit", "--rules"):
        parser.add_argument(option, required=True)
    arguments = parser.parse_args()
    for program in (PROMETHEUS, NODE_EXPORTER):
        if not os.access(program, os.X_OK):
            print(f"{program} is not installed: ./dev test installs it", file=sys.stderr)
            return SKIPPED

    with tempfile.TemporaryDirectory(prefix="vek-prometheus-") as work, Servers(work) as servers:
        textfiles = os.path.join(work, "textfile")
        nodes = os.path.join(work, "dev")
        os.mkdir(textfiles)
        os.mkdir(nodes)

        exporter_port = free_port()
        servers.start("node_exporter", [
            NODE_EXPORTER, f"--web.listen-address=127.0.0.1:{exporter_port}",
            "--collector.disable-defaults", "--collector.textfile",
            f"--collector.textfile.directory={textfiles}"])
        exporter = f"http://127.0.0.1:{exporter_port}"
        wait_for("node_exporter", lambda: "node_textfile_scrape_error" in get(f"{exporter}/metrics"),
                 20)

        prometheus_port = free_port()
        config = os.path.join(work, "prometheus.yml")
        with open(config, "w", encoding="utf-8") as file:
            file.write(f"""global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - {os.path.abspath(arguments.rules)}
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:{exporter_port}']
""")
        servers.start("prometheus", [
            PROMETHEUS, f"--config.file={config}", f"--storage.tsdb.path={work}/data",
            f"--web.listen-address=127.0.0.1:{prometheus_port}"])
        base = f"http://127.0.0.1:{prometheus_port}"
        wait_for("prometheus to be ready", lambda: "Ready" in get(f"{base}/-/ready"), 30)

        # The cards, each run as its unit instance runs it.
        healthy = os.path.join(work, "healthy.card")
        with open(healthy, "w", encoding="utf-8") as file:
            file.write(HEALTHY_CARD)
        cards = {
            "vek0": healthy,
            "vek1": os.path.join(arguments.examples, "hung.card"),
            "vek2": None,  # a node with no card behind it
        }
        success = unit_success_statuses(arguments.unit)
        for card, scenario in cards.items():
            command = unit_command(arguments.unit, card, arguments.triage, nodes, textfiles)
            if scenario is not None:
                command = [arguments.sim, "--node", f"{nodes}/{card}", scenario, "--"] + command
            ran = subprocess.run(command, capture_output=True, timeout=60, check=False)
            expected_success = scenario is not None
            if (ran.returncode in success) != expected_success:
                fail(f"{card}: status {ran.returncode}: {ran.stderr.decode()}")
            if not os.path.exists(os.path.join(textfiles, f"vek_triage_{card}.prom")):
                fail(f"{card}: no metrics file written")
        leftovers = [name for name in os.listdir(textfiles) if not name.endswith(".prom")]
        if leftovers:
            fail(f"temporary files left in the textfile directory: {leftovers}")

        # A scrape that has all three cards.
        up = wait_for("a scrape of the three cards",
                      lambda: len(r := query(base, "vek_triage_up")) == 3 and r, 30)
        by_device = {series["metric"]["device"]: series["value"][1] for series in up}
        expected = {f"{nodes}/vek0": "1", f"{nodes}/vek1": "1", f"{nodes}/vek2": "0"}
        if by_device != expected:
            fail(f"vek_triage_up: {by_device}, expected {expected}")
        if any(series["metric"].get("job") != "node" for series in up):
            fail(f"not scraped through the node exporter: {up}")

        missing = query(base, 'vek_triage_read_failure{reason="missing"}')
        if [series["metric"]["device"] for series in missing] != [f"{nodes}/vek2"]:
            fail(f"vek_triage_read_failure: {missing}")
        fresh = query(base, "time() - vek_triage_last_success_timestamp_seconds < 120")
        if sorted(series["metric"]["device"] for series in fresh) != [f"{nodes}/vek0",
                                                                      f"{nodes}/vek1"]:
            fail(f"last success times: {fresh}")
        if len(query(base, "vek_triage_build_info")) != 1:
            fail("no vek_triage_build_info")
        for promql, value in ((f'vek_triage_not_progressing_supervisors{{device="{nodes}/vek1"}}',
                               "12"),
                              (f'vek_triage_not_progressing_supervisors{{device="{nodes}/vek0"}}',
                               "0")):
            result = query(base, promql)
            if len(result) != 1 or result[0]["value"][1] != value:
                fail(f"{promql}: {result}, expected {value}")

        # The stuck cluster of the hung card, by row and column: rows 10 to 12, columns 20 to 23.
        stuck = query(base, 'vek_triage_tile_condition{condition="not_progressing"}')
        places = sorted((int(s["metric"]["row"]), int(s["metric"]["column"])) for s in stuck)
        if places != [(row, column) for row in range(10, 13) for column in range(20, 24)]:
            fail(f"not progressing tiles: {places}")
        if any(s["metric"]["device"] != f"{nodes}/vek1" for s in stuck):
            fail(f"not progressing tiles of another card: {stuck}")
        if query(base, f'vek_triage_tile_condition{{device="{nodes}/vek0"}}'):
            fail("the healthy card has flagged tiles")

        # The shipped rules: the hung card's supervisors and the missing card alert (pending,
        # as their 'for' has not passed yet, or firing); the healthy card does not.
        last_alerts = [None]

        def alerts():
            answer = json.loads(get(f"{base}/api/v1/alerts"))["data"]["alerts"]
            found = {(a["labels"]["alertname"], a["labels"].get("device")): a["state"]
                     for a in answer}
            wanted = [("VekSupervisorsNotProgressing", f"{nodes}/vek1"),
                      ("VekReceiveErrors", f"{nodes}/vek1"),
                      ("VekCardMissing", f"{nodes}/vek2")]
            last_alerts[0] = found
            return found if all(key in found for key in wanted) else None
        found = wait_for("the shipped rules' alerts", alerts, 30, lambda: last_alerts[0])
        for (name, device), state in found.items():
            if state not in ("pending", "firing"):
                fail(f"{name} on {device}: {state}")
            if device == f"{nodes}/vek0":
                fail(f"{name} on the healthy card")
        print(f"{len(up)} cards scraped, {len(stuck)} stuck tiles, alerts: "
              + ", ".join(f"{name} {device.rsplit('/', 1)[-1]} {state}"
                          for (name, device), state in sorted(found.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
