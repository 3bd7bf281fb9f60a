#!/usr/bin/env python3
"""The network link end to end: `vorane` instances running network scripts on loopback,
against peers written here with Python's standard library, and against each other.

    peer_test.py VORANE SCRIPT_HEADER [unittest arguments]

Each case picks a free port at run time and writes it into the scripts it runs.
"""
import hashlib
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

VORANE = None
HEADER = None

# An echo server: what a slot sends comes back; a slot's bytes that the send ring does not
# take yet wait in its own carry buffer, and that slot is not read until they have gone, so a
# peer that never reads stalls nobody else.
ECHO_SERVER = r'''
#include "vorane.h"
char carry[40960];
int have[5], off[5];
int main() {
  int slot, n, r;
  if (!net_open(0, PORT)) { log_out("open failed"); return 1; }
  log_out("listening %d", net_state());
  while (1) {
    for (slot = 0; slot < 5; slot++) {
      if (have[slot] == 0) {
        n = net_recv(slot, carry + slot * 8192, 8192);
        if (n > 0) { have[slot] = n; off[slot] = 0; }
      }
      if (have[slot] > 0) {
        r = net_send(slot, carry + slot * 8192 + off[slot], have[slot]);
        if (r < 0) have[slot] = 0;
        else { off[slot] += r; have[slot] -= r; }
      }
    }
    sleep(1);
  }
  return 0;
}
'''

# A slow reader: 4096 bytes a millisecond at most, each piece written to flood.bin in the order
# taken; when the peer has gone and every byte is taken (net_recv gives -1) it says how many.
SLOW_SINK = r'''
#include "vorane.h"
unsigned char buf[4096];
int main() {
  int n, f;
  unsigned total = 0;
  if (!net_open(0, PORT)) { log_out("open failed"); return 1; }
  f = fopen("flood.bin", "wb");
  log_out("listening %d", net_state());
  while (net_recv(0, buf, 0) < 0) sleep(1);
  while (1) {
    n = net_recv(0, buf, 4096);
    if (n < 0) break;
    if (n > 0) fwrite(buf, 1, n, f);
    total += n;
    sleep(1);
  }
  fclose(f);
  log_out("received %u", total);
  net_close();
  return 0;
}
'''

# A client: connects to HOST, sends COUNT bytes of the pattern (i * 7 + 3) & 255, reads as
# many back and checks them, then waits for the server to end the connection (END 1) or
# closes first (END 0).
CLIENT = r'''
#include "vorane.h"
unsigned char buf[8192];
int main() {
  int n, i, sent = 0, got = 0, bad = 0, t;
  log_out("open %d", net_open(HOST, PORT));
  t = 0;
  while (net_state() == 2 && t < 5000) { sleep(1); t++; }
  log_out("state %d", net_state());
  if (net_state() != 1) { net_close(); return 0; }
  while (got < COUNT) {
    if (sent < COUNT) {
      n = COUNT - sent;
      if (n > 8192) n = 8192;
      for (i = 0; i < n; i++) buf[i] = ((sent + i) * 7 + 3) & 255;
      n = net_send(0, buf, n);
      if (n > 0) sent += n;
    }
    n = net_recv(0, buf, 8192);
    if (n < 0) break;
    for (i = 0; i < n; i++) if (buf[i] != (((got + i) * 7 + 3) & 255)) bad++;
    got += n;
    sleep(1);
  }
  log_out("echoed %d bad %d", got, bad);
  if (END) {
    while (net_state() == 1) { net_recv(0, buf, 8192); sleep(1); }
    log_out("server ended, state %d, send %d", net_state(), net_send(0, buf, 1));
  }
  log_out("close %d", net_close());
  return 0;
}
'''

# Serves one client COUNT bytes of echo, then closes the link itself.
SERVE_THEN_CLOSE = r'''
#include "vorane.h"
unsigned char buf[8192];
int main() {
  int n, r, done = 0, off;
  if (!net_open(0, PORT)) { log_out("open failed"); return 1; }
  log_out("listening %d", net_state());
  while (done < COUNT) {
    n = net_recv(0, buf, 8192);
    if (n > 0) {
      off = 0;
      while (off < n) { r = net_send(0, buf + off, n - off); if (r < 0) return 1; off += r; if (off < n) sleep(1); }
      done += n;
    }
    sleep(1);
  }
  sleep(100);
  log_out("served %d, close %d", done, net_close());
  return 0;
}
'''

