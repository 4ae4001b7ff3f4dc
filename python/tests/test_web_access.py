"""The access token of python3 -m snake serve: made at start and asked of every request
when the server listens beyond this machine (or on loopback with --token)."""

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
    connection = server.connect(b"POST /api/segment HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n")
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
    assert "GET /api/defaults?… HTTP/1.1" in log and "Bad request syntax ('GET /?…" in log
    assert token not in log and token[:-1] not in log
