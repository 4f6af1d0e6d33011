#!/usr/bin/python3
"""CPU use of corvane play against ffplay -autoexit on one 1080p30 H.264 movie
with AAC sound, both on one Xvfb of the benchmark's own, in turn, ROUNDS times.
Sound goes to OpenAL Soft's wave writer for corvane (ALSOFT_CONF) and to SDL's
disk writer for ffplay (SDL_AUDIODRIVER=disk): both write it in real time,
neither to a sound card. Prints, per player, the median CPU seconds (user +
system, of the process and its children), wall seconds and frames dropped
(corvane: its log; ffplay: the fd= of its last status line), and the ratio.

Usage: play_bench.py [--seconds S] [--rounds N] [--bin DIR]
"""
import argparse
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

here = pathlib.Path(__file__).resolve()


def run_with_usage(command, env):
    """CPU seconds (of the reaped child), wall seconds, standard error and status of one run."""
    before = os.times()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = process.communicate()[1].decode(errors="replace")
    wall, status = time.monotonic() - start, process.returncode
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return cpu, wall, err, status


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--seconds", type=int, default=10)
    arguments.add_argument("--rounds", type=int, default=3)
    arguments.add_argument("--bin", default=str(here.parents[2] / "build" / "bin"))
    options = arguments.parse_args()
    corvane = pathlib.Path(options.bin, "corvane")
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        movie = scratch / "movie.mp4"
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=1920x1080:rate=30:duration=%d" % options.seconds,
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=%d:sample_rate=48000" % options.seconds,
                        "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                        str(movie)], check=True)
        conf = scratch / "alsoft.conf"
        conf.write_text("[general]\ndrivers = wave\n[wave]\nfile = %s\n" % (scratch / "out.wav"))
        read, write = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                                   "-nolisten", "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as numbers:
            display = ":" + numbers.readline().strip()
        env = dict(os.environ, DISPLAY=display, ALSOFT_CONF=str(conf), SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=str(scratch / "sdl.raw"))
        env.pop("WAYLAND_DISPLAY", None)
        log = scratch / "shown.log"
        ours, peers = [], []
        try:
            for _ in range(options.rounds):
                cpu, wall, err, status = run_with_usage([str(corvane), "play", str(movie), "--log", str(log)], env)
                if status != 0:
                    sys.exit("corvane play failed: " + err)
                lines = log.read_text().splitlines()
                ours.append((cpu, wall, sum(line.startswith("dropped ") for line in lines),
                             sum(line.startswith("shown ") for line in lines)))
                cpu, wall, err, status = run_with_usage(["ffplay", "-autoexit", "-loglevel", "error", "-stats",
                                                         str(movie)], env)
                drops = re.findall(r"fd=\s*(\d+)", err)
                peers.append((cpu, wall, int(drops[-1]) if drops else -1, None))
        finally:
            server.terminate()
            server.wait()
    frames = options.seconds * 30
    for name, runs in (("corvane play", ours), ("ffplay -autoexit", peers)):
        print("%-16s cpu %.2f s  wall %.2f s  dropped %s of %d" % (
            name, statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs),
            "/".join(str(r[2]) for r in runs), frames))
    print("cpu ratio corvane/ffplay %.2f" % (statistics.median(r[0] for r in ours) /
                                               statistics.median(r[0] for r in peers)))


if __name__ == "__main__":
    main()
