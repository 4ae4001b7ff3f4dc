"""Who may use python3 -m snake serve: its own page alone, on every address (the Host
and Origin of each request), and beyond this machine (or on loopback with --token)
only those who bring the access token made at start."""

import pytest

from web_server import read_answer, running_server


@pytest.fixture(scope="module", params=[["--host", "0.0.0.0"], ["--token"]],
                ids=["every address", "loopback with --token"])
def server(request, tmp_path_factory):
    with running_server(tmp_path_factory.mktemp("token"), options=request.param) as running:
        yield running


def test_the_printed_address_carries_a_token_of_its_own(server, tmp_path):
    assert server.url.endswith(f"/?token={server.token}") and len(server.token) >= 40
    with running_server(tmp_path, options=["--token"]) as other:
        assert other.token != server.token


def refused(server, path, headers=None, method="GET"):
    """Whether the request gets 403 with its one-line error."""
    answer = server.request(method, path, b"{}" if method == "POST" else None, headers)
    return answer.status == 403 and "access token" in answer.json()["error"]


def test_a_request_without_the_token_gets_403(server):
    token, cookie = server.token, f"snake-token-{server.port}"
    for path in ("/", "/page.js", "/api/defaults", "/api/sample", "/nothing"):
        assert refused(server, path), path
    assert refused(server, "/api/cancel", method="POST")
    for wrong in ("", token[:-1], token + "x", token.upper(), "%C3%A9" + token[1:]):
        assert refused(server, f"/api/defaults?token={wrong}"), wrong
        assert refused(server, "/api/defaults", {"Authorization": f"Bearer {wrong}"}), wrong
        assert refused(server, "/api/defaults", {"Cookie": f"{cookie}={wrong}"}), wrong
    assert refused(server, "/api/defaults", {"Cookie": f"snake-token-1={token}"})
    # Refused before the body is read, whatever its length.
    connection = server.connect(b"POST /api/segment HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                b"Content-Length: 999999999\r\n\r\n")
    with connection:
        assert read_answer(connection)[0] == 403


def test_the_token_is_taken_in_the_url_a_cookie_or_a_header(server):
    token, cookie = server.token, f"snake-token-{server.port}"
    for path, headers in [(f"/api/defaults?token={token}", None),
                          ("/api/defaults", {"Authorization": f"Bearer {token}"}),
                          ("/api/defaults", {"Cookie": f"other=1; {cookie}={token}"})]:
        assert server.request("GET", path, headers=headers).status == 200, (path, headers)
    # The page opened with the token gets the cookie and is sent on without the token.
    opened = server.request("GET", f"/?token={token}")
    assert (opened.status, opened.headers["Location"]) == (303, "/")
    assert opened.headers["Set-Cookie"] == \
        f"{cookie}={token}; Path=/; HttpOnly; SameSite=Strict"
    page = server.request("GET", "/", headers={"Cookie": f"{cookie}={token}"})
    assert page.status == 200 and b"<canvas" in page.body


def test_no_log_line_holds_the_token(server):
    token = server.token
    for path in (f"/?token={token}", f"/api/nothing?token={token}", f"/api/defaults?token={token}",
                 f"/api/defaults?token={token[:-1]}"):
        server.request("GET", path)
    # A malformed request line, which the log quotes whole.
    connection = server.connect(f"GET /?token={token} and more HTTP/1.1\r\n\r\n".encode())
    with connection:
        assert read_answer(connection)[0] == 400
    log = server.log.read_text()
    assert "GET /api/defaults?… HTTP/1.1" in log and "refused with 400: the request is malformed" in log
    assert token not in log and token[:-1] not in log


@pytest.fixture(scope="module", params=[[], ["--token"], ["--host", "0.0.0.0"]],
                ids=["loopback", "loopback with --token", "every address"])
def any_server(request, tmp_path_factory):
    with running_server(tmp_path_factory.mktemp("origins"), options=request.param) as running:
        yield running


# (case, headers of a request from somewhere, method, path, whether it is answered);
# PORT stands for the server's port.
FROM_ELSEWHERE = [
    ("a program, which sends no Origin", {}, "POST", "/api/cancel", True),
    ("the page itself", {"Origin": "http://127.0.0.1:PORT", "Sec-Fetch-Site": "same-origin"},
     "POST", "/api/cancel", True),
    ("the page opened as localhost", {"Host": "localhost:PORT", "Origin": "http://localhost:PORT"},
     "POST", "/api/cancel", True),
    ("the page opened from a link on another site",
     {"Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "navigate"}, "GET", "/", True),
    ("a page of another origin", {"Origin": "http://evil.example"}, "POST", "/api/cancel", False),
    ("a page of this host on another port", {"Origin": "http://127.0.0.1:1"}, "POST",
     "/api/cancel", False),
    ("a page of no origin (a sandbox, a file)", {"Origin": "null"}, "POST", "/api/cancel", False),
    ("another origin's https page", {"Origin": "https://127.0.0.1:PORT"}, "POST", "/api/cancel",
     False),
    ("a cross-site fetch in no-cors mode", {"Sec-Fetch-Site": "cross-site",
                                            "Sec-Fetch-Mode": "no-cors"}, "GET", "/api/sample",
     False),
    ("a same-site page on another port", {"Sec-Fetch-Site": "same-site", "Sec-Fetch-Mode": "cors"},
     "GET", "/api/defaults", False),
    ("a form of another site", {"Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "navigate"},
     "POST", "/api/cancel", False),
    ("DNS rebinding: a name of another site", {"Host": "rebind.evil.example:PORT",
                                               "Origin": "http://rebind.evil.example:PORT"},
     "POST", "/api/cancel", False),
    ("another name in the Host alone", {"Host": "rebind.evil.example:PORT"}, "GET", "/", False),
    ("a malformed Host", {"Host": "127.0.0.1:x"}, "GET", "/api/defaults", False),
]


@pytest.mark.parametrize("case, headers, method, path, answered", FROM_ELSEWHERE,
                         ids=[case[0] for case in FROM_ELSEWHERE])
def test_only_the_page_of_the_server_talks_to_it(any_server, case, headers, method, path,
                                                  answered):
    headers = {name: value.replace("PORT", str(any_server.port)) for name, value in headers.items()}
    if any_server.token:
        headers["Authorization"] = f"Bearer {any_server.token}"
    answer = any_server.request(method, path, b'{"id": "x"}' if method == "POST" else None,
                                headers)
    if answered:
        assert answer.status == 200, answer.body[:300]
    else:
        assert answer.status == 403, answer.body[:300]
        assert "does not answer to the name" in answer.json()["error"] or \
            "its own page only" in answer.json()["error"]


def test_a_host_of_another_machine_is_refused_on_loopback_alone(any_server):
    headers = {"Host": f"192.0.2.7:{any_server.port}"}
    if any_server.token:
        headers["Authorization"] = f"Bearer {any_server.token}"
    answer = any_server.request("GET", "/api/defaults", headers=headers)
    beyond_loopback = "0.0.0.0" in any_server.process.args
    assert answer.status == (200 if beyond_loopback else 403), answer.body[:300]
