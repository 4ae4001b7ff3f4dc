/*
 * libsnake: outline one object in a grey-level image with an active contour.
 *
 * mainSnake is the reference behaviour; mainSnakeWithOptions runs the same pipeline
 * with a faster solver, no pause, quiet output, a step callback and a report. A call
 * smooths the image, builds an edge map and a mask of locally strong edges and
 * corners, turns the caller's seed polygon into a contour and evolves it towards the
 * object's boundary, then draws the final closed contour into the caller's result
 * buffer. The call keeps no state, starts no threads of its own, reads no
 * configuration and writes no files.
 *
 * Beside them, with the prefix snake: a prepared image (snakeImageCreate), on which
 * the image work is done once and any number of segmentations follow; the library's
 * drawing and filling of a polygon; the words of its stops and refusals; a dry run of
 * its limits; its version and what it runs on.
 *
 * Structs that the caller hands in start with structSize. Every size from a struct's
 * first version up is accepted: the library reads and writes the fields that lie
 * wholly within structSize and gives the later ones their defaults, so a host built
 * against an older header keeps working, and one built against a newer header is
 * served as far as this version goes. SNAKE_*_SIZE_M_N is the size of the fields of
 * version M.N (a host passes sizeof, which may add padding).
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
#define SNAKE_VERSION_MINOR 2
#define SNAKE_VERSION_PATCH 0
/* The same as one number, MAJOR * 10000 + MINOR * 100 + PATCH (see snakeVersionNumber). */
#define SNAKE_VERSION_NUMBER \
  (SNAKE_VERSION_MAJOR * 10000 + SNAKE_VERSION_MINOR * 100 + SNAKE_VERSION_PATCH)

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

/*
 * The forces the contour evolves under (SnakeOptions.mode).
 *
 * SNAKE_MODE_CLASSIC is mainSnake's model: a balloon of the caller's pressure, the
 * edge force and the region mask's weights.
 *
 * SNAKE_MODE_REGION replaces the balloon pressure by a region force: at every contour
 * point a pressure between -1 and +1 from how much the pixel under it looks like the
 * object rather than its surroundings. The object's grey levels and texture grain are
 * counted around the middle of the seed polygon, the background's in a band outside
 * the seeds (a tenth of their box's larger side wide), and both are counted again from
 * the contour every 20 steps; levels that neither shows count for the background, so
 * the contour passes a halo. Outside the seeds the force always pulls inward. The
 * contour is stiffer (tension and bending 1.5 times) and its edge force weaker (0.3
 * times) than in the classic model, and loops it makes by crossing itself are cut
 * off after every step. It carries the contour through texture and weak edges and
 * stops it where the statistics change, and a small object does not collapse. The
 * seeds must enclose the object; the caller's pressure is checked but not used.
 */
#define SNAKE_MODE_CLASSIC 0
#define SNAKE_MODE_REGION 1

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
#define SNAKE_REFUSAL_OPTIONS 1          /* options->structSize too small, an unknown solver or mode */
#define SNAKE_REFUSAL_NULL_POINTER 2     /* image, seeds or result (or a prepared image) is NULL */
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
 * the limit in report->refusal; snakeCheckArguments says it in words. A report whose
 * structSize is below SNAKE_REPORT_SIZE_0_1 is not written at all and the call is
 * refused; options below SNAKE_OPTIONS_SIZE_0_1 are refused and reported
 * (SNAKE_REFUSAL_OPTIONS).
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
  /* Since 0.2: */
  int32_t mode;             /* SNAKE_MODE_*: SNAKE_MODE_CLASSIC (0) is mainSnake's model */
} SnakeOptions;

/* The fields of versions 0.1 and 0.2. */
#define SNAKE_OPTIONS_SIZE_0_1 (offsetof(SnakeOptions, userData) + sizeof(void*))
#define SNAKE_OPTIONS_SIZE_0_2 (offsetof(SnakeOptions, mode) + sizeof(int32_t))

/* mainSnake's own settings: the SVD solver, the pause and the diagnostic lines. */
#define SNAKE_OPTIONS_DEFAULT \
  { (uint32_t)sizeof(SnakeOptions), SNAKE_SOLVER_SVD, 1, 0, NULL, NULL, SNAKE_MODE_CLASSIC }
/* The fast path: the banded solver, no pause, quiet, mainSnake's model. Front ends
   of the library set mode to SNAKE_MODE_REGION, which outlines more objects of real
   photographs (see docs/quality.md). */
#define SNAKE_OPTIONS_FAST \
  { (uint32_t)sizeof(SnakeOptions), SNAKE_SOLVER_BANDED, 0, 1, NULL, NULL, SNAKE_MODE_CLASSIC }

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
  /* Since 0.2: */
  double edgeStrength;     /* the mean edge-map magnitude under the final contour's points,
                              read between pixels as the evolution reads its fields (0 ..
                              about 180; higher: the contour lies on stronger edges); 0
                              when refused */
  int32_t warnings;        /* SNAKE_WARNING_* bits: a contour that may be no outline even
                              though the evolution ended normally; 0 when refused */
  double separation;       /* how unlike the grey levels just inside and just outside the
                              final contour are: 1 minus the Bhattacharyya coefficient of
                              their histograms, in a ring inside and a band outside, each a
                              tenth of the contour box's larger side wide (0 .. 1; near 1
                              where it parts the object from its surroundings, near 0 where
                              it runs through one region); 0 when refused */
} SnakeReport;

