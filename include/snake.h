/*
 * libsnake: outline one object in a grey-level image with an active contour.
 *
 * The library exports three functions: mainSnake, the reference behaviour;
 * mainSnakeWithOptions, the same pipeline with a faster solver, no pause, quiet
 * output, a step callback and a report; and snakeBuildInfo, what it runs on. A call
 * smooths the image, builds an edge map and a mask of locally strong edges and
 * corners, turns the caller's seed polygon into a contour and evolves it towards the
 * object's boundary, then draws the final closed contour into the caller's result
 * buffer. The call keeps no state, starts no threads of its own, reads no
 * configuration and writes no files.
 *
 * This header compiles as C (C99 and later) and as C++.
 */
#ifndef SNAKE_H
#define SNAKE_H

#include <stddef.h>
#include <stdint.h>

/*
 * The library's version. The build takes its project version from these three
 * lines, so the header, the file name libsnake.so.MAJOR.MINOR.PATCH and what
 * snake-cli --version reports always agree.
 */
#define SNAKE_VERSION_MAJOR 0
#define SNAKE_VERSION_MINOR 1
#define SNAKE_VERSION_PATCH 0

/*
 * SNAKE_API marks the entry points: exported while the library itself is built (its
 * build defines SNAKE_BUILDING_LIBRARY), imported from the DLL by a Windows host, and
 * nothing for any other host.
 */
#if defined(SNAKE_BUILDING_LIBRARY)
#if defined(_WIN32)
#define SNAKE_API __declspec(dllexport)
#else
#define SNAKE_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define SNAKE_API __declspec(dllimport)
#else
#define SNAKE_API
#endif

/*
 * Longest seed polygon accepted, in pixels: the sum of the lengths of its sides,
 * the closing side from the last seed back to the first included. A longer polygon
 * would need memory out of proportion to any image (seeds near the limits of a
 * 32-bit integer); the call is refused (SNAKE_REFUSAL_SEED_PERIMETER).
 */
#define SNAKE_MAX_SEED_PERIMETER 1048576.0

/*
 * Most points the start contour may have on the SVD solver (mainSnake): roughly the
 * seed polygon's perimeter divided by spacing. Every step of that solver inverts a
 * dense square matrix with one row per contour point, so its memory grows with the
 * square of this count and its time with the cube. A longer start contour is refused
 * (SNAKE_REFUSAL_CONTOUR_POINTS); choose a larger spacing for very large objects.
 */
#define SNAKE_MAX_CONTOUR_POINTS 1000

/*
 * Most points the start contour may have on the banded solver. Its memory grows
 * linearly, about 300 bytes per point at the largest contour the evolution lets it
 * reach (five times its start), so a call stays well under 1 GiB beside the image
 * fields. A longer start contour is refused (SNAKE_REFUSAL_CONTOUR_POINTS).
 */
#define SNAKE_MAX_BANDED_CONTOUR_POINTS 200000

/*
 * Most points a final contour can have (SnakeReport.pointCount): five times the
 * largest start contour, the size at which the evolution stops a growing contour.
 */
#define SNAKE_MAX_REPORT_POINTS (5 * SNAKE_MAX_BANDED_CONTOUR_POINTS)

/*
 * Most pixels an image may have (rows * cols): the image library indexes its
 * matrices with 32-bit integers.
 */
#define SNAKE_MAX_PIXELS 2147483647LL

/* The solver of the snake's linear system (SnakeOptions.solver). */
#define SNAKE_SOLVER_SVD 0    /* the dense SVD inverse in single precision, as mainSnake */
#define SNAKE_SOLVER_BANDED 1 /* a direct banded solve in double precision, linear time */

/* Why the evolution ended (SnakeReport.stop). */
#define SNAKE_STOP_SETTLED 0    /* the number of contour points settled */
#define SNAKE_STOP_STEP_LIMIT 1 /* 200 steps were taken */
#define SNAKE_STOP_EXCEEDED 2   /* the contour grew too large ("exceeded ...") */
#define SNAKE_STOP_COLLAPSED 3  /* the contour shrank to ten points or fewer */
#define SNAKE_STOP_CANCELLED 4  /* the step callback asked to stop */
#define SNAKE_STOP_REFUSED 5    /* input outside the limits; SnakeReport.refusal says which */
#define SNAKE_STOP_FAILED 6     /* the call could not finish (out of memory); result zeroed */

