#include "tests/voxcat/joiner_support.h"

#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "common/voice_format.h"
#include "tests/data/command_line.h"
#include "voxcat/joiner.h"
#include "voxcat/streams.h"

namespace fs = std::filesystem;

namespace voxcat::testing {

namespace {
const char* operationName(vox::DosOperation op) {
  switch (op) {
    case vox::DosOperation::Open: return "open";
    case vox::DosOperation::Create: return "create";
    case vox::DosOperation::Close: return "close";
    case vox::DosOperation::Read: return "read";
    case vox::DosOperation::Write: return "write";
  }
  return "?";
}
}  // namespace

std::string describe(const std::vector<Call>& calls) {
  std::ostringstream text;
  for (const auto& c : calls) {
    text << operationName(c.operation) << "(" << c.count << ")=" << c.result << (c.failed ? "!" : "") << " ";
  }
  return text.str();
}

JoinerRun::JoinerRun() {
  std::random_device random;
  root_ = fs::temp_directory_path() /
          ("voxcat-unit-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::create_directories(root_);
  previous_ = fs::current_path();
  fs::current_path(root_);
  begin();
}

JoinerRun::~JoinerRun() {
  vox::setDosSeam({});
  voxcat::messageStream = stdout;
  voxcat::bulkCopy = true;
  if (stream_) std::fclose(stream_);
  std::free(text_);
  fs::current_path(previous_);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void JoinerRun::write(const std::string& name, const std::string& bytes) const {
  std::ofstream(root_ / name, std::ios::binary) << bytes;
}

std::string JoinerRun::read(const std::string& name) const {
  std::ifstream file(root_ / name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void JoinerRun::inject(Fault fault) { faults_.push_back(fault); }

void JoinerRun::begin() {
  calls_.clear();
  records_.clear();
  for (int& n : seen_) n = 0;
  if (stream_) std::fclose(stream_);
  std::free(text_);
  text_ = nullptr;
  size_ = 0;
  stream_ = open_memstream(&text_, &size_);
  voxcat::messageStream = stream_;
  vox::DosSeam seam;
  seam.fault = [this](vox::DosOperation op, std::uint16_t, std::uint16_t) -> std::optional<std::uint16_t> {
    int n = ++seen_[static_cast<int>(op)];
    for (const auto& f : faults_) {
      if (f.operation == op && f.nth > 0 && n >= f.nth && n < f.nth + f.count) return f.code;
    }
    return std::nullopt;
  };
  seam.observe = [this](const vox::DosCallRecord& r) {
    calls_.push_back(Call{r.operation, r.count, r.result, r.failed});
    records_.push_back(r);
  };
  vox::setDosSeam(std::move(seam));
}

std::string JoinerRun::messages() {
  std::fflush(stream_);
  return std::string(text_, size_);
}

std::vector<Call> JoinerRun::transfers() const {
  std::vector<Call> result;
  for (const auto& c : calls_) {
    if (c.operation == vox::DosOperation::Read || c.operation == vox::DosOperation::Write)
      result.push_back(c);
  }
  return result;
}

int JoinerRun::join(const std::vector<std::string>& items) {
  voxcat::resetJoiner();
  std::vector<std::string> arguments{"VOXCAT"};
  arguments.insert(arguments.end(), items.begin(), items.end());
  fixtures::CommandLine line(std::move(arguments));
  return voxcat::voxcatMain(line.argc(), line.argv());
}

std::string voiceHeader() { return std::string(vox::headerTemplate.begin(), vox::headerTemplate.end()); }

std::string repeatByte(int value, std::size_t count) { return std::string(count, static_cast<char>(value)); }

}  // namespace voxcat::testing
