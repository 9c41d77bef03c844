#!/usr/bin/env python3
"""Update and verification benchmark, against a plain HTTPS server with ranges (serve.py).

Usage: bench/update/run.py [--size-mib 256] [--verify-mib 512] [--rounds 7]     (build first: scripts/build.sh)

Update: a game of SIZE MiB (stored random packs, a few small files) is installed with `varnholt-games install`;
then the server puts up a second version in which one 1 MiB entry changed, one small file is added and one
removed. `varnholt-games update` is timed against `curl -s -o` of the whole new archive, alternating which goes
first. Printed: the bytes the update downloaded against what it must (the changed entries' compressed sizes and
the central directory; goal at most 1.1x) and the medians of the wall times (goal at most 0.1x curl).

Verify: a game of VERIFY MiB is installed, then `varnholt-games verify` is timed against `cat` of the same files
to /dev/null, warm cache (each is run once before the timed rounds); goal at most 1.25x.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "bench", "out", "update")
PACK = 8 * 1024 * 1024


def timed(command, env=None):
    start = time.perf_counter()
    result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit("%s failed: %s" % (command[:2], result.stderr.decode(errors="replace")))
    return time.perf_counter() - start


def make_archive(path, size_mib, version):
    """Packs of random bytes (the same in every version), one 1 MiB entry that differs, a note per version."""
    if os.path.exists(path):
        return
    packs = max(1, (size_mib * 1024 * 1024 - 1024 * 1024) // PACK)
    seed = os.path.join(OUT, "packs-%d.bin" % packs)
    if not os.path.exists(seed):
        with open(seed, "wb") as out:
            for _ in range(packs):
                out.write(os.urandom(PACK))
    with zipfile.ZipFile(path + ".new", "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("Bench/Bench.exe", b"#!/bin/sh\nexit 0\n")
        archive.writestr("Bench/note-v%d.txt" % version, b"version %d\n" % version, zipfile.ZIP_DEFLATED)
        with open(seed, "rb") as packs_file:
            for index in range(packs):
                archive.writestr("Bench/data/pack%03d.bin" % index, packs_file.read(PACK))
                if index == packs // 2:
                    archive.writestr("Bench/data/changing.bin", os.urandom(1024 * 1024) if version else b"\0" * 1024 * 1024)
    os.replace(path + ".new", path)


def must_fetch(old_path, new_path):
    """The changed entries' compressed sizes and the new central directory's size."""
    with zipfile.ZipFile(old_path) as old, zipfile.ZipFile(new_path) as new:
        before = {info.filename: (info.CRC, info.file_size) for info in old.infolist()}
        changed = sum(info.compress_size for info in new.infolist()
                      if before.get(info.filename) != (info.CRC, info.file_size))
        directory = sum(46 + len(info.filename.encode()) + len(info.extra) + len(info.comment) for info in new.infolist())
    return changed + directory


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--verify-mib", type=int, default=512)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()

    build = os.environ.get("VH_BUILD_DIR", os.path.join(ROOT, "build"))
    cli = os.path.join(build, "src", "cli", "varnholt-games")
    if not os.access(cli, os.X_OK):
        sys.exit("build first: %s is missing" % cli)
    os.makedirs(OUT, exist_ok=True)
    old = os.path.join(OUT, "game-%d-v0.zip" % args.size_mib)
    new = os.path.join(OUT, "game-%d-v1.zip" % args.size_mib)
    big = os.path.join(OUT, "game-%d-v0.zip" % args.verify_mib)
    for path, size, version in ((old, args.size_mib, 0), (new, args.size_mib, 1), (big, args.verify_mib, 0)):
        make_archive(path, size, version)
    cert_dir = os.path.join(OUT, "cert")
    subprocess.run([os.path.join(ROOT, "scripts", "test-ca.sh"), "server-cert", cert_dir], check=True,
                   stdout=subprocess.DEVNULL)
    switch, log = os.path.join(OUT, "switch"), os.path.join(OUT, "sent.log")

    def serve(path):
        with open(switch, "w") as out:
            out.write(path + "\n")

    def sent():
        with open(log) as lines:
            return sum(int(line) for line in lines)

    serve(old)
    open(log, "w").close()
    server = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "serve.py"), cert_dir, switch, log],
                              stdout=subprocess.PIPE, text=True)
    try:
        url = "https://127.0.0.1:%s/bench.zip" % server.stdout.readline().strip()
        home, tmp = os.path.join(OUT, "home"), os.path.join(OUT, "tmp")
        env = dict(os.environ, HOME=home, TMPDIR=tmp, XDG_DATA_HOME=os.path.join(home, "data"))

        def fresh_install(path):
            shutil.rmtree(home, ignore_errors=True)
            os.makedirs(tmp, exist_ok=True)
            serve(path)
            timed([cli, "install", "Bench", url], env=env)

        updates, curls, downloaded = [], [], []
        needed = must_fetch(old, new)
        for round_number in range(args.rounds):
            fresh_install(old)
            serve(new)
            curl_out = os.path.join(OUT, "curl.zip")

            def run_update():
                open(log, "w").close()
                checked = subprocess.run([cli, "check-update", "Bench", url], env=env, capture_output=True, text=True)
                if not json.loads(checked.stdout)["update"]:
                    sys.exit("the check saw no update")
                open(log, "w").close()
                updates.append(timed([cli, "update", "Bench", url], env=env))
                downloaded.append(sent())

            def run_curl():
                curls.append(timed(["curl", "-s", "-o", curl_out, url]))

            for step in ((run_update, run_curl) if round_number % 2 == 0 else (run_curl, run_update)):
                step()
        update, curl = statistics.median(updates), statistics.median(curls)
        print("update of a %d MiB game (one 1 MiB entry changed): downloaded %d bytes for %d needed: %.3fx (goal <= 1.1)"
              % (args.size_mib, statistics.median(downloaded), needed, statistics.median(downloaded) / needed))
        print("update %.3f s vs curl of the whole new archive %.3f s: %.3fx (goal <= 0.1)" % (update, curl, update / curl))

        fresh_install(big)
        game = os.path.join(home, "Games", "Varnholt", "Bench")
        files = [os.path.join(folder, name) for folder, _, names in os.walk(game) for name in names]
        verifies, cats = [], []
        timed([cli, "verify", "Bench"], env=env)
        timed(["cat"] + files)
        for round_number in range(args.rounds):
            for step in ((lambda: verifies.append(timed([cli, "verify", "Bench"], env=env))),
                         (lambda: cats.append(timed(["cat"] + files)))):
                step()
        verify, cat = statistics.median(verifies), statistics.median(cats)
        print("verify of a %d MiB game %.3f s vs cat to /dev/null %.3f s (warm cache): %.3fx (goal <= 1.25)"
              % (args.verify_mib, verify, cat, verify / cat))
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