/* Which limit refused a call (SnakeReport.refusal), checked in this order. */
#define SNAKE_REFUSAL_NONE 0
#define SNAKE_REFUSAL_OPTIONS 1          /* options->structSize too small, or an unknown solver */
#define SNAKE_REFUSAL_NULL_POINTER 2     /* image, seeds or result is NULL */
#define SNAKE_REFUSAL_IMAGE_SIZE 3       /* rows or cols below 1, or more than SNAKE_MAX_PIXELS */
#define SNAKE_REFUSAL_SEED_COUNT 4       /* seedCount below 2 */
#define SNAKE_REFUSAL_EQUAL_FIRST_SEEDS 5 /* the first two seeds are the same point */
#define SNAKE_REFUSAL_SPACING 6          /* spacing below 1 */
#define SNAKE_REFUSAL_PRESSURE 7         /* pressure not finite, or beyond the float range */
#define SNAKE_REFUSAL_SEED_PERIMETER 8   /* perimeter above SNAKE_MAX_SEED_PERIMETER */
#define SNAKE_REFUSAL_CONTOUR_TOO_SHORT 9 /* the polygon is too short to keep one contour point */
#define SNAKE_REFUSAL_CONTOUR_POINTS 10  /* start contour above the solver's point limit */

#ifdef __cplusplus
extern "C" {
#endif

/*
 * mainSnake: segment the object enclosed by a seed polygon.
 *
 * image     rows * cols grey values, column-major: pixel (x, y), x the column
 *           (0 .. cols-1) and y the row (0 .. rows-1), is image[x * rows + y].
 *           Only the low 8 bits of each value are used (300 reads as 44, -1 as 255).
 *           Read only.
 * rows      image height in pixels, at least 1.
 * cols      image width in pixels, at least 1. rows * cols is at most
 *           SNAKE_MAX_PIXELS.
 * seeds     seedCount (x, y) pairs, x the column and y the row, in the order in
 *           which the user placed them: seeds[2*i] is x and seeds[2*i+1] is y of seed
 *           i. The polygon is closed (the last seed joins the first). Seeds may lie
 *           outside the image; the contour is moved into it. Read only.
 * seedCount number of seeds, at least 2, and the first two seeds must differ. In
 *           practice give at least three distinct points around the object. The
 *           polygon's perimeter is at most SNAKE_MAX_SEED_PERIMETER, and the start
 *           contour (about the perimeter over spacing) has at most
 *           SNAKE_MAX_CONTOUR_POINTS points (SNAKE_MAX_BANDED_CONTOUR_POINTS on the
 *           banded solver of mainSnakeWithOptions).
 * result    the caller's buffer of rows * cols * 3 values, written: pixel (x, y)
 *           owns result[(x * rows + y) * 3 + 0 .. 2]. After the call every value is
 *           0 except the third value of each pixel on the final contour, which is
 *           255. The buffer is not kept after the call.
 * spacing   distance in pixels between the points of the contour, at least 1.
 *           Smaller values follow the boundary more closely at a higher cost.
 * pressure  balloon pressure, finite and at most FLT_MAX in magnitude (beyond, the
 *           float pressure map would hold infinities): a positive value pushes the
 *           contour outward, a negative one pulls it inward, whichever way the
 *           seeds run. Around strong edges and corners the library uses a small
 *           fixed pressure instead.
 *
 * Standard output receives the line "a1" at the start of every call and at most one
 * more line, "exceeded 5*initialSnakePoints" when the contour grew too large or
 * "the contour collapsed to itself" when it shrank to ten points or fewer. Which
 * contour is drawn then:
 *   - grown too large: the contour of the step that grew it; but when the contour,
 *     resampled for the next step, already has more points than the solver's start
 *     limit (SNAKE_MAX_CONTOUR_POINTS, or SNAKE_MAX_BANDED_CONTOUR_POINTS on the
 *     banded solver) as well as more than the growth limit, that step is not taken
 *     and the contour of the step before is drawn (the start contour if there was
 *     none);
 *   - collapsed: the contour of the step that shrank it; but a contour resampled to
 *     fewer than five points cannot be stepped, and the contour before it is drawn.
 *
 * Input outside the limits above (a null pointer, rows or cols below 1, too many
 * pixels, seedCount below 2, equal first two seeds, spacing below 1, a pressure that
 * is not finite or whose magnitude exceeds FLT_MAX, a seed polygon too long, or one
 * too short to keep a contour point, or a start contour of more than
 * SNAKE_MAX_CONTOUR_POINTS points) is not an error that mainSnake reports: the call
 * writes "a1", leaves the result zeroed (when result is not null and its size is
 * valid) and returns. Every limit is decided from the arguments before any image
 * work, so a refused call is cheap. mainSnakeWithOptions reports which limit it was.
 *
 * The function is safe to call from several threads at once on different buffers.
 * Its matrix inversions, products and banded solves run on the LAPACK and BLAS that
 * the process loaded with OpenCV, which the host chooses. OpenBLAS's serial build
 * returns wrong results when called from several threads at once, so where the
 * library finds it (looked up once per process) it lets one such call at a time in:
 * concurrent calls then give exactly the buffers of serial ones, but their
 * inversions no longer run in parallel (8 threads took about twice the wall time
 * they take on the reference LAPACK). With any other LAPACK nothing is locked. The
 * lock covers the library's own calls only; a host that calls the same serial
 * OpenBLAS from other threads meanwhile is exposed to it there as well.
 *
 * The LAPACK also sets the last bits of every inverse, and so may move single pixels
 * of the contour: the same installation gives the same buffer, another LAPACK may
 * differ in single contour pixels, and a threaded OpenBLAS gives bits that depend
 * on its thread count (OPENBLAS_NUM_THREADS).
 */
SNAKE_API void mainSnake(const int32_t* image, int32_t rows, int32_t cols,
                         const int32_t* seeds, int32_t seedCount, int32_t* result,
                         int32_t spacing, double pressure);

/*
 * mainSnakeWithOptions: mainSnake with the caller's choices and a report.
 *
 * The first eight arguments are mainSnake's, with its limits. options NULL means
 * exactly mainSnake: the same buffer bit for bit, the same lines, the pause; a new
 * host should rather start from SNAKE_OPTIONS_FAST (banded solver, no pause, quiet)
 * and read what happened from the report. report may be NULL.
 *
 * The step callback, when set, is called in the caller's thread after every snake
 * step with the step number (from 1) and that step's contour, pointCount (x, y)
 * pairs valid during the call only. A nonzero return stops the evolution there:
 * that contour is drawn and reported, stop is SNAKE_STOP_CANCELLED, and no stop line
 * is written. The callback may call the library again.
 *
 * A refused call (SNAKE_STOP_REFUSED) zeroes the result as mainSnake does and names
 * the limit in report->refusal. A report whose structSize is smaller than this
 * version's SnakeReport is not written at all and the call is refused; a larger one,
 * from a newer header, is written as far as this version goes. The same holds for
 * options, except that a refused options struct is reported (SNAKE_REFUSAL_OPTIONS).
 */
typedef int (*SnakeStepCallback)(void* userData, int32_t step, const float* points,
                                 int32_t pointCount);

typedef struct SnakeOptions {
  uint32_t structSize;      /* sizeof(SnakeOptions) */
  int32_t solver;           /* SNAKE_SOLVER_SVD or SNAKE_SOLVER_BANDED */
  int32_t pause;            /* nonzero: the region mask's 100 ms pause, as mainSnake holds it */
  int32_t quiet;            /* nonzero: nothing at all on standard output */
  SnakeStepCallback onStep; /* NULL, or called after every snake step */
  void* userData;           /* handed to onStep */
} SnakeOptions;

/* mainSnake's own settings: the SVD solver, the pause and the diagnostic lines. */
#define SNAKE_OPTIONS_DEFAULT \
  { (uint32_t)sizeof(SnakeOptions), SNAKE_SOLVER_SVD, 1, 0, NULL, NULL }
/* What a new host should use: the banded solver, no pause, quiet. */
#define SNAKE_OPTIONS_FAST \
  { (uint32_t)sizeof(SnakeOptions), SNAKE_SOLVER_BANDED, 0, 1, NULL, NULL }

typedef struct SnakeReport {
  uint32_t structSize;     /* sizeof(SnakeReport), set by the caller */
  int32_t stop;            /* SNAKE_STOP_* */
  int32_t steps;           /* snake steps taken */
  int32_t startPointCount; /* points of the start contour (0 when refused) */
  int32_t pointCount;      /* points of the final contour, always set, at most
                              SNAKE_MAX_REPORT_POINTS */
  int32_t pointCapacity;   /* set by the caller: room in points, in points */
  float* points;           /* the caller's 2 * pointCapacity floats (x, y, x, y, ...), or
                              NULL; the final contour in order, in the rotational
                              direction of the seeds, written only when pointCount
                              <= pointCapacity */
  int32_t refusal;         /* with SNAKE_STOP_REFUSED: which limit (SNAKE_REFUSAL_*) */
} SnakeReport;

SNAKE_API void mainSnakeWithOptions(const int32_t* image, int32_t rows, int32_t cols,
                                    const int32_t* seeds, int32_t seedCount, int32_t* result,
                                    int32_t spacing, double pressure,
                                    const SnakeOptions* options, SnakeReport* report);

/*
 * snakeBuildInfo: what decides the last bits of a result, as three lines without a
 * final line end:
 *
 *   libsnake MAJOR.MINOR.PATCH (the loaded library file, symbolic links resolved)
 *   OpenCV VERSION
 *   LAPACK: the LAPACK and BLAS under OpenCV, e.g. "OpenBLAS serial (OpenBLAS ...)"
 *
 * The text is NUL-terminated and belongs to the library: the caller neither frees nor
 * changes it. It is made on the first call, once per process, and the function is
 * safe to call from any thread.
 */
SNAKE_API const char* snakeBuildInfo(void);

#ifdef __cplusplus
}
#endif

#endif /* SNAKE_H */
