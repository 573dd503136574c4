#!/usr/bin/env python3
"""Hash throughput of the launcher beside `openssl dgst -sha256`, run by hand.

Makes a file of random bytes (2 GiB by default), reads it once so the page
cache is warm, then times `openssl dgst -sha256` on it (best of three) and runs
game_file_hash_benchmark on the same file in the same run. The launcher's
game-file check should reach at least 95 % of openssl's throughput.

Usage: bench/game/hash_throughput.py [build folder] [size in MiB]
       (default build/release, which `scripts/build release` makes)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024
TARGET = 0.95


def make_file(folder, size_mib):
    handle, path = tempfile.mkstemp(prefix="tervak-hash-", dir=folder)
    with os.fdopen(handle, "wb") as out:
        for _ in range(size_mib):
            out.write(os.urandom(MIB))
    return path


def warm_page_cache(path):
    with open(path, "rb") as source:
        while source.read(8 * MIB):
            pass


def openssl_throughput(path, size):
    best = None
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run(["openssl", "dgst", "-sha256", path], check=True, stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return size / best


def launcher_throughput(build, path):
    binary = os.path.join(build, "bench", "game", "game_file_hash_benchmark")
    environment = dict(os.environ, TERVAK_HASH_BENCH_FILE=path)
    output = subprocess.run([binary, "--benchmark_format=json"], check=True, env=environment,
                            stdout=subprocess.PIPE, text=True).stdout
    return {run["name"]: run["bytes_per_second"] for run in json.loads(output)["benchmarks"]}


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 2048
    path = make_file(os.environ.get("TMPDIR", "/var/tmp"), size_mib)
    try:
        size = os.path.getsize(path)
        warm_page_cache(path)
        reference = openssl_throughput(path, size)
        ours = launcher_throughput(build, path)
    finally:
        os.remove(path)
    print(f"file: {size_mib} MiB, page cache warm")
    print(f"openssl dgst -sha256: {reference / MIB:8.1f} MiB/s")
    passed = True
    for name, rate in ours.items():
        share = rate / reference
        passed = passed and share >= TARGET
        print(f"{name:40} {rate / MIB:8.1f} MiB/s  {share * 100:5.1f} % of openssl")
    print("target met" if passed else f"below the target of {TARGET * 100:.0f} %")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