/* The fields of versions 0.1 and 0.2. */
#define SNAKE_REPORT_SIZE_0_1 (offsetof(SnakeReport, refusal) + sizeof(int32_t))
#define SNAKE_REPORT_SIZE_0_2 (offsetof(SnakeReport, separation) + sizeof(double))

/*
 * What SnakeReport.warnings says of a final contour (snakeWarningAdvice words each):
 * more than half of its points lie on the image's border (it ran into the border, not
 * onto an edge); it encloses more than nine tenths of the image; more than half of
 * the seeds lie outside the image. And where the outline is doubtful: the grey levels
 * just inside and just outside it hardly differ (separation below 0.1); it lies on
 * hardly any edge (edgeStrength below 5); it stayed at the seeds (it encloses more
 * than eight tenths of what the start contour enclosed). On the quality benchmark's
 * photographs the last three flag none of the outlines of Dice 0.9 or more, and 25 of
 * the 32 poorer ones of the classic mode, all below 0.75 (the region mode's 15 poorer
 * ones, all above 0.65, they leave alone).
 */
#define SNAKE_WARNING_ON_BORDER 1
#define SNAKE_WARNING_WHOLE_IMAGE 2
#define SNAKE_WARNING_SEEDS_OUTSIDE 4
#define SNAKE_WARNING_NO_SEPARATION 8
#define SNAKE_WARNING_WEAK_EDGE 16
#define SNAKE_WARNING_AT_SEEDS 32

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

/*
 * snakeVersionNumber: the loaded library's version as SNAKE_VERSION_NUMBER gives it
 * (MAJOR * 10000 + MINOR * 100 + PATCH), which may differ from the header a host was
 * built with; snakeVersionString: the same as "MAJOR.MINOR.PATCH". The text belongs to
 * the library.
 */
SNAKE_API uint32_t snakeVersionNumber(void);
SNAKE_API const char* snakeVersionString(void);

/*
 * A prepared image: the work a call does on the image before it looks at the seeds
 * (the smoothing, the edge map and its force field, the corners and the regions of
 * strong edges, the smoothed grey levels and texture grain of the region force), done
 * once, so that a second object, a re-run or a grid of settings
 * on the same image pays only for its evolution.
 *
 * snakeImageCreate takes mainSnake's image, rows and cols with their limits and copies
 * what it needs: the caller's array is not kept. It returns NULL when the image is
 * refused (report->stop SNAKE_STOP_REFUSED, report->refusal SNAKE_REFUSAL_NULL_POINTER
 * or SNAKE_REFUSAL_IMAGE_SIZE) or the memory ran out (SNAKE_STOP_FAILED); report may be
 * NULL, and only its stop and refusal are written (its steps and counts zeroed; stop
 * SNAKE_STOP_SETTLED when the image was prepared). It writes nothing to standard
 * output.
 *
 * A prepared image holds 19 bytes a pixel, about 4.75 fields of 32-bit floats of the
 * image's size (76 MiB at 2048 x 2048), and one byte more from the first segmentation
 * in the region mode on, which makes the texture feature that only the region force
 * reads; snakeImageBytes says exactly. A segmentation on it needs memory for its
 * contour only (the region force also a few bytes a pixel of the seeds' box, and its
 * first one some float fields while it makes the feature), where a whole call also
 * makes that image work.
 *
 * A prepared image does not change once made: any number of threads may segment on
 * it at once. snakeImageFree releases it (NULL is ignored); no segmentation may be
 * running on it then.
 */
typedef struct SnakeImage SnakeImage;

SNAKE_API SnakeImage* snakeImageCreate(const int32_t* image, int32_t rows, int32_t cols,
                                       SnakeReport* report);
SNAKE_API void snakeImageFree(SnakeImage* image);
SNAKE_API size_t snakeImageBytes(const SnakeImage* image);

/*
 * snakeImageSegment: mainSnakeWithOptions on a prepared image. For the same image and
 * the same other arguments it gives exactly mainSnakeWithOptions's result buffer,
 * report and standard output (options NULL: mainSnake's, with the "a1" line and the
 * pause), on either solver.
 *
 * result may be NULL: the report alone is written (with its points when they fit).
 * Otherwise it holds rows * cols * 3 values of the prepared image's size. image NULL
 * or seeds NULL is refused with SNAKE_REFUSAL_NULL_POINTER; the seeds, spacing,
 * pressure and options have mainSnakeWithOptions's limits, checked in its order.
 */
