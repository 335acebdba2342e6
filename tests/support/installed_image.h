// What an installation of the sample leaves in an image, as mtools sees it:
// the package's files in KOLM-DAT with their bytes, their lengths and the
// stamp of their source (14 May 1996, 12:00), the working directories
// ERGEBNIS and SPEKTRUM, and in SPEKTRUM the spectra unpacked from the
// archive, with the stamps the archive gives them (the same), and not the
// batch file that unpacked them.
//
//   test::ExpectSampleInstalled(test::ImageOnDisk(path, offset));
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/written_images.h"
#include "tools/sample_distribution.h"

namespace kolm::test {

// The eight files of the package: the sample without its archive.
inline std::vector<sample::SampleFile> SamplePackageFiles() {
  std::vector<sample::SampleFile> files = sample::SampleFiles();
  std::erase_if(files, [](const sample::SampleFile& f) { return f.name == "KOLM-SPR.EXE"; });
  return files;
}

// The line mdir gives a file of `bytes` bytes of the sample's stamp:
// "KOLM-DAT EXE    283648 1996-05-14  12:00".
inline std::string SampleListingLine(const std::string& name, std::size_t bytes) {
  const std::size_t dot = name.find('.');
  std::string line = name.substr(0, dot);
  line.resize(9, ' ');
  if (dot != std::string::npos) line += name.substr(dot + 1);
  line.resize(12, ' ');
  const std::string size = std::to_string(bytes);
  return line + std::string(10 - std::min<std::size_t>(size.size(), 10), ' ') + size +
         " 1996-05-14  12:00";
}

// Each file in `directory` ("KOLM-DAT") of the image with its bytes, its
// length and the sample's stamp.
inline void ExpectSampleFiles(const ImageOnDisk& image, const std::string& directory,
                              const std::vector<sample::SampleFile>& files) {
  const std::string listing = image.Mtools("mdir", {"-a", "::" + directory});
  for (const sample::SampleFile& f : files) {
    EXPECT_TRUE(image.Mtools("mtype", {"::" + directory + "/" + f.name}) == f.bytes) << f.name;
    const std::string line = SampleListingLine(f.name, f.bytes.size());
    EXPECT_NE(listing.find(line), std::string::npos) << line << " not in\n" << listing;
  }
}

// The spectra of the sample's archive, as files.
inline std::vector<sample::SampleFile> SampleSpectra() {
  std::vector<sample::SampleFile> spectra;
  for (const sample::Member& m : sample::SpectraMembers()) spectra.push_back({m.name, m.data});
  return spectra;
}

inline void ExpectSampleInstalled(const ImageOnDisk& image) {
  ExpectSampleFiles(image, "KOLM-DAT", SamplePackageFiles());
  const std::string listing = image.Mtools("mdir", {"-a", "::KOLM-DAT"});
  for (const char* directory : {"ERGEBNIS     <DIR>", "SPEKTRUM     <DIR>"})
    EXPECT_NE(listing.find(directory), std::string::npos) << directory << " not in\n" << listing;
  ExpectSampleFiles(image, "KOLM-DAT/SPEKTRUM", SampleSpectra());
  const std::string spectra = image.Mtools("mdir", {"-a", "-b", "::KOLM-DAT/SPEKTRUM"});
  EXPECT_EQ(spectra.find("INST-SPR"), std::string::npos) << spectra;
}

}  // namespace kolm::test
