/*
 * Runs native handlers in place of driver machine code. Two maps, keyed by identification and
 * guarded by one mutex, hold the call handlers and the stop handlers. farCall reads the
 * identification out of the image, copies the matching handler and runs it on the caller's
 * registers after releasing the lock.
 */
#include "host/far_call.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace host {

namespace {

std::mutex bindingsMutex;
std::map<std::string, FarCallHandler, std::less<>> bindings;
std::map<std::string, std::function<void()>, std::less<>> stopHandlers;

std::string identificationAt(FarPtr image) {
  std::string id(identificationSize, '\0');
  for (std::size_t i = 0; i < identificationSize; ++i) {
    id[i] = static_cast<char>(peekByte(image.plus(static_cast<std::uint16_t>(identificationOffset + i))));
  }
  return id;
}

}  // namespace

void bindFarCallHandler(std::string_view identification, FarCallHandler handler) {
  std::lock_guard lock(bindingsMutex);
  if (handler) {
    bindings[std::string(identification)] = std::move(handler);
  } else {
    bindings.erase(std::string(identification));
  }
}

void bindStopHandler(std::string_view identification, std::function<void()> handler) {
  std::lock_guard lock(bindingsMutex);
  if (handler) {
    stopHandlers[std::string(identification)] = std::move(handler);
  } else {
    stopHandlers.erase(std::string(identification));
  }
}

void stopBoundDrivers() {
  // Copied first so that the handlers run without the mutex; one that bound or unbound a handler
  // would otherwise lock it twice on the same thread.
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(bindingsMutex);
    for (const auto& [id, handler] : stopHandlers) handlers.push_back(handler);
  }
  for (const auto& handler : handlers) handler();
}

bool farCall(FarPtr entry, CpuRegisters& regs) {
  FarCallHandler handler;
  {
    std::lock_guard lock(bindingsMutex);
    auto found = bindings.find(identificationAt(entry));
    if (found != bindings.end()) handler = found->second;
  }
  if (!handler) {
    regs.ax = 0xFFFF;
    return false;
  }
  // AX, BX, CX, DX and ES are not put back, so they carry the handler's results.
  const CpuRegisters saved = regs;
  handler(regs);
  regs.si = saved.si;
  regs.di = saved.di;
  regs.bp = saved.bp;
  regs.ds = saved.ds;
  return true;
}

}  // namespace host
