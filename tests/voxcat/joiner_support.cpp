/*
 * Runs the joiner inside the test process and watches it through the hooks of the DOS file layer.
 * begin() installs one hook that decides whether a call fails and another that records its
 * outcome, and join() then calls the joiner's main function with a built command line. The hooks
 * and the message stream are global, so the destructor puts them back.
 */
#include "tests/voxcat/joiner_support.h"

#include <sstream>

#include "common/voice_format.h"
#include "tests/data/captured_output.h"
#include "tests/data/command_line.h"
#include "tests/data/voice_file.h"
#include "voxcat/joiner.h"
#include "voxcat/streams.h"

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
    // A write of 4096 bytes that fails with result 5 reads "write(4096)=5! ".
    text << operationName(c.operation) << "(" << c.count << ")=" << c.result << (c.failed ? "!" : "") << " ";
  }
  return text.str();
}

JoinerRun::JoinerRun() { begin(); }

// The hooks hold `this` and the joiner holds the captured stream, so both are replaced before the
// members are destroyed.
JoinerRun::~JoinerRun() {
  vox::setDosSeam({});
  voxcat::setOutput(stdout);
  voxcat::bulkCopy = true;
}

void JoinerRun::write(const std::string& name, const std::string& bytes) const {
  directory_.write(name, bytes);
}

std::string JoinerRun::read(const std::string& name) const { return directory_.read(name); }

void JoinerRun::inject(Fault fault) { faults_.push_back(fault); }

// Injected faults are kept while the call counts restart, so a second run after begin() meets the
// same faults at the same calls.
void JoinerRun::begin() {
  calls_.clear();
  records_.clear();
  for (int& n : seen_) n = 0;
  output_ = std::make_unique<fixtures::CapturedOutput>();
  voxcat::setOutput(output_->stream());
  vox::DosSeam seam;
  seam.fault = [this](vox::DosOperation op, std::uint16_t, std::uint16_t) -> std::optional<std::uint16_t> {
    // The count goes up for failing calls too, and the operation's value is the index, so it must
    // stay below 5.
    int n = ++seen_[static_cast<int>(op)];
    for (const auto& f : faults_) {
      // With nth 2 and count 3, calls 2, 3 and 4 fail and call 5 goes through.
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

std::string JoinerRun::messages() { return output_->text(); }

std::vector<Call> JoinerRun::transfers() const {
  std::vector<Call> result;
  for (const auto& c : calls_) {
    if (c.operation == vox::DosOperation::Read || c.operation == vox::DosOperation::Write)
      result.push_back(c);
  }
  return result;
}

int JoinerRun::join(const std::vector<std::string>& items) {
  // The reset covers the joiner's state but not the recordings, which go on growing until begin()
  // is called.
  voxcat::resetJoiner();
  std::vector<std::string> arguments{"VOXCAT"};
  arguments.insert(arguments.end(), items.begin(), items.end());
  fixtures::CommandLine line(std::move(arguments));
  return voxcat::voxcatMain(line.argc(), line.argv());
}

std::string voiceHeader() { return fixtures::headerTemplate(); }

std::string repeatByte(int value, std::size_t count) { return std::string(count, static_cast<char>(value)); }

}  // namespace voxcat::testing
