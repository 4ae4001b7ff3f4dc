/*
 * libsnake: outline one object in a grey-level image with an active contour.
 *
 * The library exports one function, mainSnake. A call smooths the image, builds an
 * edge map and a mask of locally strong edges and corners, turns the caller's seed
 * polygon into a contour and evolves it towards the object's boundary, then draws
 * the final closed contour into the caller's result buffer. The call keeps no state,
 * starts no threads of its own, reads no configuration and writes no files.
 *
 * This header compiles as C (C99 and later) and as C++.
 */
#ifndef SNAKE_H
#define SNAKE_H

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
 * 32-bit integer); mainSnake returns early with the result zeroed instead.
 */
#define SNAKE_MAX_SEED_PERIMETER 1048576.0

/*
 * Most points the start contour may have: roughly the seed polygon's perimeter
 * divided by spacing. Every step of the evolution inverts a square matrix with one
 * row per contour point, and the contour may grow to five times its start before the
 * evolution stops it, so the memory of a call grows with the square of this count
 * and its time with the cube. A longer start contour returns early with the result
 * zeroed; choose a larger spacing for very large objects.
 */
#define SNAKE_MAX_CONTOUR_POINTS 1000

/*
 * Most pixels an image may have (rows * cols): the image library indexes its
 * matrices with 32-bit integers.
 */
#define SNAKE_MAX_PIXELS 2147483647LL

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
 *           polygon's perimeter is at most SNAKE_MAX_SEED_PERIMETER, and at most
 *           SNAKE_MAX_CONTOUR_POINTS * spacing.
 * result    the caller's buffer of rows * cols * 3 values, written: pixel (x, y)
 *           owns result[(x * rows + y) * 3 + 0 .. 2]. After the call every value is
 *           0 except the third value of each pixel on the final contour, which is
 *           255. The buffer is not kept after the call.
 * spacing   distance in pixels between the points of the contour, at least 1.
 *           Smaller values follow the boundary more closely at a higher cost.
 * pressure  balloon pressure, finite: a positive value pushes the contour outward,
 *           a negative one pulls it inward, whichever way the seeds run. Around
 *           strong edges and corners the library uses a small fixed pressure instead.
 *
 * Standard output receives the line "a1" at the start of every call and at most one
 * more line, "exceeded 5*initialSnakePoints" when the contour grew too large or
 * "the contour collapsed to itself" when it shrank to ten points or fewer; the
 * contour is drawn in either case.
 *
 * Input outside the limits above (a null pointer, rows or cols below 1, too many
 * pixels, seedCount below 2, equal first two seeds, spacing below 1, a pressure that
 * is not finite, a seed polygon too long, or one too short to keep a contour point)
 * is not an error that the library reports: the call writes "a1", leaves the
 * result zeroed (when result is not null and its size is valid) and returns.
 *
 * The function is safe to call from several threads at once on different buffers.
 * Its matrix inversions and products run on the LAPACK and BLAS that the process
 * loaded with OpenCV, which the host chooses. OpenBLAS's serial build returns wrong
 * results when called from several threads at once, so where the library finds it
 * (looked up once per process) it lets one inversion or product at a time into it:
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
