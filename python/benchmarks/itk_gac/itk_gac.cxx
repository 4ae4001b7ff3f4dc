// One geodesic active contour with ITK, shrinking from a seed polygon's mask: the ITK
// peer of python/benchmarks/quality.py, which documents the parameters.
//
//   itk_gac IMAGE.png SEEDMASK.png OUTPUT.png SIGMA PROPAGATION CURVATURE ADVECTION ITERATIONS
//
// The pipeline is ITK's own example of the filter: edge-preserving smoothing, the
// gradient magnitude at SIGMA, a sigmoid that makes it a speed (near 1 in flat areas,
// near 0 on edges), the level set started as the signed distance to the mask. The
// sigmoid's parameters come from the gradient inside the mask as ITK's guide derives
// them by hand: K1, the edge level, its 95th percentile; K2, the flat level, its median;
// alpha = (K2 - K1) / 6, beta = (K1 + K2) / 2. OUTPUT is 255 inside the final contour.

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "itkBinaryThresholdImageFilter.h"
#include "itkCurvatureAnisotropicDiffusionImageFilter.h"
#include "itkGeodesicActiveContourLevelSetImageFilter.h"
#include "itkGradientMagnitudeRecursiveGaussianImageFilter.h"
#include "itkImageFileReader.h"
#include "itkImageFileWriter.h"
#include "itkImageRegionConstIterator.h"
#include "itkSigmoidImageFilter.h"
#include "itkSignedMaurerDistanceMapImageFilter.h"

namespace {

using Field = itk::Image<float, 2>;
using Mask = itk::Image<unsigned char, 2>;

struct Parameters {
  double sigma, propagation, curvature, advection;
  unsigned iterations;
};

template <typename Image>
typename Image::Pointer read(const std::string& path) {
  auto reader = itk::ImageFileReader<Image>::New();
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput();
}

Field::Pointer smoothed(Field::Pointer image) {
  auto filter = itk::CurvatureAnisotropicDiffusionImageFilter<Field, Field>::New();
  filter->SetInput(image);
  filter->SetTimeStep(0.125);
  filter->SetNumberOfIterations(5);
  filter->SetConductanceParameter(9.0);
  filter->Update();
  return filter->GetOutput();
}

Field::Pointer gradientMagnitude(Field::Pointer image, double sigma) {
  auto filter = itk::GradientMagnitudeRecursiveGaussianImageFilter<Field, Field>::New();
  filter->SetInput(image);
  filter->SetSigma(sigma);
  filter->Update();
  return filter->GetOutput();
}

// The gradient's median and 95th percentile over the mask's pixels.
std::pair<double, double> flatAndEdgeLevels(Field::Pointer gradient, Mask::Pointer mask) {
  std::vector<float> inside;
  itk::ImageRegionConstIterator<Field> g(gradient, gradient->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<Mask> m(mask, mask->GetLargestPossibleRegion());
  for (; !g.IsAtEnd(); ++g, ++m)
    if (m.Get() != 0) inside.push_back(g.Get());
  if (inside.empty()) throw std::runtime_error("the seed mask is empty");
  auto at = [&inside](double share) {
    auto position = inside.begin() + static_cast<long>(share * (inside.size() - 1));
    std::nth_element(inside.begin(), position, inside.end());
    return static_cast<double>(*position);
  };
  return {at(0.5), at(0.95)};
}

Field::Pointer speed(Field::Pointer gradient, Mask::Pointer mask) {
  auto [flat, edge] = flatAndEdgeLevels(gradient, mask);
  auto filter = itk::SigmoidImageFilter<Field, Field>::New();
  filter->SetInput(gradient);
  filter->SetOutputMinimum(0.0);
  filter->SetOutputMaximum(1.0);
  filter->SetAlpha(std::min((flat - edge) / 6.0, -1e-3));
  filter->SetBeta((flat + edge) / 2.0);
  filter->Update();
  return filter->GetOutput();
}

Field::Pointer signedDistance(Mask::Pointer mask) {
  auto filter = itk::SignedMaurerDistanceMapImageFilter<Mask, Field>::New();
  filter->SetInput(mask);
  filter->SetInsideIsPositive(false);
  filter->SetSquaredDistance(false);
  filter->SetUseImageSpacing(true);
  filter->Update();
  return filter->GetOutput();
}

Mask::Pointer evolved(Field::Pointer start, Field::Pointer speedImage, const Parameters& p) {
  auto contour = itk::GeodesicActiveContourLevelSetImageFilter<Field, Field>::New();
  contour->SetInput(start);
  contour->SetFeatureImage(speedImage);
  contour->SetPropagationScaling(p.propagation);
  contour->SetCurvatureScaling(p.curvature);
  contour->SetAdvectionScaling(p.advection);
  contour->SetMaximumRMSError(0.01);
  contour->SetNumberOfIterations(p.iterations);
  auto inside = itk::BinaryThresholdImageFilter<Field, Mask>::New();
  inside->SetInput(contour->GetOutput());
  inside->SetLowerThreshold(itk::NumericTraits<float>::NonpositiveMin());
  inside->SetUpperThreshold(0.0);
  inside->SetInsideValue(255);
  inside->SetOutsideValue(0);
  inside->Update();
  return inside->GetOutput();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::cerr << "usage: itk_gac IMAGE SEEDMASK OUTPUT SIGMA PROPAGATION CURVATURE ADVECTION "
                 "ITERATIONS\n";
    return 2;
  }
  try {
    Parameters p{std::stod(argv[4]), std::stod(argv[5]), std::stod(argv[6]),
                 std::stod(argv[7]), static_cast<unsigned>(std::stoul(argv[8]))};
    auto image = read<Field>(argv[1]);
    auto mask = read<Mask>(argv[2]);
    auto region = evolved(signedDistance(mask),
                          speed(gradientMagnitude(smoothed(image), p.sigma), mask), p);
    auto writer = itk::ImageFileWriter<Mask>::New();
    writer->SetFileName(argv[3]);
    writer->SetInput(region);
    writer->Update();
  } catch (const std::exception& error) {
    std::cerr << "itk_gac: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
