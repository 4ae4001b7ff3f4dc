"""The interactive page: python3 -m snake serve.

A local HTTP server (Python's http.server) serves a page from static/ on which a
person opens an image, clicks a seed polygon around each object and watches the
contour evolve. The server decodes uploads and runs the library in each request's
thread (server.py, jobs.py), streams the evolution (streaming.py), tries a grid of
settings (sweeping.py) and draws the polygons and label images of the page's objects
(annotations.py), within its limits of time, size and number (limits.py,
connections.py, workers.py), and asks for an access token when other machines can
reach it (access.py).
"""
