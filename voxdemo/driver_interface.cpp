#include "voxdemo/driver_interface.h"

#include <cstring>
#include <vector>

#include "common/dos_file.h"
#include "common/driver_functions.h"
#include "host/console.h"
#include "host/far_call.h"
#include "host/program_files.h"
#include "voxdemo/services.h"

namespace voxdemo {

host::FarPtr driverImage{};

namespace {

constexpr char driverFileName[] = "PCMAUDIO.DRV";
constexpr char driverIdentification[] = "PCMAUDIO";
constexpr std::uint16_t nameOffset = 12;

std::function<void()> statusReadHook;
std::optional<std::string> fallbackDirectory;

namespace function = vox::driverFunction;

// The data segment holds statusWord's initial value before main runs.
const bool statusWordInitialised = [] {
  host::atomicPokeWord(statusWordAddress, statusWordInitial);
  return true;
}();

// Where installation puts the driver, relative to the installed program's folder (the build
// works it out from the install folders).
constexpr char installedDriverDirectory[] = VOXDEMO_INSTALLED_DRIVER_DIRECTORY;

// A place the driver file is looked for: the name opened there, and what the place is.
struct DriverPlace {
  std::string name;
  const char* what;
};

// The current directory first. Then the program's own folder, where the build puts the driver,
// and the installed folder found from it, so any prefix works.
std::vector<DriverPlace> driverPlaces() {
  std::vector<DriverPlace> places = {{driverFileName, "the current directory"}};
  const std::string programDirectory = fallbackDirectory ? *fallbackDirectory : host::executableDirectory();
  if (programDirectory.empty()) return places;
  places.push_back({programDirectory + "/" + driverFileName, "beside the program"});
  places.push_back(
      {programDirectory + "/" + installedDriverDirectory + "/" + driverFileName, "the installed folder"});
  return places;
}

// A place as the user can look it up: a name relative to the current directory in full.
std::string fullName(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  const std::string current = host::currentDirectory();
  return (current.empty() ? std::string(".") : current) + "/" + name;
}

const char* whyNotOpened(std::uint16_t dosErrorCode) {
  switch (dosErrorCode) {
    case vox::dosError::fileNotFound: return "no such file";
    case vox::dosError::pathNotFound: return "no such folder";
    case vox::dosError::accessDenied: return "access denied";
    default: return "could not be opened";
  }
}

// Opens the driver file from the first place that has it. When none has, dosFailed is set, the
// result is the current directory's error code, and every place tried is told after the run,
// once the terminal is back.
std::uint16_t openDriverFile() {
  std::string tried = std::string(driverFileName) + " was looked for in these places:";
  std::uint16_t firstError = 0;
  const std::vector<DriverPlace> places = driverPlaces();
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::uint16_t result = vox::dosOpen(places[i].name);
    if (!vox::dosFailed) return result;
    if (i == 0) firstError = result;
    tried += "\n  " + fullName(places[i].name) + " (" + places[i].what + "): " + whyNotOpened(result);
  }
  host::hostNotice(tried);
  return firstError;
}

std::uint16_t callDriver(host::CpuRegisters& regs) {
  regs.ds = host::programDataSegment;
  host::farCall(driverImage, regs);
  return regs.ax;
}

void callWith(std::uint16_t number, std::uint16_t ax) {
  host::CpuRegisters regs;
  regs.bx = number;
  regs.ax = ax;
  callDriver(regs);
}

}  // namespace

std::uint16_t statusWord() {
  if (statusReadHook) statusReadHook();
  return host::atomicPeekWord(statusWordAddress);
}

void resetDriverInterface() {
  (void)statusWordInitialised;
  driverImage = host::FarPtr{};
  host::atomicPokeWord(statusWordAddress, statusWordInitial);
}

int loadDriver() {
  driverImage = allocateBytes(driverImageBytes);
  if (driverImage.isNull()) {
    host::standardPrintf("No memory for voice driver.\n");
    return 0;
  }
  std::uint16_t handle = openDriverFile();
  if (vox::dosFailed) {
    host::standardPrintf("Error in openning PCMAUDIO.DRV.\n");
    return 0;
  }
  std::uint8_t* image = host::hostPointer(driverImage, driverImageBytes);
  // Only what the file holds is judged: a short file must not borrow an identification
  // from whatever the block held before.
  std::memset(image, 0, driverImageBytes);
  vox::dosRead(handle, driverImageBytes, image);
  vox::dosClose(handle);
  if (std::memcmp(image + host::identificationOffset, driverIdentification, 8) != 0) {
    host::standardPrintf("Invalid voice driver file.\n");
    return 0;
  }
  // A name without its zero byte inside the block stops at the block's end.
  const int room = driverImageBytes - nameOffset;
  host::standardPrintf("Driver Name   : %.*s\n", room, reinterpret_cast<const char*>(image + nameOffset));
  return 1;
}

std::uint16_t driverGetVersion() {
  host::CpuRegisters regs;
  regs.bx = function::getVersion;
  return callDriver(regs);
}

void driverSetIoAddress(std::uint16_t ioAddress) { callWith(function::setIoAddress, ioAddress); }

void driverSetInterrupt(std::int16_t interruptNumber) {
  callWith(function::setInterrupt, static_cast<std::uint16_t>(interruptNumber));
}

std::uint16_t driverInitialise() {
  host::CpuRegisters regs;
  regs.bx = function::initialise;
  return callDriver(regs);
}

void driverSetOutput(std::uint16_t on) { callWith(function::setOutput, on); }

void driverSetStatusAddress(host::FarPtr status) {
  host::CpuRegisters regs;
  regs.bx = function::setStatusAddress;
  regs.es = status.segment;
  regs.di = status.offset;
  callDriver(regs);
}

void driverPlay(host::FarPtr firstBlock) {
  host::CpuRegisters regs;
  regs.bx = function::play;
  regs.es = firstBlock.segment;
  regs.di = firstBlock.offset;
  callDriver(regs);
}

void driverRecord(host::FarPtr at, std::uint32_t roomBytes, std::uint16_t rateHz) {
  host::CpuRegisters regs;
  regs.bx = function::record;
  regs.es = at.segment;
  regs.di = at.offset;
  regs.dx = static_cast<std::uint16_t>(roomBytes >> 16);
  regs.cx = static_cast<std::uint16_t>(roomBytes & 0xFFFF);
  regs.ax = rateHz;
  callDriver(regs);
}

void driverStop() { callWith(function::stop, 0); }
void driverPause() { callWith(function::pause, 0); }
void driverContinue() { callWith(function::resume, 0); }

std::uint16_t driverRequestEnd(std::uint16_t request) {
  host::CpuRegisters regs;
  regs.bx = function::requestEnd;
  regs.ax = request;
  return callDriver(regs);
}

void setStatusReadHook(std::function<void()> hook) { statusReadHook = std::move(hook); }

void setDriverFallbackDirectory(std::optional<std::string> directory) {
  fallbackDirectory = std::move(directory);
}

}  // namespace voxdemo
