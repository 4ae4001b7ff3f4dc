"""The server's answers and its log: the headers of every answer, a refusal as its
status and {"error": "one line"}, and log lines that never hold the access token
nor any URL's query."""

import json
import logging
import traceback
from http import HTTPStatus

from aiohttp import web

# The page may load nothing from elsewhere; the browser enforces it.
HEADERS = {"Content-Security-Policy": "default-src 'self'; img-src 'self' data:; "
                                      "base-uri 'none'; form-action 'none'",
           "X-Content-Type-Options": "nosniff", "Cache-Control": "no-store"}
JSON = "application/json"


def json_bytes(value):
    return json.dumps(value, allow_nan=False).encode()


def answer(body, content_type=JSON, status=200, headers=None):
    return web.Response(status=status, body=body, content_type=content_type,
                        headers={**HEADERS, **(headers or {})})


def refusal(status, message, headers=None):
    """A refusal, after which the connection is closed: whatever the client sent
    beyond what was read is not taken for another request."""
    response = answer(json_bytes({"error": message}), status=status, headers=headers)
    response.force_close()
    return response


def raw_refusal(status, message):
    """The same refusal as the bytes of a whole HTTP answer, for a connection whose
    request never reached the handlers."""
    body = json_bytes({"error": message})
    headers = {"Content-Type": JSON, "Content-Length": str(len(body)), **HEADERS,
               "Connection": "close"}
    return (f"HTTP/1.1 {status} {HTTPStatus(status).phrase}\r\n"
            + "".join(f"{name}: {value}\r\n" for name, value in headers.items())
            + "\r\n").encode("latin-1") + body


class Log:
    """The server's log on standard error: a line per answer and per refusal."""

    def __init__(self, redact):
        self._redact = redact
        self._logger = logging.getLogger("snake.serve")

    def answered(self, request, response, seconds):
        major, minor = request.version
        self._logger.info("%s", self._redact(
            f'{request.remote} "{request.method} {request.path_qs} HTTP/{major}.{minor}" '
            f"{response.status} {seconds * 1000:.0f} ms"))

    def refused(self, status, message):
        self._logger.info("%s", self._redact(f"refused with {status}: {message}"))

    def failed(self, request):
        """A request on which the server failed: the traceback, for whoever mends it."""
        self._logger.error("%s", self._redact(f"failed on {request.method} {request.path}:\n"
                                              f"{traceback.format_exc()}"))
