#!/usr/bin/env python3
"""Download benchmark: `varnholt-games install` against `curl -s -o` on the same local HTTPS file.

Usage: bench/download/run.py [--size-mib 512] [--rounds 5]     (build first: scripts/build.sh)

The file is served by serve.py (TLS, development CA) under an address ending in ".zip" and holds random
bytes, so the install stops right after its "Extracting..." event with the ZIP reader's refusal: the
measured run is the download phase plus that refusal and the process exit, an upper bound of the phase.
Every progress event is printed, to /dev/null. The two clients alternate which goes first in a round;
the ratio is taken from the medians of the wall times. CPU time (user + system) is printed beside it.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "bench", "out", "download")


def timed(command, env=None, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=stdout, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size-mib", type=int, default=512)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    build = os.environ.get("VH_BUILD_DIR", os.path.join(ROOT, "build"))
    cli = os.path.join(build, "src", "cli", "varnholt-games")
    if not os.access(cli, os.X_OK):
        sys.exit("build first: %s is missing" % cli)
    os.makedirs(OUT, exist_ok=True)

    size = args.size_mib * 1024 * 1024
    payload = os.path.join(OUT, "payload-%d.bin" % args.size_mib)
    if not os.path.exists(payload) or os.path.getsize(payload) != size:
        with open(payload, "wb") as out:
            for _ in range(args.size_mib):
                out.write(os.urandom(1024 * 1024))
    cert_dir = os.path.join(OUT, "cert")
    subprocess.run([os.path.join(ROOT, "scripts", "test-ca.sh"), "server-cert", cert_dir], check=True,
                   stdout=subprocess.DEVNULL)

    server = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "serve.py"), cert_dir, payload],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        url = "https://127.0.0.1:%d/game.zip" % port
        home, tmp = os.path.join(OUT, "home"), os.path.join(OUT, "tmp")
        env = dict(os.environ, HOME=home, TMPDIR=tmp)
        archive = os.path.join(home, "Games", "Varnholt", "Bench", "game.zip")
        curl_out = os.path.join(OUT, "curl.bin")

        def run_launcher():
            shutil.rmtree(home, ignore_errors=True)
            os.makedirs(tmp, exist_ok=True)
            result = timed([cli, "install", "Bench", url], env=env)
            if os.path.getsize(archive) != size:
                sys.exit("varnholt-games saved %d bytes" % os.path.getsize(archive))
            return result

        def run_curl():
            if os.path.exists(curl_out):
                os.remove(curl_out)
            result = timed(["curl", "-s", "-o", curl_out, url])
            if result[2] != 0 or os.path.getsize(curl_out) != size:
                sys.exit("curl failed")
            return result

        # One checked run first: every event line is well formed and the last progress is the file size.
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(tmp, exist_ok=True)
        check = subprocess.run([cli, "install", "Bench", url], env=env, capture_output=True, text=True)
        lines = [json.loads(line) for line in check.stdout.splitlines()]
        progress = [line["payload"] for line in lines if line["event"] == "download-progress"]
        status = [line["payload"] for line in lines if line["event"] == "install-status"]
        if not progress or progress[-1] != {"progress": size, "total": size} or status != ["Extracting..."]:
            sys.exit("unexpected events from varnholt-games")
        run_curl()

        launcher, curl = [], []
        for round_index in range(args.rounds):
            order = [(launcher, run_launcher), (curl, run_curl)]
            if round_index % 2:
                order.reverse()
            for samples, run in order:
                samples.append(run())
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(os.path.join(OUT, "home"), ignore_errors=True)
        if os.path.exists(os.path.join(OUT, "curl.bin")):
            os.remove(os.path.join(OUT, "curl.bin"))

    def median(samples, index):
        return statistics.median(sample[index] for sample in samples)

    print("download of %d MiB over local HTTPS, %d rounds, %d progress events per install"
          % (args.size_mib, args.rounds, len(progress)))
    print("  varnholt-games install  wall %.3f s  cpu %.3f s   (walls: %s)"
          % (median(launcher, 0), median(launcher, 1), " ".join("%.2f" % s[0] for s in launcher)))
    print("  curl -s -o              wall %.3f s  cpu %.3f s   (walls: %s)"
          % (median(curl, 0), median(curl, 1), " ".join("%.2f" % s[0] for s in curl)))
    print("ratio (median wall, varnholt-games / curl): %.3f" % (median(launcher, 0) / median(curl, 0)))
    print("ratio (median cpu,  varnholt-games / curl): %.3f" % (median(launcher, 1) / median(curl, 1)))


if __name__ == "__main__":
    main()
