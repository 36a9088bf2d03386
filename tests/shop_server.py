"""A stand-in for the shop site's GetAllOrders function, on 127.0.0.1.

From a test:

    with ShopServer(body='{"items": []}') as shop:
        run the program with ORBILOGE_SHOP_HOST=shop.host
        shop.requests  # every request received, in order

What it answers is set by the constructor (or by assigning the attributes
before the program runs):

- body/status/content_type: the same answer to every GET;
- content_encoding: "gzip" or "deflate" sends every body so compressed,
  whatever the request accepts (as a proxy in between may do);
- respond: a function of the RecordedRequest giving (status, body), or
  (status, body, headers) with headers a dict of further header lines, which
  overrides body and status;
- mode "hang": accept, read the request and never answer until the server
  stops; mode "close_mid_body": announce a Content-Length larger than the
  body sent, then close; mode "garbage": answer bytes that are not HTTP;
  mode "oversize": a 200 answer of `oversize_bytes` bytes, its length
  announced or not (`announce_length`).

As a script (the demo uses it):

    python3 tests/shop_server.py --port N --body FILE [--status S] [--encoding E]

serves FILE for every GET of /_functions/GetAllOrders (404 for any other
path), prints the port it listens on and runs until interrupted.
"""

import argparse
import gzip
import http.server
import signal
import socketserver
import sys
import threading
import urllib.parse
import zlib

ORDERS_PATH = "/_functions/GetAllOrders"


class RecordedRequest:
    """One request as the server received it."""

    def __init__(self, method, target, headers):
        self.method = method
        self.target = target  # path and query exactly as sent
        split = urllib.parse.urlsplit(target)
        self.path = split.path
        self.raw_query = split.query
        # Each parameter's last value; the stamps need no decoding.
        self.query = dict(urllib.parse.parse_qsl(split.query, keep_blank_values=True))
        self.headers = dict(headers.items())
        self.start = self.query.get("startdate")
        self.end = self.query.get("enddate")

    def __repr__(self):
        return "RecordedRequest(%s %s)" % (self.method, self.target)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A stalled client must not keep a thread (or the test) waiting long.
    timeout = 5

    def log_message(self, fmt, *args):
        if self.server.shop.verbose:
            sys.stderr.write("shop: %s\n" % (fmt % args))

    def do_GET(self):
        shop = self.server.shop
        request = RecordedRequest(self.command, self.path, self.headers)
        with shop.lock:
            shop.requests.append(request)
        self.close_connection = True
        mode = shop.mode
        if mode == "hang":
            shop.stopping.wait()
            return
        if mode == "garbage":
            self.wfile.write(b"this is not HTTP at all\r\n\r\n")
            return
        if mode == "oversize":
            self._send_oversize(shop.oversize_bytes, shop.announce_length)
            return
        content_type = shop.content_type
        headers = {}
        if shop.respond is not None:
            answer = shop.respond(request)
            status, body = answer[:2]
            if len(answer) > 2:
                headers = answer[2]
        elif shop.only_orders_path and request.path != ORDERS_PATH:
            status, body = 404, "<html><body>Not found</body></html>"
            content_type = "text/html; charset=utf-8"
        else:
            status, body = shop.status, shop.body
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in headers.items():
            self.send_header(name, value)
        if shop.content_encoding is not None:
            body = compress(body, shop.content_encoding)
            self.send_header("Content-Encoding", shop.content_encoding)
        if mode == "close_mid_body":
            self.send_header("Content-Length", str(len(body) + 1000))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            return
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def _send_oversize(self, size, announce):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        if announce:
            self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = b" " * (1 << 20)
        sent = 0
        try:
            while sent < size and not self.server.shop.stopping.is_set():
                piece = chunk[: min(len(chunk), size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        except OSError:
            pass  # the client gave up, as it should


def compress(body, encoding):
    """`body` (bytes) in the HTTP content coding `encoding`."""
    if encoding == "gzip":
        return gzip.compress(body)
    if encoding == "deflate":
        return zlib.compress(body)  # HTTP's "deflate" is the zlib format
    raise ValueError("unknown content coding %r" % encoding)


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True


class ShopServer:
    def __init__(self, body="{}", status=200, content_type="application/json",
                 respond=None, mode=None, oversize_bytes=0, announce_length=True,
                 port=0, only_orders_path=False, verbose=False, content_encoding=None):
        self.body = body
        self.status = status
        self.content_type = content_type
        self.content_encoding = content_encoding
        self.respond = respond
        self.mode = mode
        self.oversize_bytes = oversize_bytes
        self.announce_length = announce_length
        self.only_orders_path = only_orders_path
        self.verbose = verbose
        self.requests = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self._server = _Server(("127.0.0.1", port), _Handler)
        self._server.shop = self
        self.port = self._server.server_address[1]
        self._thread = None

    @property
    def host(self):
        """The value for ORBILOGE_SHOP_HOST."""
        return "127.0.0.1:%d" % self.port

    def orders_requests(self):
        with self.lock:
            return [r for r in self.requests if r.path == ORDERS_PATH]

    def start(self):
        self._thread = threading.Thread(
            target=self._server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self.stopping.set()
        if self._thread is not None:
            self._server.shutdown()
            self._thread.join(5)
            self._thread = None
        self._server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


def main():
    parser = argparse.ArgumentParser(description="Serves a shop answer on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--body", required=True, help="file served as the answer")
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--encoding", choices=("gzip", "deflate"),
                        help="send the answer compressed so")
    args = parser.parse_args()
    with open(args.body, "rb") as f:
        body = f.read()
    shop = ShopServer(body=body, status=args.status, port=args.port,
                      only_orders_path=True, verbose=True, content_encoding=args.encoding)
    stopped = threading.Event()
    signal.signal(signal.SIGTERM, lambda *unused: stopped.set())
    with shop:
        print(shop.port, flush=True)
        try:
            while not stopped.wait(0.5):
                pass
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