SNAKE_API void snakeImageSegment(const SnakeImage* image, const int32_t* seeds,
                                 int32_t seedCount, int32_t* result, int32_t spacing,
                                 double pressure, const SnakeOptions* options,
                                 SnakeReport* report);

/*
 * The library's drawing, for polygons it did not make (a contour edited by hand, one
 * read from a file), so that a front end never draws on its own: an unedited final
 * contour gives exactly the pixels of the result buffer.
 *
 * mask is the caller's rows * cols bytes, row by row: pixel (x, y) is mask[y * cols +
 * x]. points are pointCount (x, y) float pairs, as SnakeReport.points holds them.
 *
 * snakeDrawPolygon sets `value` at every pixel of the closed polygon through the
 * points, each coordinate truncated toward zero, as the final contour is drawn; a side
 * with a coordinate that is not a number or lies 2^31 or more away is left out. Only
 * the pixels inside the mask are visited, so the cost follows the mask's size and the
 * number of points, whatever the coordinates.
 *
 * snakeFillRegion sets `value` at every pixel that the mask's outside cannot reach
 * through 4-connected pixels that are 0: a closed line of nonzero pixels (what
 * snakeDrawPolygon draws) and everything it encloses, the region a front end shows.
 * Its cost is linear in the mask's size; it needs a second mask's memory meanwhile.
 *
 * Both return SNAKE_REFUSAL_NONE, or without touching the mask SNAKE_REFUSAL_NULL_POINTER
 * (mask NULL, or points NULL with pointCount above 0), SNAKE_REFUSAL_IMAGE_SIZE (rows
 * or cols below 1, or more than SNAKE_MAX_PIXELS), SNAKE_REFUSAL_SEED_COUNT (pointCount
 * below 0) or SNAKE_FAILED (the memory ran out).
 */
#define SNAKE_FAILED (-1)
SNAKE_API int32_t snakeDrawPolygon(const float* points, int32_t pointCount, int32_t rows,
                                   int32_t cols, uint8_t* mask, uint8_t value);
SNAKE_API int32_t snakeFillRegion(int32_t rows, int32_t cols, uint8_t* mask, uint8_t value);

/*
 * The words of the library's codes, as front ends show them; each text belongs to the
 * library and is the same for every call.
 *
 * snakeStopName    "settled", "step limit", "exceeded", "collapsed", "cancelled",
 *                  "refused" or "failed"; "unknown" for any other value.
 * snakeStopLine    the line mainSnake writes for a stop, without its line end:
 *                  "exceeded 5*initialSnakePoints", "the contour collapsed to itself";
 *                  "" for the stops that write none.
 * snakeStopAdvice  for a stop that gave no usable outline (collapsed, exceeded,
 *                  failed), what happened and what to try, in one line; "" otherwise.
 * snakeRefusalName one line naming a limit (SNAKE_REFUSAL_*), without the arguments'
 *                  values ("spacing must be at least 1"); snakeCheckArguments gives
 *                  the line with them.
 * snakeWarningAdvice for one SNAKE_WARNING_* bit, what it means and what to try, in
 *                  one line; "" for any other value.
 */
SNAKE_API const char* snakeStopName(int32_t stop);
SNAKE_API const char* snakeStopLine(int32_t stop);
SNAKE_API const char* snakeStopAdvice(int32_t stop);
SNAKE_API const char* snakeRefusalName(int32_t refusal);
SNAKE_API const char* snakeWarningAdvice(int32_t warning);

/*
 * snakeCheckArguments: the refusal that a call with these arguments would meet, and
 * the start contour it would begin with, decided exactly as a call decides them but
 * without any image work (no image is needed, only its size): a front end asks here
 * instead of repeating the library's limits. options may be NULL (mainSnake's);
 * seeds NULL is SNAKE_REFUSAL_NULL_POINTER. check->structSize must be at least
 * SNAKE_CHECK_SIZE_0_2; a smaller check is not written.
 */
typedef struct SnakeCheck {
  uint32_t structSize;     /* sizeof(SnakeCheck), set by the caller */
  int32_t refusal;         /* SNAKE_REFUSAL_NONE, the first limit broken, or SNAKE_FAILED
                              when the memory ran out */
  int32_t startPointCount; /* points of the start contour; 0 when refused before it */
  int32_t fittingSpacing;  /* with SNAKE_REFUSAL_CONTOUR_POINTS: the smallest spacing
                              whose start contour is within the solver's limit; else 0 */
  char message[256];       /* NUL-terminated: "" when accepted, otherwise one line naming
                              the limit with the arguments' own values */
} SnakeCheck;

/* The fields of version 0.2, the first. */
#define SNAKE_CHECK_SIZE_0_2 (offsetof(SnakeCheck, message) + 256)

SNAKE_API void snakeCheckArguments(int32_t rows, int32_t cols, const int32_t* seeds,
                                   int32_t seedCount, int32_t spacing, double pressure,
                                   const SnakeOptions* options, SnakeCheck* check);

#ifdef __cplusplus
}
#endif

#endif /* SNAKE_H */
