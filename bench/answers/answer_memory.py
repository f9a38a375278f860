#!/usr/bin/env python3
"""Peak memory and wall time of large "/select" answers, for two Bramble_srv builds in one run.

  bench/answers/answer_memory.py --new build/release/bin/Bramble_srv --old <other Bramble_srv> [--rows 2000000]

Each measurement runs its own server process (copied to a private folder with its own settings
file and port) and reads its peak RSS (VmHWM) against its RSS when idle. The table is the one
of the answer-memory figures: integer, varchar, numeric, double, timestamp, boolean, text with
NULLs, integer. --concurrent adds 8 concurrent answers of 200 rows x randomblob(1000000)
(new build only unless --old-concurrent: the old build needs about 4 GB for them).
"""
import argparse, base64, json, os, shutil, socket, sqlite3, subprocess, sys, tempfile, threading, time, urllib.request

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

def make_table(path, rows):
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE big (id INTEGER, name VARCHAR(40), price NUMERIC(12,2), ratio DOUBLE, "
               "stamp TIMESTAMP, flag BOOLEAN, note TEXT, qty INTEGER)")
    db.execute("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < ?) "
               "INSERT INTO big SELECT i, 'name ' || i, (i % 100000) / 100.0, i / 7.0, "
               "datetime('2024-01-01', '+' || (i % 100000) || ' minutes'), i % 2, "
               "CASE WHEN i % 3 = 0 THEN NULL ELSE 'note ' || i END, i * 3 FROM s", (rows,))
    db.execute("CREATE TABLE blobs AS WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 200) "
               "SELECT i, randomblob(1000000) AS b FROM s")
    db.commit()
    db.close()

class Server:
    def __init__(self, binary):
        self.dir = tempfile.mkdtemp(prefix="bramble_answer_bench_")
        self.bin = os.path.join(self.dir, "Bramble_srv")
        shutil.copy(binary, self.bin)
        self.port = free_port()
        with open(self.bin + ".ini", "w") as f:
            f.write("[srv]\nHost=127.0.0.1\nPort=%d\n" % self.port)
        self.proc = subprocess.Popen([self.bin], cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        time.sleep(0.3)
        self.idle = self.kb("VmRSS")

    def kb(self, key):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return 0

    def select(self, database, sql, binary):
        body = json.dumps({"params": {"tipo_sgdb": 5, "database": database}, "sql": sql, "binario": binary}).encode()
        req = urllib.request.Request("http://127.0.0.1:%d/select" % self.port, data=body, method="POST")
        req.add_header("Content-Type", "application/json")
        req.add_header("Authorization", "Basic " + base64.b64encode(b"admin:plovr").decode())
        size = 0
        with urllib.request.urlopen(req, timeout=3600) as reply:
            status = reply.headers.get("x-response")
            while True:
                chunk = reply.read(1 << 20)
                if not chunk:
                    break
                size += len(chunk)
        return status, size

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

def measure(binary, database, sql, binary_transport, concurrent=1):
    server = Server(binary)
    try:
        start = time.monotonic()
        results = [None] * concurrent
        def run(i):
            results[i] = server.select(database, sql, binary_transport)
        threads = [threading.Thread(target=run, args=(i,)) for i in range(concurrent)]
        for t in threads: t.start()
        for t in threads: t.join()
        wall = time.monotonic() - start
        peak = server.kb("VmHWM")
        return {"status": results[0][0], "bytes": results[0][1], "wall_s": round(wall, 2),
                "idle_mb": round(server.idle / 1024, 1), "peak_mb": round(peak / 1024, 1),
                "above_idle_mb": round((peak - server.idle) / 1024, 1)}
    finally:
        server.close()

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--new", required=True)
    ap.add_argument("--old")
    ap.add_argument("--rows", type=int, default=2000000)
    ap.add_argument("--concurrent", action="store_true")
    ap.add_argument("--old-concurrent", action="store_true")
    a = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="bramble_answer_bench_db_")
    database = os.path.join(folder, "answers.sqlite")
    make_table(database, a.rows)
    sql = "SELECT * FROM big"
    try:
        for transport in (False, True):
            for name, binary in (("old", a.old), ("new", a.new)):
                if not binary: continue
                r = measure(binary, database, sql, transport)
                print("%-4s %-6s %s" % (name, "binary" if transport else "JSON", json.dumps(r)), flush=True)
        if a.concurrent:
            for name, binary in (("old", a.old if a.old_concurrent else None), ("new", a.new)):
                if not binary: continue
                r = measure(binary, database, "SELECT * FROM blobs", True, concurrent=8)
                print("%-4s 8x200MB %s" % (name, json.dumps(r)), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

if __name__ == "__main__":
    main()
