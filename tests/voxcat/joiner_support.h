// In-process runs of the joiner on files in a fresh directory, with every DOS call recorded
// and faults injected where the host cannot make them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "tests/data/captured_output.h"
#include "tests/data/temp_dir.h"

namespace voxcat::testing {

struct Call {
  vox::DosOperation operation;
  std::uint16_t count;
  std::uint16_t result;
  bool failed;
  bool operator==(const Call&) const = default;
};

std::string describe(const std::vector<Call>& calls);

// A fault to inject: the `nth` (from 1) call of `operation` fails with `code`; 0 means none.
struct Fault {
  vox::DosOperation operation = vox::DosOperation::Write;
  int nth = 0;
  int count = 1;  // how many calls in a row fail
  std::uint16_t code = vox::dosError::generalFailure;
};

// A working directory of its own for one test, with the joiner's state reset and its
// messages captured; undone by the destructor.
class JoinerRun {
 public:
  JoinerRun();
  ~JoinerRun();
  JoinerRun(const JoinerRun&) = delete;
  JoinerRun& operator=(const JoinerRun&) = delete;

  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  void inject(Fault fault);

  // Starts recording DOS calls and capturing messages afresh.
  void begin();
  // The messages printed since begin().
  std::string messages();
  // Read and write calls since begin() (opens and closes left out).
  std::vector<Call> transfers() const;
  std::vector<Call> calls() const { return calls_; }
  // Every call since begin() as the file layer reported it, handles included.
  std::vector<vox::DosCallRecord> records() const { return records_; }

  // voxcatMain on "VOXCAT" plus `items`, from a reset state.
  int join(const std::vector<std::string>& items);

 private:
  fixtures::TempWorkingDir directory_;
  std::vector<Call> calls_;
  std::vector<vox::DosCallRecord> records_;
  std::vector<Fault> faults_;
  int seen_[5] = {};
  std::unique_ptr<fixtures::CapturedOutput> output_;
};

std::string voiceHeader();
std::string repeatByte(int value, std::size_t count);

}  // namespace voxcat::testing
