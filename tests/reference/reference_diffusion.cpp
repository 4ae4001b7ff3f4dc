#include "reference_stages.h"

#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

// Eight-neighbour stencil: where the +1 of each 3 x 3 difference kernel sits (row,
// column; the -1 is at the centre) and the weight of its flux. Diagonal neighbours
// lie sqrt(2) away, so their weight is 1 / (sqrt(2) * sqrt(2)).
struct Direction {
  int row, col;
  double weight;
};
const double kDiagonalWeight = 1.0 / (std::sqrt(2.0) * std::sqrt(2.0));
const std::array<Direction, 8> kDirections = {{
    {0, 1, 1.0},              // N
    {2, 1, 1.0},              // S
    {1, 2, 1.0},              // E
    {1, 0, 1.0},              // W
    {0, 2, kDiagonalWeight},  // NE
    {0, 0, kDiagonalWeight},  // NW
    {2, 2, kDiagonalWeight},  // SE
    {2, 0, kDiagonalWeight},  // SW
}};
enum { N, S, E, W, NE, NW, SE, SW };
// The fluxes are summed in this order; float addition is not associative.
const std::array<int, 8> kFluxSumOrder = {N, S, E, W, SE, SW, NE, NW};

// Pass n runs while K * n^(-1/3) >= K / 2, which for K > 0 is exactly eight passes.
// For K = 0 (one grey level) the test never fails and every pass is the identity,
// so the same eight bound the work.
const int kMaxPasses = 8;
bool passRuns(double conduction, int pass) {
  return pass <= kMaxPasses &&
         conduction * std::pow(static_cast<double>(pass), -0.3333333333333333) >=
             conduction * 0.5;
}

double meanGradientMagnitude(const cv::Mat& source) {
  const cv::Mat edgeMap = referenceGradientMagnitudeMap(source);
  double sum = 0.0;
  for (int y = 0; y < edgeMap.rows; ++y) {
    const float* row = edgeMap.ptr<float>(y);
    for (int x = 0; x < edgeMap.cols; ++x) sum += row[x];
  }
  return std::abs(sum / (static_cast<double>(edgeMap.rows) * edgeMap.cols));
}

// Every field one pass needs, made once so that a pass allocates nothing. The eight
// directions are taken one after another, in the order their fluxes are summed, so
// that one set of working fields serves them all: the memory of a pass stays a few
// image-sized fields instead of growing with the number of directions.
struct DiffusionFields {
  DiffusionFields(cv::Size size, double conduction, double timeStep)
      : conductionField(size, CV_32FC1, cv::Scalar(conduction)),
        ones(size, CV_32FC1, cv::Scalar(1.0)),
        timeStepField(size, CV_32FC1, cv::Scalar(timeStep)),
        diagonalWeights(size, CV_32FC1, cv::Scalar(kDiagonalWeight)),
        difference(size, CV_32FC1),
        quotient(size, CV_32FC1),
        scratch(size, CV_32FC1),
        conductance(size, CV_32FC1),
        flux(size, CV_32FC1),
        fluxSum(size, CV_32FC1) {
    for (size_t i = 0; i < kDirections.size(); ++i) {
      kernels[i] = cv::Mat::zeros(3, 3, CV_32FC1);
      kernels[i].at<float>(1, 1) = -1.0f;
      kernels[i].at<float>(kDirections[i].row, kDirections[i].col) = 1.0f;
      weights[i] = kDirections[i].weight == 1.0 ? ones : diagonalWeights;  // shared data
    }
  }
  cv::Mat conductionField, ones, timeStepField, diagonalWeights;
  cv::Mat difference, quotient, scratch, conductance, flux, fluxSum;
  std::array<cv::Mat, 8> kernels, weights;
};

// The flux of one direction, c(d) * d * weight, into `out`.
void directionFlux(const cv::Mat& intensity, size_t i, bool zeroConduction, DiffusionFields& f,
                   cv::Mat& out) {
  cv::filter2D(intensity, f.difference, CV_32F, f.kernels[i], cv::Point(-1, -1), 0.0,
               cv::BORDER_REPLICATE);
  // c = 1 / ((d / K)^2 + 1), with d / K = 0 where K is 0.
  if (zeroConduction) {
    f.quotient.setTo(cv::Scalar(0.0));
  } else {
    cv::divide(f.difference, f.conductionField, f.quotient);
  }
  cv::pow(f.quotient, 2.0, f.quotient);
  cv::add(f.quotient, f.ones, f.scratch);
  cv::divide(f.ones, f.scratch, f.conductance);
  cv::multiply(f.conductance, f.difference, f.scratch);
  cv::multiply(f.scratch, f.weights[i], out);
}

void diffusionPass(cv::Mat& intensity, bool zeroConduction, DiffusionFields& f) {
  directionFlux(intensity, kFluxSumOrder[0], zeroConduction, f, f.fluxSum);
  for (size_t k = 1; k < kFluxSumOrder.size(); ++k) {
    directionFlux(intensity, kFluxSumOrder[k], zeroConduction, f, f.flux);
    cv::add(f.fluxSum, f.flux, f.fluxSum);
  }
  cv::multiply(f.fluxSum, f.timeStepField, f.scratch);
  cv::add(intensity, f.scratch, intensity);
}

}  // namespace

cv::Mat referenceDiffusedIntensity(const cv::Mat& source, double timeStep) {
  const double conduction = meanGradientMagnitude(source);
  cv::Mat intensity;
  source.convertTo(intensity, CV_32F);
  DiffusionFields fields(source.size(), conduction, timeStep);
  for (int pass = 1; passRuns(conduction, pass); ++pass) {
    diffusionPass(intensity, conduction == 0.0, fields);
  }
  return intensity;
}

cv::Mat referenceDiffuseImage(const cv::Mat& source, double timeStep) {
  cv::Mat smoothed;
  referenceDiffusedIntensity(source, timeStep).convertTo(smoothed, CV_8U);
  return smoothed;
}