# A client whose connect stalls (a full backlog): closed while connecting.
STALLED_CLIENT = r'''
#include "vorane.h"
int main() {
  int before;
  log_out("open %d", net_open("127.0.0.1", PORT));
  sleep(300);
  log_out("state %d", net_state());
  before = getcount(0);
  net_close();
  log_out("close took under 100 ms: %d", getcount(0) - before < 100);
  log_out("state %d", net_state());
  return 0;
}
'''


def free_port():
    with socket.socket(socket.AF_INET6 if has_ipv6() else socket.AF_INET) as s:
        s.bind(("", 0))
        return s.getsockname()[1]


_ipv6 = None


def has_ipv6():
    global _ipv6
    if _ipv6 is None:
        try:
            with socket.socket(socket.AF_INET6) as s:
                s.bind(("::1", 0))
            _ipv6 = True
        except OSError:
            _ipv6 = False
    return _ipv6


class Engine:
    """One `vorane --headless` run of a script in a game folder of its own."""

    def __init__(self, source, net=True, **defines):
        self.dir = tempfile.mkdtemp(prefix="vorane-net-")
        shutil.copy(HEADER, os.path.join(self.dir, "vorane.h"))
        with open(os.path.join(self.dir, "game.cfg"), "w") as f:
            f.write("[General]\nInheritance=0\nFileSystem=3\n[System]\nNet=%d\n" % (1 if net else 0))
        text = "".join("#define %s %s\n" % (k, v) for k, v in defines.items()) + source
        with open(os.path.join(self.dir, "main.c"), "w") as f:
            f.write(text)
        # Under AddressSanitizer freed blocks wait in a quarantine that would read as growth.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=1"]))
        self.process = subprocess.Popen(
            [VORANE, "--headless", "--log-stdout", "--no-save", "--timeout", "120", "--name", "game", "--script", "main.c", self.dir],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir, env=env)
        self.lines = []
        self.err = b""
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._err_reader = threading.Thread(target=self._read_err, daemon=True)
        self._err_reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.decode("utf-8", "replace").rstrip("\n"))

    def _read_err(self):
        self.err = self.process.stderr.read()

    def wait_line(self, start, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            for line in list(self.lines):
                if line.startswith(start):
                    return line
            if self.process.poll() is not None and not self._reader.is_alive():
                break
            time.sleep(0.01)
        raise AssertionError("no line %r in %r (stderr %r)" % (start, self.lines, self.err))

    def finish(self, timeout=60):
        self.process.wait(timeout)
        self._reader.join(5)
        self._err_reader.join(5)
        self.process.stdout.close()
        self.process.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        return self.process.returncode

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        return self.finish()

    def stderr(self):
        return self.err.decode("utf-8", "replace")

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def rss_kib(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0


def connect(port, family=socket.AF_INET, host="127.0.0.1", timeout=10):
    end = time.time() + timeout
    while True:
        s = socket.socket(family, socket.SOCK_STREAM)
        s.settimeout(10)
        try:
            s.connect((host, port))
            return s
        except OSError:
            s.close()
            if time.time() > end:
                raise
            time.sleep(0.02)


def receive_exactly(s, n):
    out = bytearray()
    while len(out) < n:
        piece = s.recv(min(65536, n - len(out)))
        if not piece:
            break
        out += piece
    return bytes(out)


def ended(s, timeout=5):
    s.settimeout(timeout)
    try:
        return s.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def pattern(n):
    return bytes(((i * 7 + 3) & 255) for i in range(n))


class ServerScript(unittest.TestCase):
    def setUp(self):
        self.port = free_port()
        self.engine = Engine(ECHO_SERVER, PORT=self.port)
        self.engine.wait_line("listening 1")

    def tearDown(self):
        self.engine.stop()

    def test_five_clients_while_a_sixth_is_refused(self):
        clients = [connect(self.port) for _ in range(5)]
        for i, c in enumerate(clients):
            c.sendall(b"hello %d" % i)
            self.assertEqual(receive_exactly(c, 7), b"hello %d" % i)
        sixth = connect(self.port)
        self.assertTrue(ended(sixth))
        for i, c in enumerate(clients):
            c.sendall(b"again %d" % i)
            self.assertEqual(receive_exactly(c, 7), b"again %d" % i)
        time.sleep(0.1)
        for c in clients + [sixth]:
            c.close()
        self.engine.stop()
        self.assertIn("ERROR : Error: 客户端连接数已超过最大值", self.engine.stderr())

    def test_a_storm_of_connections(self):
        live = [connect(self.port) for _ in range(5)]
        storm = []
        for _ in range(200):  # every one refused; the engine must neither stall nor spin
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", self.port))
            storm.append(s)
        for i, c in enumerate(live):
            c.sendall(b"alive %d" % i)
            self.assertEqual(receive_exactly(c, 7), b"alive %d" % i)
        for s in storm + live:
            s.close()
        time.sleep(0.3)
        c = connect(self.port)  # the slots are free again
        c.sendall(b"after")
        self.assertEqual(receive_exactly(c, 5), b"after")
        c.close()

    def test_every_byte_value_both_ways(self):
        c = connect(self.port)
        data = bytes(range(256)) * 400  # 100 KiB, every value, through the ring many times over
        sender = threading.Thread(target=c.sendall, args=(data,))
        sender.start()
        back = receive_exactly(c, len(data))
        sender.join()
        c.close()
        self.assertEqual(hashlib.sha256(back).hexdigest(), hashlib.sha256(data).hexdigest())

    def test_disconnect_mid_message_and_a_reset_leave_the_server_serving(self):
        half = connect(self.port)
        half.sendall(b"half a mes")
        half.close()
        reset = connect(self.port)
        reset.sendall(b"x" * 1000)
        reset.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        reset.close()
        time.sleep(0.2)
        c = connect(self.port)
        c.sendall(b"still here")
        self.assertEqual(receive_exactly(c, 10), b"still here")
        c.close()

    def test_a_peer_that_never_reads_stalls_nobody_else(self):
        stuck = connect(self.port)
        stuck.setblocking(False)
        pushed = 0
        end = time.time() + 10
        while time.time() < end:  # until the server stops taking its bytes
            try:
                pushed += stuck.send(b"s" * 65536)
            except BlockingIOError:
                time.sleep(0.2)
                try:
                    pushed += stuck.send(b"s" * 65536)
                except BlockingIOError:
                    break
        self.assertGreater(pushed, 8192)
        live = connect(self.port)
        t = time.time()
        for i in range(20):
            live.sendall(b"ping %02d" % i)
            self.assertEqual(receive_exactly(live, 7), b"ping %02d" % i)
        self.assertLess(time.time() - t, 5)
        live.close()
        stuck.close()


class SlowReader(unittest.TestCase):
    def test_a_flood_against_a_slow_reader(self):
        port = free_port()
        engine = Engine(SLOW_SINK, PORT=port)
        try:
            engine.wait_line("listening 1")
            size = 24 << 20
            block = bytes((i * 131 + 17) & 255 for i in range(1 << 16))
            expected = hashlib.sha256()
            for _ in range(size // len(block)):
                expected.update(block)
            c = connect(port)
            start_wall, start_cpu = time.time(), engine.cpu_seconds()
            rss = []
            for i in range(size // len(block)):
                c.sendall(block)
                if i % 64 == 0:
                    rss.append(engine.rss_kib())
            c.close()
            line = engine.wait_line("received", timeout=120)
            wall, cpu = time.time() - start_wall, engine.cpu_seconds() - start_cpu
            self.assertEqual(line, "received %d" % size)
            with open(os.path.join(engine.dir, "flood.bin"), "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), expected.hexdigest(), "nothing lost or reordered")
            self.assertLess(cpu, wall * 0.5, "the link waits in poll, never spins")
            self.assertLess(max(rss) - rss[1], 8 << 10, "memory stays flat: %r" % rss)
        finally:
            engine.stop()


class ClientScript(unittest.TestCase):
    def serve_echo(self, family, host):
        listener = socket.socket(family, socket.SOCK_STREAM)
        listener.bind((host, 0))
        listener.listen(1)
        port = listener.getsockname()[1]

        def run():
            conn, _ = listener.accept()
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                conn.sendall(data)
            conn.close()
        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        return listener, port, thread

    def run_client(self, family, host):
        listener, port, thread = self.serve_echo(family, host)
        engine = Engine(CLIENT, HOST='"%s"' % host, PORT=port, COUNT=300000, END=0)
        self.assertEqual(engine.wait_line("state"), "state 1")
        self.assertEqual(engine.wait_line("echoed", timeout=60), "echoed 300000 bad 0")
        self.assertEqual(engine.wait_line("close"), "close 1")
        self.assertEqual(engine.finish(), 0)
        thread.join(5)
        listener.close()

    def test_engine_client_against_a_python_server(self):
        self.run_client(socket.AF_INET, "127.0.0.1")

    @unittest.skipUnless(has_ipv6(), "no ::1 on this host")
    def test_engine_client_over_ipv6(self):
        self.run_client(socket.AF_INET6, "::1")

    def test_failures_leave_state_zero(self):
        cases = [("127.0.0.1", True, "WSAECONNREFUSED 接続が拒否されました"),
                 ("no-such-host.invalid", True, "无法连接到服务器"),
                 ("127.0.0.1", False, "WSANOTINITIALISED Winsockが初期化されていません")]
        for host, net, message in cases:
            with self.subTest(host=host, net=net):
                engine = Engine(CLIENT, net=net, HOST='"%s"' % host, PORT=free_port(), COUNT=1, END=0)
                self.assertEqual(engine.wait_line("open"), "open 1")
                self.assertEqual(engine.wait_line("state", timeout=30), "state 0")
                self.assertEqual(engine.finish(), 0)
                self.assertIn("ERROR : Error: " + message, engine.stderr())

    def test_a_stalled_connect_then_close(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        port = listener.getsockname()[1]
        filling = []
        for _ in range(4):  # the backlog is full: later connects hang unanswered
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            filling.append(s)
        engine = Engine(STALLED_CLIENT, PORT=port)
        self.assertEqual(engine.wait_line("state"), "state 2")
        self.assertEqual(engine.wait_line("close took"), "close took under 100 ms: 1")
        self.assertEqual(engine.finish(), 0)
        self.assertEqual(engine.lines[-1], "state 0")
        for s in filling:
            s.close()
        listener.close()


class TwoEngines(unittest.TestCase):
    def test_client_closes_first(self):
        port = free_port()
        server = Engine(ECHO_SERVER, PORT=port)
        server.wait_line("listening 1")
        client = Engine(CLIENT, HOST='"127.0.0.1"', PORT=port, COUNT=200000, END=0)
        self.assertEqual(client.wait_line("echoed", timeout=60), "echoed 200000 bad 0")
        self.assertEqual(client.finish(), 0)
        # The server serves the next one.
        again = Engine(CLIENT, HOST='"127.0.0.1"', PORT=port, COUNT=1000, END=0)
        self.assertEqual(again.wait_line("echoed", timeout=30), "echoed 1000 bad 0")
        self.assertEqual(again.finish(), 0)
        server.stop()

    def test_server_closes_first(self):
        port = free_port()
        server = Engine(SERVE_THEN_CLOSE, PORT=port, COUNT=100000)
        server.wait_line("listening 1")
        client = Engine(CLIENT, HOST='"127.0.0.1"', PORT=port, COUNT=100000, END=1)
        self.assertEqual(client.wait_line("echoed", timeout=60), "echoed 100000 bad 0")
        self.assertEqual(server.wait_line("served", timeout=30), "served 100000, close 1")
        self.assertEqual(client.wait_line("server ended", timeout=30), "server ended, state 0, send -1")
        self.assertEqual(server.finish(), 0)
        self.assertEqual(client.finish(), 0)


if __name__ == "__main__":
    VORANE, HEADER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
