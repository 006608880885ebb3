#!/usr/bin/python3
"""By hand, not in CI: memory and CPU per 1080p30 MJPEG feed.

Serves N loopback MJPEG streams made from real footage (opencv-doc's
vtest.avi scaled to 1920x1080), starts the console headless on them with a
private HOME, and prints steady RSS and CPU per feed next to bare turbojpeg
decodes of the same JPEGs at full, half and quarter size: once in a tight
loop, and once paced like a camera (N threads, 30 pictures a second each,
sleeping in between, as the console's decoders do; a decoder that sleeps
between pictures pays for cold caches). Last, the floor the console is held
to: bare clients that read the same served streams (a socket each, the
multipart headers parsed) and decode every picture at full size.

  bench/feeds_memory.py --console build/kestrel --feeds 1 4 16 [--minutes 30] [--grid | --spotlight]

--grid runs the console on a private 1920x1080 Xvfb display (packages xvfb
and xdotool) and presses G, so the wall is a grid of equal tiles; --spotlight
runs it on the same display in the default spotlight. Without either the
console paints offscreen.

whole/paced-full is the console's whole CPU per camera over one paced bare
full-size decode: the figure the console is held to at one to four cameras.
Under each row, where that CPU goes by kind of thread: the main (UI)
thread, the feeds' own threads, the pooled workers (the vision scan), threads
that ended during the window (a pooled worker that expires takes its CPU out
of /proc with it), the rest.
"""
import argparse, ctypes, multiprocessing, os, shutil, socket, subprocess, sys, tempfile, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOOTAGE = "/usr/share/doc/opencv-doc/examples/data/vtest.avi"
FPS = 30


def make_frames(dir, count):
    subprocess.run(["ffmpeg", "-v", "error", "-i", FOOTAGE, "-frames:v", str(count), "-vf", "scale=1920:1080",
                    "-q:v", "4", os.path.join(dir, "%04d.jpg")], check=True)
    names = sorted(n for n in os.listdir(dir) if n.endswith(".jpg"))
    return [open(os.path.join(dir, n), "rb").read() for n in names]


SENT = [0]


def serve(frames, fps=FPS):
    """A loopback camera sending `frames` over and over at `fps`."""
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_GET(self):
            if not self.path.startswith("/video"):
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=frame")
            self.end_headers()
            start, i = time.monotonic(), 0
            try:
                while True:
                    jpeg = frames[i % len(frames)]
                    self.wfile.write(b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % len(jpeg))
                    self.wfile.write(jpeg + b"\r\n")
                    SENT[0] += 1
                    i += 1
                    delay = start + i / fps - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
            except (BrokenPipeError, ConnectionResetError):
                pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


SIZES = (("full", 1920, 1080), ("half", 960, 540), ("quarter", 480, 270))


def bare_decode_cpu(frames):
    """CPU seconds per second of one 30 fps stream, decoded back to back."""
    tj = ctypes.CDLL("libturbojpeg.so.0")
    tj.tjInitDecompress.restype = ctypes.c_void_p
    handle = ctypes.c_void_p(tj.tjInitDecompress())
    out = {}
    for name, w, h in SIZES:
        buf = ctypes.create_string_buffer(w * h * 4)
        sample = frames[:150]
        t0 = time.process_time()
        for jpeg in sample:
            tj.tjDecompress2(handle, jpeg, ctypes.c_ulong(len(jpeg)), buf, w, w * 4, h, 8, 0)  # TJPF_BGRA, as the console
        out[name] = (time.process_time() - t0) / len(sample) * FPS
    return out


def _paced(frames, offset, seconds, w, h, result):
    tj = ctypes.CDLL("libturbojpeg.so.0")
    tj.tjInitDecompress.restype = ctypes.c_void_p
    handle = ctypes.c_void_p(tj.tjInitDecompress())
    buf = ctypes.create_string_buffer(w * h * 4)
    t0 = time.process_time()
    start = time.monotonic()
    for i in range(int(seconds * FPS)):
        jpeg = frames[(i + offset) % len(frames)]
        tj.tjDecompress2(handle, jpeg, ctypes.c_ulong(len(jpeg)), buf, w, w * 4, h, 8, 0)
        delay = start + (i + 1) / FPS - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    result.value = (time.process_time() - t0) / seconds


def paced_decode_cpu(frames, streams, seconds=10):
    """CPU seconds per second of one 30 fps stream, N streams decoded at once
    at camera pace, each in a process of its own (no interpreter lock between
    them, and the servers live in this one)."""
    out = {}
    for name, w, h in SIZES:
        results = [multiprocessing.Value("d", 0.0) for _ in range(streams)]
        procs = [multiprocessing.Process(target=_paced, args=(frames[:150], k * 7, seconds, w, h, results[k]))
                 for k in range(streams)]
        for p in procs:
            p.start()
        for p in procs:
            p.join()
        out[name] = sum(r.value for r in results) / streams
    return out


