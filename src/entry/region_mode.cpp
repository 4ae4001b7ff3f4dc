#include "entry/region_mode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "contour/contour.h"
#include "entry/pipeline.h"
#include "regions/region_force.h"

namespace {

// The choices below were measured on the quality benchmark's photographs
// (python/benchmarks/quality.py); docs/quality.md gives the figures.

// The pressure where a pixel is surely object (+) or surely background (-): strong
// enough to carry the contour through a texture's edges, which the classic balloon
// pressure (-0.3) against an edge weight of 0.8 cannot.
const double kStrength = 1.0;
// Tension and bending 1.5 times the region mask's and the edge force at half of it:
// the statistics decide where the contour goes, the edges hold it on the boundary,
// and a stiffer contour does not follow every grain of a texture.
const double kTension = 1.5;
const double kEdgeWeight = 0.5;
// Those weights hold for points 2 px apart. The snake's tension on a point grows with
// the square of the distance between points (bending with its fourth power), so they
// are scaled by it: a coarser spacing would otherwise let the tension outweigh the
// region force on a small object and collapse it, a finer one leave it slack.
const double kSpacingOfWeights = 2.0;
// The object's statistics come from the pixels at least half as deep inside the seed
// polygon as its deepest: around the object's middle, so a halo or a neighbour near
// the seeds does not count as object.
const double kCoreDepth = 0.5;
// The background's from a band outside the seeds, a tenth of their box's larger side
// wide (at least 4 px).
const double kBandShare = 0.1;
const double kLeastBand = 4.0;
// A feature value that neither the core nor the band shows much of speaks for the
// background: the contour passes a halo rather than stopping on it.
const double kUnknownShare = 0.3;
// Every this many steps the object's statistics are taken again from the contour's
// inside, and the background's from the band and the part of the seeds it has left.
const int kReestimateEvery = 20;
// At most this many crossings are cut from one step's contour.
const int kMostLoopCuts = 50;


// What the region force knows of one segmentation: the window around the seeds that
// holds everything it counts, the seeds' inside and the band around them, and the
// current log ratios of both features.
class RegionPull {
 public:
  RegionPull(const RegionFeatures& features, const cv::Mat& startContour, cv::Size imageSize) {
    const cv::Rect box = contourBox(startContour);
    const double band = std::max(kLeastBand, kBandShare * std::max(box.width, box.height));
    window_ = grownWithin(box, static_cast<int>(band) + 2, imageSize);
    level_ = features.level(window_);
    grain_ = features.grain(window_);
    seedInside_ = contourInside(startContour, window_);
    seedBand_ = (distanceToClear(~seedInside_, true) <= band) & ~seedInside_;
    const cv::Mat depth = distanceToClear(seedInside_, false);
    double deepest = 0.0;
    cv::minMaxLoc(depth, nullptr, &deepest);
    estimate(depth >= kCoreDepth * deepest, seedBand_);
  }

  // Between -1 (surely background) and +1 (surely object) at one pixel of the image;
  // -1 outside the seeds, which enclose the object.
  double at(cv::Point pixel) const {
    const cv::Point p = pixel - window_.tl();
    if (!window_.contains(pixel) || seedInside_.at<uchar>(p) == 0) return -1.0;
    const double sum = levelRatios_[level_.at<uchar>(p)] + grainRatios_[grain_.at<uchar>(p)];
    return std::clamp(sum, -1.0, 1.0);
  }

  void reestimate(const cv::Mat& contour) {
    const cv::Mat inside = contourInside(contour, window_);
    estimate(inside, seedBand_ | (seedInside_ & ~inside));
  }

 private:
  void estimate(const cv::Mat& object, const cv::Mat& background) {
    levelRatios_ = featureRatios(level_, object, background, kUnknownShare);
    grainRatios_ = featureRatios(grain_, object, background, kUnknownShare);
  }

  cv::Rect window_;
  cv::Mat level_, grain_, seedInside_, seedBand_;
  std::array<float, kFeatureValues> levelRatios_{}, grainRatios_{};
};

// The mean distance between neighbouring points of a closed contour, to 1/8 px (at
// least 1/4 px): the same weights, and so the same snake matrix, for the sub-iterations
// of a step, whose matrix the solvers then reuse.
double meanSide(const cv::Mat& xs, const cv::Mat& ys) {
  const float* x = xs.ptr<float>();
  const float* y = ys.ptr<float>();
  const int n = xs.rows;
  double length = 0.0;
  for (int i = 0; i < n; ++i) {
    const int next = i + 1 == n ? 0 : i + 1;
    length += std::hypot(x[next] - x[i], y[next] - y[i]);
  }
  return std::max(0.25, std::round(8.0 * length / std::max(1, n)) / 8.0);
}

}  // namespace

void applyRegionForce(const PreparedImage& prepared, const SeedContour& seeds,
                      WeightReader& weights, EvolutionSettings& evolution) {
  const cv::Size size = prepared.image.size();
  auto pull = std::make_shared<RegionPull>(prepared.regionFeatures(), seeds.startContour, size);
  const double outward = -seeds.orientation * kStrength;  // signed as the pressure map is
  weights = [pull, cues = std::move(weights), outward, size](const cv::Mat& xs, const cv::Mat& ys,
                                                             PointWeights& w) {
    cues(xs, ys, w);
    const float* x = xs.ptr<float>();
    const float* y = ys.ptr<float>();
    const double resampling = std::pow(kSpacingOfWeights / meanSide(xs, ys), 2.0);
    const double tension = kTension * resampling, bending = kTension * resampling * resampling;
    for (int i = 0; i < xs.rows; ++i) {
      w.pressure[i] = static_cast<float>(outward * pull->at(pixelUnder(x[i], y[i], size)));
      w.alpha[i] = static_cast<float>(w.alpha[i] * tension);
      w.beta[i] = static_cast<float>(w.beta[i] * bending);
      w.kappa[i] = static_cast<float>(w.kappa[i] * kEdgeWeight);
    }
  };
  evolution.onStep = [pull, next = std::move(evolution.onStep)](int step, const cv::Mat& contour) {
    if (step % kReestimateEvery == 0) pull->reestimate(contour);
    return next && next(step, contour);
  };
  evolution.repair = [](const cv::Mat& contour) { return withoutLoops(contour, kMostLoopCuts); };
}
