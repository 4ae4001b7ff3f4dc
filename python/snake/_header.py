"""The C interface of include/snake.h, written by python/tools/header_module.py:
do not edit; run that script after changing the header."""

import ctypes

VERSION_MAJOR = 0
VERSION_MINOR = 2
VERSION_PATCH = 0
VERSION_NUMBER = (VERSION_MAJOR * 10000 + VERSION_MINOR * 100 + VERSION_PATCH)
MAX_SEED_PERIMETER = 1048576.0
MAX_CONTOUR_POINTS = 1000
MAX_BANDED_CONTOUR_POINTS = 200000
MAX_REPORT_POINTS = (5 * MAX_BANDED_CONTOUR_POINTS)
MAX_PIXELS = 2147483647
SOLVER_SVD = 0
SOLVER_BANDED = 1
MODE_CLASSIC = 0
MODE_REGION = 1
STOP_SETTLED = 0
STOP_STEP_LIMIT = 1
STOP_EXCEEDED = 2
STOP_COLLAPSED = 3
STOP_CANCELLED = 4
STOP_REFUSED = 5
STOP_FAILED = 6
REFUSAL_NONE = 0
REFUSAL_OPTIONS = 1
REFUSAL_NULL_POINTER = 2
REFUSAL_IMAGE_SIZE = 3
REFUSAL_SEED_COUNT = 4
REFUSAL_EQUAL_FIRST_SEEDS = 5
REFUSAL_SPACING = 6
REFUSAL_PRESSURE = 7
REFUSAL_SEED_PERIMETER = 8
REFUSAL_CONTOUR_TOO_SHORT = 9
REFUSAL_CONTOUR_POINTS = 10
WARNING_ON_BORDER = 1
WARNING_WHOLE_IMAGE = 2
WARNING_SEEDS_OUTSIDE = 4
WARNING_NO_SEPARATION = 8
WARNING_WEAK_EDGE = 16
WARNING_AT_SEEDS = 32
FAILED = (-1)

STEP_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_float), ctypes.c_int32)


class Options(ctypes.Structure):
    """SnakeOptions."""
    _fields_ = [("structSize", ctypes.c_uint32),
                ("solver", ctypes.c_int32),
                ("pause", ctypes.c_int32),
                ("quiet", ctypes.c_int32),
                ("onStep", STEP_CALLBACK),
                ("userData", ctypes.c_void_p),
                ("mode", ctypes.c_int32)]


class Report(ctypes.Structure):
    """SnakeReport."""
    _fields_ = [("structSize", ctypes.c_uint32),
                ("stop", ctypes.c_int32),
                ("steps", ctypes.c_int32),
                ("startPointCount", ctypes.c_int32),
                ("pointCount", ctypes.c_int32),
                ("pointCapacity", ctypes.c_int32),
                ("points", ctypes.POINTER(ctypes.c_float)),
                ("refusal", ctypes.c_int32),
                ("edgeStrength", ctypes.c_double),
                ("warnings", ctypes.c_int32),
                ("separation", ctypes.c_double)]


class Check(ctypes.Structure):
    """SnakeCheck."""
    _fields_ = [("structSize", ctypes.c_uint32),
                ("refusal", ctypes.c_int32),
                ("startPointCount", ctypes.c_int32),
                ("fittingSpacing", ctypes.c_int32),
                ("message", ctypes.c_char * 256)]


# Each function's result type and argument types.
FUNCTIONS = {
    "mainSnake": (None, [ctypes.POINTER(ctypes.c_int32), ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32), ctypes.c_int32, ctypes.POINTER(ctypes.c_int32), ctypes.c_int32, ctypes.c_double]),
    "mainSnakeWithOptions": (None, [ctypes.POINTER(ctypes.c_int32), ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32), ctypes.c_int32, ctypes.POINTER(ctypes.c_int32), ctypes.c_int32, ctypes.c_double, ctypes.POINTER(Options), ctypes.POINTER(Report)]),
    "snakeBuildInfo": (ctypes.c_char_p, []),
    "snakeVersionNumber": (ctypes.c_uint32, []),
    "snakeVersionString": (ctypes.c_char_p, []),
    "snakeImageCreate": (ctypes.c_void_p, [ctypes.POINTER(ctypes.c_int32), ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(Report)]),
    "snakeImageFree": (None, [ctypes.c_void_p]),
    "snakeImageBytes": (ctypes.c_size_t, [ctypes.c_void_p]),
    "snakeImageSegment": (None, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32), ctypes.c_int32, ctypes.POINTER(ctypes.c_int32), ctypes.c_int32, ctypes.c_double, ctypes.POINTER(Options), ctypes.POINTER(Report)]),
    "snakeDrawPolygon": (ctypes.c_int32, [ctypes.POINTER(ctypes.c_float), ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_uint8), ctypes.c_uint8]),
    "snakeFillRegion": (ctypes.c_int32, [ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_uint8), ctypes.c_uint8]),
    "snakeStopName": (ctypes.c_char_p, [ctypes.c_int32]),
    "snakeStopLine": (ctypes.c_char_p, [ctypes.c_int32]),
    "snakeStopAdvice": (ctypes.c_char_p, [ctypes.c_int32]),
    "snakeRefusalName": (ctypes.c_char_p, [ctypes.c_int32]),
    "snakeWarningAdvice": (ctypes.c_char_p, [ctypes.c_int32]),
    "snakeCheckArguments": (None, [ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32), ctypes.c_int32, ctypes.c_int32, ctypes.c_double, ctypes.POINTER(Options), ctypes.POINTER(Check)]),
}
