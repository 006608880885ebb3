#!/usr/bin/python3
"""By hand, not in CI: what a camera's hostile picture costs the console.

Serves one loopback MJPEG camera sending a 1280x720 picture (a frame of
opencv-doc's vtest.avi; --size for another) at 10 fps, and runs the console
on it headless on a private Xvfb display (as bench/feeds_memory.py does)
twice: once with only that picture, once with a hostile picture as every
20th: by default one whose header claims 20480x20480 (progressive;
fuzz/corpus/jpeg_decode_fuzz), or the picture given (e.g. one that
kestrel_hostile_seeds --pictures writes). Prints the console's RSS (mean and peak,
sampled every 2 s) and CPU for each run.

  bench/hostile_stream.py --console build/kestrel [--seconds 60] [--size 1920x1080] [picture.jpg]
"""
import argparse, os, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import feeds_memory  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
HOSTILE = os.path.join(HERE, "..", "fuzz", "corpus", "jpeg_decode_fuzz", "huge-20480-progressive.jpg")
FPS = 10
EVERY = 20


def camera_picture(size):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "frame.jpg")
        subprocess.run(["ffmpeg", "-v", "error", "-i", feeds_memory.FOOTAGE, "-frames:v", "1", "-vf",
                        "scale=" + size.replace("x", ":"), "-q:v", "4", out], check=True)
        return open(out, "rb").read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--console", default="build/kestrel")
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--warm", type=float, default=10)
    ap.add_argument("--size", default="1280x720", help="the good picture's size")
    ap.add_argument("picture", nargs="?", default=HOSTILE, help="the hostile picture")
    a = ap.parse_args()
    good = camera_picture(a.size)
    hostile = open(a.picture, "rb").read()
    # Every RSS sample the run takes, for its peak.
    samples = []
    sampled = feeds_memory.proc_rss_mb
    feeds_memory.proc_rss_mb = lambda pid: samples.append(sampled(pid)) or samples[-1]
    results = {}
    for name, frames in (("plain", [good]), ("hostile", [good] * (EVERY - 1) + [hostile])):
        server = feeds_memory.serve(frames, FPS)
        sent = feeds_memory.SENT[0]
        samples.clear()
        rss, cpu, _, _, _ = feeds_memory.run_console(a.console, [server.server_address[1]], 1, a.warm, a.seconds, 0,
                                                     display=True)
        server.shutdown()
        results[name] = (rss, cpu)
        print(f"{name:8s} RSS {rss:7.1f} MB (peak {max(samples):.1f})  CPU {cpu:.3f} cores  "
              f"{feeds_memory.SENT[0] - sent} pictures sent", flush=True)
    (rss0, cpu0), (rss1, cpu1) = results["plain"], results["hostile"]
    print(f"hostile - plain: RSS {rss1 - rss0:+.1f} MB, CPU x{cpu1 / cpu0:.2f}")


if __name__ == "__main__":
    main()
