"""A logging HTTP proxy on 127.0.0.1, for ORBILOGE_PROXY.

    with ProxyServer() as proxy:
        run the program with ORBILOGE_PROXY=proxy.url
        proxy.requests  # every request line's target, in order

It takes plain http requests as a proxy gets them (the whole address on the
request line), forwards each to its address with no proxy of its own, and
gives the answer back. With `credentials` ("user:password"), a request
without those in its Proxy-Authorization header is answered 407, as a
proxy that asks for a password does. It opens no tunnel (CONNECT, for
https): such a request is logged and answered 407 without the credentials,
501 with them.
"""

import base64
import http.server
import socketserver
import threading
import urllib.error
import urllib.request


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 5

    def log_message(self, fmt, *args):
        pass

    def answer(self, status, body, content_type="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def admitted(self):
        """Logs the request; whether it carries the credentials asked for,
        else answers 407."""
        proxy = self.server.proxy
        with proxy.lock:
            proxy.requests.append(self.path)
        self.close_connection = True
        if proxy.credentials is None:
            return True
        expected = "Basic " + base64.b64encode(proxy.credentials.encode()).decode()
        if self.headers.get("Proxy-Authorization") == expected:
            return True
        self.answer(407, b"Proxy Authentication Required",
                    extra=[("Proxy-Authenticate", 'Basic realm="proxy"')])
        return False

    def do_CONNECT(self):
        if self.admitted():
            self.answer(501, b"no tunnel")

    def do_GET(self):
        if not self.admitted():
            return
        if not self.path.startswith("http://127.0.0.1:"):
            self.answer(403, b"loopback only")
            return
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(self.path, timeout=30) as reply:
                self.answer(reply.status, reply.read(),
                            reply.headers.get("Content-Type", "application/json"))
        except urllib.error.HTTPError as error:
            self.answer(error.code, error.read())


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class ProxyServer:
    def __init__(self, credentials=None):
        self.credentials = credentials
        self.requests = []
        self.lock = threading.Lock()
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.proxy = self
        self.port = self._server.server_address[1]
        self._thread = None

    @property
    def url(self):
        """The value for ORBILOGE_PROXY."""
        return "http://127.0.0.1:%d" % self.port

    def logged(self):
        with self.lock:
            return list(self.requests)

    def __enter__(self):
        self._thread = threading.Thread(
            target=self._server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()
        return False
