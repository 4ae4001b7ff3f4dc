"""The interactive page: python3 -m snake serve.

A local HTTP server (Python's http.server) serves a page from static/ on which a
person opens an image, clicks the seed polygon around an object and sees the
contour. The server decodes uploads and runs the library in a small pool of worker
processes (server.py); jobs.py is what those workers do.
"""
