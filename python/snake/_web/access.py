"""The access token of a server that other machines can reach.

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
from http.cookies import CookieError, SimpleCookie
from urllib.parse import parse_qs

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
        for header in headers.get_all("Cookie", []):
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