def _streamed(port, warm, seconds, w, h, result):
    """Reads one loopback stream as a lean client would (its own socket,
    buffered reads, the multipart headers parsed) and decodes every picture."""
    tj = ctypes.CDLL("libturbojpeg.so.0")
    tj.tjInitDecompress.restype = ctypes.c_void_p
    handle = ctypes.c_void_p(tj.tjInitDecompress())
    buf = ctypes.create_string_buffer(w * h * 4)
    sock = socket.create_connection(("127.0.0.1", port))
    sock.sendall(b"GET /video HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
    reader = sock.makefile("rb", buffering=1 << 20)
    while reader.readline() not in (b"\r\n", b""):
        pass
    t0 = c0 = None
    start = time.monotonic()
    while True:
        length = 0
        while True:
            line = reader.readline()
            if not line:
                return
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
            elif line == b"\r\n" and length:
                break
        jpeg = reader.read(length)
        tj.tjDecompress2(handle, jpeg, ctypes.c_ulong(len(jpeg)), buf, w, w * 4, h, 8, 0)
        now = time.monotonic()
        if t0 is None and now - start >= warm:
            t0, c0 = now, time.process_time()
        elif t0 is not None and now - t0 >= seconds:
            result.value = (time.process_time() - c0) / (now - t0)
            sock.close()
            return


def streamed_decode_cpu(ports, seconds=10, sizes=SIZES[:1] + SIZES[2:]):
    """CPU seconds per second of one stream, N of the served streams read and
    decoded at once by bare clients, each a process of its own."""
    out = {}
    for name, w, h in sizes:
        results = [multiprocessing.Value("d", 0.0) for _ in ports]
        procs = [multiprocessing.Process(target=_streamed, args=(port, 3, seconds, w, h, results[k]))
                 for k, port in enumerate(ports)]
        for p in procs:
            p.start()
        for p in procs:
            p.join()
        out[name] = sum(r.value for r in results) / len(ports)
    return out


def proc_cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_cpu(pid):
    """CPU seconds by kind of thread: the main (UI) thread, the feeds'
    threads, the pooled workers (the vision scan) and the rest."""
    out = {"main": 0.0, "feeds": 0.0, "pool": 0.0, "other": 0.0}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                comm = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        kind = ("main" if tid == str(pid) else "feeds" if comm.startswith("kestrel.feed")
                else "pool" if comm == "Thread (pooled)" else "other")
        out[kind] += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return out


def proc_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def press_g(env, pid):
    """Grid layout: the console's own G key, pressed on its window."""
    for _ in range(40):
        windows = subprocess.run(["xdotool", "search", "--pid", str(pid)], env=env, capture_output=True,
                                 text=True).stdout.split()
        if windows:
            subprocess.run(["xdotool", "windowfocus", "--sync", windows[-1]], env=env)
            subprocess.run(["xdotool", "key", "g"], env=env)
            return True
        time.sleep(0.5)
    return False


def run_console(console, ports, feeds, warm, window, minutes, grid=False, display=False):
    home = tempfile.mkdtemp(prefix="kestrel-bench-")
    config = os.path.join(home, ".config", "kestrel")
    os.makedirs(config)
    with open(os.path.join(config, "settings.ini"), "w") as f:
        f.write("[General]\n")
        # A returning user: the first-run pages would hold the wall back.
        f.write("onboarded=true\n")
        for i in range(feeds):
            # One camera per address: the console keeps one feed per host and port.
            f.write(f"networkFeeds\\{i + 1}\\url=http://127.0.0.1:{ports[i]}/video\n")
            f.write(f"networkFeeds\\{i + 1}\\label=BENCH {i + 1}\n")
        f.write(f"networkFeeds\\size={feeds}\n")
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    # A private runtime folder too: another console running for this user
    # would otherwise take the launch over.
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_RUNTIME_DIR=runtime,
               QT_QPA_PLATFORM="offscreen")
    xvfb = None
    if grid or display:
        display = f":{90 + os.getpid() % 100}"
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        env.update(QT_QPA_PLATFORM="xcb", DISPLAY=display)
    proc = subprocess.Popen([console], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if grid and feeds and not press_g(env, proc.pid):
            sys.exit("the console's window did not appear on the private display")
        time.sleep(warm)
        if proc.poll() is not None:
            sys.exit(f"the console ended early (status {proc.returncode})")
        curve = []
        c0, t0, s0 = proc_cpu(proc.pid), time.monotonic(), SENT[0]
        k0 = thread_cpu(proc.pid)
        rss = []
        end = t0 + (minutes * 60 if minutes else window)
        next_minute = t0 + 60
        while time.monotonic() < end:
            time.sleep(2)
            rss.append(proc_rss_mb(proc.pid))
            if minutes and time.monotonic() >= next_minute:
                curve.append(sum(rss[-30:]) / len(rss[-30:]))
                next_minute += 60
        elapsed = time.monotonic() - t0
        cpu = (proc_cpu(proc.pid) - c0) / elapsed
        k1 = thread_cpu(proc.pid)
        kinds = {k: (k1[k] - k0[k]) / elapsed for k in k0}
        # Pooled threads that expire take their CPU out of /proc with them:
        # what the living threads do not account for went to threads that ended.
        kinds["ended"] = max(0.0, cpu - sum(kinds.values()))
        served = (SENT[0] - s0) / elapsed / max(feeds, 1)
        return sum(rss) / len(rss), cpu, curve, served, kinds
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            # Busy past its own shutdown (a decode that does not end soon).
            proc.kill()
            proc.wait()
        if xvfb:
            xvfb.terminate()
            xvfb.wait(10)
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--console", default="build/kestrel")
    ap.add_argument("--feeds", type=int, nargs="+", default=[1, 4, 16])
    ap.add_argument("--warm", type=float, default=20)
    ap.add_argument("--window", type=float, default=40)
    ap.add_argument("--minutes", type=int, default=0, help="RSS curve over this many minutes (largest N only)")
    ap.add_argument("--grid", action="store_true", help="on a private Xvfb display, the wall as a grid of equal tiles")
    ap.add_argument("--spotlight", action="store_true", help="on a private Xvfb display, the default spotlight")
    a = ap.parse_args()
    if not os.path.exists(FOOTAGE):
        sys.exit("needs opencv-doc's sample footage")
    frames_dir = tempfile.mkdtemp(prefix="kestrel-footage-")
    frames = make_frames(frames_dir, 300)
    servers = [serve(frames) for _ in range(max(a.feeds))]
    ports = [s.server_address[1] for s in servers]
    bare = bare_decode_cpu(frames)
    print(f"bare turbojpeg per 1080p30 stream, back to back: full {bare['full']:.3f} CPU, half {bare['half']:.3f} "
          f"({bare['half'] / bare['full']:.2f}x), quarter {bare['quarter']:.3f} ({bare['quarter'] / bare['full']:.2f}x)")
    paced = {n: paced_decode_cpu(frames, n) for n in a.feeds}
    for n, p in paced.items():
        print(f"bare turbojpeg per stream, {n} paced at once: full {p['full']:.3f} CPU, half {p['half']:.3f} "
              f"({p['half'] / p['full']:.2f}x), quarter {p['quarter']:.3f} ({p['quarter'] / p['full']:.2f}x)")
    streamed = {n: streamed_decode_cpu(ports[:n]) for n in a.feeds}
    for n, p in streamed.items():
        print(f"bare client per stream, {n} of the served streams read and decoded at once: full {p['full']:.3f} CPU, "
              f"quarter {p['quarter']:.3f} ({p['quarter'] / p['full']:.2f}x)")
    # The console without feeds: what every feed's share is measured above.
    base, base_cpu, _, _, _ = run_console(a.console, ports, 0, a.warm, a.window / 2, 0, a.grid, a.spotlight)
    print(f"no feeds: RSS {base:.0f} MB, CPU {base_cpu:.3f}")
    # CPU/feed is above the console without feeds; whole/feed carries all of
    # the console's own costs too (its idle wall has no tiles to paint, so
    # the first figure can flatter and the second is the conservative one).
    print("feeds  fps/feed  RSS MB  RSS/feed  CPU/feed  whole/feed  /bare-full  /paced-full  /paced-quarter  "
          "/streamed-full  whole/streamed-full  whole/paced-full")
    for n in a.feeds:
        minutes = a.minutes if n == max(a.feeds) else 0
        rss, cpu, curve, served, kinds = run_console(a.console, ports, n, a.warm, a.window, minutes, a.grid, a.spotlight)
        per_rss = (rss - base) / n
        per = (cpu - base_cpu) / n
        whole = cpu / n
        print(f"{n:5d}  {served:8.1f}  {rss:6.0f}  {per_rss:8.1f}  {per:8.3f}  {whole:10.3f}  {per / bare['full']:10.2f}  "
              f"{per / paced[n]['full']:11.2f}  {per / paced[n]['quarter']:14.2f}  {per / streamed[n]['full']:14.2f}  "
              f"{whole / streamed[n]['full']:19.2f}  {whole / paced[n]['full']:16.2f}")
        print(f"       where it goes, cores per camera: main thread {kinds['main'] / n:.3f}, feed threads "
              f"{kinds['feeds'] / n:.3f}, pooled workers (vision) {kinds['pool'] / n:.3f}, threads that ended in between "
              f"(mostly pooled) {kinds['ended'] / n:.3f}, other {kinds['other'] / n:.3f}")
        if curve:
            print("RSS by minute (MB):", " ".join(f"{m:.0f}" for m in curve))
            if len(curve) >= 10:
                early = sum(curve[4:10]) / 6
                late = sum(curve[-5:]) / 5
                print(f"last five minutes vs minutes 5-10: {late / early:.3f}")
        sys.stdout.flush()
    for s in servers:
        s.shutdown()
    shutil.rmtree(frames_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
