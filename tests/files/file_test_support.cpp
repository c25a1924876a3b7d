/*
 * Gives each test a scratch directory and the means to check written files independently of the
 * code under test. The external readers quote their paths with Quote, pass a command line to Run
 * and parse the text it captures. Pillow's pixels travel through a side file, while their mode and
 * size come back as text. PPM files are read and written here directly, on top of ReadFile and
 * WriteFile.
 */
#include "file_test_support.h"

#include "support/process.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace filetest {

void FileTest::SetUp() {
  namespace fs = std::filesystem;
  const fs::path base = ::testing::TempDir();
  std::random_device random;
  // create_directory returns false for a name that already exists, so a leftover directory is
  // never adopted; the loop draws another number instead, up to 100 times.
  for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
    const fs::path candidate = base / ("varnel_files_" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) dir_ = candidate.generic_string();
  }
  ASSERT_FALSE(dir_.empty()) << "cannot create a scratch directory under " << base;
}

void FileTest::TearDown() {
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

int64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote
      // added and the string reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

int Run(const std::string& command, std::string* output) {
  // Standard error joins standard output, so a failing tool's message ends up in the text that
  // callers parse or print.
  return testsupport::RunShell(command + " 2>&1", output);
}

bool HaveTool(const std::string& name) { return testsupport::HaveTool(name); }

std::map<std::string, std::string> ProbeVideo(const std::string& path) {
  std::string output;
  EXPECT_EQ(Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                "stream=codec_type,codec_name,width,height,r_frame_rate,nb_frames,nb_read_frames,pix_fmt "
                "-of default=noprint_wrappers=1 " +
                    Quote(path),
                &output),
            0)
      << output;
  std::map<std::string, std::string> fields;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    // Splits at the first equals sign: width=640 is stored as "640" under "width". Non-empty lines
    // without one are gathered under "errors".
    if (eq != std::string::npos) {
      fields[line.substr(0, eq)] = line.substr(eq + 1);
    } else if (!line.empty()) {
      fields["errors"] += line + "\n";
    }
  }
  return fields;
}

const std::string& PythonWithPillow() {
  // The search runs once per process and its result is kept, even when it is empty. Trying the
  // import rejects an interpreter that exists but lacks Pillow.
  static const std::string found = [] {
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
      if (Run(std::string(candidate) + " -c 'import PIL.Image' >/dev/null") == 0) return std::string(candidate);
    }
    return std::string();
  }();
  return found;
}

bool LoadWithPillow(const std::string& path, PillowImage* image) {
  static const char kScript[] =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "im.load()\n"
      "open(sys.argv[2], 'wb').write(im.tobytes())\n"
      "print(im.mode, im.size[0], im.size[1])\n";
  const std::string raw = path + ".pillow";
  std::string output;
  const int status = Run(PythonWithPillow() + " -c " + Quote(kScript) + " " + Quote(path) + " " + Quote(raw), &output);
  if (status != 0) {
    ADD_FAILURE() << "Pillow cannot read " << path << ":\n" << output;
    return false;
  }
  std::istringstream fields(output);
  // The script prints one line such as "RGB 200 120", which splits into these three fields.
  fields >> image->mode >> image->width >> image->height;
  image->bytes = ReadFile(raw);
  std::remove(raw.c_str());
  return true;
}

bool ReadPpm(const std::string& path, Ppm* image) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  // "P6", width, height, maxval, each separated by white space, then one
  // white-space byte before the samples.
  std::size_t at = 0;
  // Skips leading white space and stops at the white space after the word without consuming it; at
  // the end of the data it returns an empty word.
  auto token = [&]() -> std::string {
    while (at < bytes.size() && std::isspace(bytes[at])) ++at;
    std::string word;
    while (at < bytes.size() && !std::isspace(bytes[at])) word += static_cast<char>(bytes[at++]);
    return word;
  };
  if (token() != "P6") return false;
  image->width = std::stoi(token());
  image->height = std::stoi(token());
  if (token() != "255") return false;
  // Steps over exactly one byte. Another white-space skip would also swallow leading samples whose
  // value happens to be white space, such as 10 or 32.
  ++at;
  const std::size_t size = static_cast<std::size_t>(image->width) * image->height * 3;
  // A 64 by 48 image needs 9216 sample bytes; a shorter file is refused, and bytes after the
  // samples are ignored.
  if (bytes.size() < at + size) return false;
  image->rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  return true;
}

void WritePpm(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), rgb.begin(), rgb.end());
  WriteFile(path, bytes);
}

// Restores descriptor 2 when a test leaves early; after an explicit Take() this call does nothing.
StderrCapture::~StderrCapture() { Take(); }

}  // namespace filetest
