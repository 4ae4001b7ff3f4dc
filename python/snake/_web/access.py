"""Who may use the server: only its own page, and beyond loopback only those who
bring its access token.

Every request, on every address, must name the server in its Host header by an
address it serves, and a request that a browser sends from a page of another origin
gets 403 (as notebook servers do), so that no other web page can drive the server:
  Host: an IP address, "localhost", the address given with --host or, listening
    beyond loopback, this machine's name (a page of another site cannot make a
    browser send an IP address for its own name, so DNS rebinding cannot reach the
    server); on a loopback address only a loopback IP address, "localhost" or the
    --host name;
  Origin, when the request has one: the server's own, http://HOST of the request;
  Sec-Fetch-Site, which browsers send with every request: same-origin or none (the
    address typed in), except for opening a page from a link.

The access token:

Listening on an address other than a loopback one (or asked to with --token), the
server makes a random token when it starts and prints the address to open with it,
http://HOST:PORT/?token=TOKEN. A request carries the token in one of three ways:
  ?token=TOKEN in its URL, as in the printed address;
  the cookie that the server sets when a page is opened with the token in its URL
    (it then sends the browser to the same page without it, so the token does not
    stay in the address bar): the page's own requests carry it by themselves;
  an "Authorization: Bearer TOKEN" header, for programs.
A request without it gets 403. Tokens are compared in constant time, and no log
line holds one.
"""

import hmac
import ipaddress
import re
import secrets
import socket
from http.cookies import CookieError, SimpleCookie
from urllib.parse import parse_qs, urlsplit

from .limits import BadRequest, Forbidden

QUERY_NAME = "token"
_QUERY = re.compile(r"\?[^\s'\"]*")


class Access:
    """Who may use the server: anyone (token None) or those who bring the token."""

    def __init__(self, token, port):
        self.token = token
        # Cookies are kept per host, not per port: a name of its own for each server.
        self.cookie_name = f"snake-token-{port}"

    @classmethod
    def for_address(cls, host, port, token_wanted):
        needed = token_wanted or not ipaddress.ip_address(host).is_loopback
        return cls(secrets.token_urlsafe(32) if needed else None, port)

    def allows(self, headers, query):
        if self.token is None:
            return True
        candidates = [*self._from_query(query), *self._from_cookies(headers),
                      *self._from_authorization(headers)]
        # Every candidate is compared, so that the time taken tells nothing.
        return sum(self._matches(candidate) for candidate in candidates) > 0

    def in_query(self, query):
        """Whether the URL brings the token (to be swapped for the cookie)."""
        return self.token is not None and any(map(self._matches, self._from_query(query)))

    def cookie(self):
        """The Set-Cookie value that lets the page's requests carry the token."""
        return f"{self.cookie_name}={self.token}; Path=/; HttpOnly; SameSite=Strict"

    def redact(self, text):
        """A log line without the token or any URL query."""
        text = _QUERY.sub("?…", text)
        return text.replace(self.token, "…") if self.token else text

    def _matches(self, candidate):
        return hmac.compare_digest(candidate.encode("utf-8", "surrogateescape"),
                                   self.token.encode("ascii"))

    @staticmethod
    def _from_query(query):
        return parse_qs(query).get(QUERY_NAME, [])

    def _from_cookies(self, headers):
        for header in headers.getall("Cookie", []):
            cookies = SimpleCookie()
            try:
                cookies.load(header)
            except CookieError:
                continue
            if self.cookie_name in cookies:
                yield cookies[self.cookie_name].value

    @staticmethod
    def _from_authorization(headers):
        scheme, _, value = headers.get("Authorization", "").partition(" ")
        if scheme.lower() == "bearer":
            yield value.strip()


_FOREIGN_SITES = ("cross-site", "same-site")


def _name_and_port(url):
    """(lower-case host name without brackets, port) of a URL; (None, None) when
    it has none or is malformed."""
    try:
        parts = urlsplit(url)
        return parts.hostname, parts.port or 80
    except ValueError:
        return None, None


def _ip_address(name):
    try:
        return ipaddress.ip_address(name)
    except ValueError:
        return None


class Origins:
    """The Host names the server answers to, and the check of a request's origin."""

    def __init__(self, listening_on, given_host):
        self._beyond_loopback = not ipaddress.ip_address(listening_on).is_loopback
        self._names = {"localhost", given_host.lower()}
        if self._beyond_loopback:
            self._names |= {socket.gethostname().lower(), socket.getfqdn().lower()}

    def _serves(self, name):
        address = _ip_address(name)
        if address is not None:
            return self._beyond_loopback or address.is_loopback
        return name in self._names

    def check(self, method, headers):
        """Refuses a request that names another server or comes from another origin."""
        host = headers.get("Host")
        if host is None:
            raise BadRequest("the request has no Host header")
        name, port = _name_and_port("//" + host)
        if name is None or not self._serves(name):
            raise Forbidden(f"this server does not answer to the name {host[:80]!r}: "
                            "open the address that it printed when it started")
        origin = headers.get("Origin")
        if origin is not None and not (origin.startswith("http://")
                                       and _name_and_port(origin) == (name, port)):
            raise Forbidden(f"this server answers its own page only, not a page of "
                            f"{origin[:80]!r}")
        if headers.get("Sec-Fetch-Site") in _FOREIGN_SITES and not (
                method == "GET" and headers.get("Sec-Fetch-Mode") == "navigate"):
            raise Forbidden("this server answers its own page only, not a page of another "
                            "site")
