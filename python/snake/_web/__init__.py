"""The interactive page: python3 -m snake serve.

A local HTTP server (aiohttp) serves a page from static/ on which a person opens an
image, clicks a seed polygon around each object and watches the contour evolve. The
server's event loop reads the requests and writes the answers (server.py, with
connections.py for slow, half-closed and gone clients); their work runs on a fixed
pool of worker threads (workers.py, jobs.py): decoding uploads and running the
library, streaming the evolution (streaming.py), trying a grid of settings
(sweeping.py) and drawing the polygons and label images of the page's objects
(annotations.py), within its limits of time, size and number (limits.py). Only the
server's own page may talk to it, and beyond loopback only with its access token
(access.py).
"""
